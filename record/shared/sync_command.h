#pragma once
// `sync`, the same command in both command lines: every waiting row of the local record (both
// programs' rows) to the shared record.

#include <ostream>

namespace record::shared {

// 0 all went (or nothing waited), 1 rows still wait or no server is configured.
int RunSync(const char* program, std::ostream& out, std::ostream& err);

}  // namespace record::shared

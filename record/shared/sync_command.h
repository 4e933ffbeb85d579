#pragma once
// `sync`, the same command in both command lines: every waiting row of the local record (both
// programs' rows) to the shared record.

#include <ostream>

#include "shell/terminal/command_table.h"

namespace record::shared {

// 0 all went (or nothing waited), 1 rows still wait or no server is configured.
int RunSync(const char* program, std::ostream& out, std::ostream& err);

// The entry both command lines put in their tables; `program` names the sender to the server.
shell::Command SyncEntry(const char* program);

}  // namespace record::shared

#pragma once
// What a laptop checks of a server before it sends or reads: a schema it knows, and a table of
// the shape it expects. A server that answers otherwise is refused, not trusted.

#include <string>

#include "record/shared/pg_session.h"

namespace record::shared {

// Empty when the server can be used; else the one-line reason.
std::string CheckServer(PgSession& session, Deadline deadline);

}  // namespace record::shared

#pragma once
// The shared record's table: the local record's columns plus what the server keeps of each
// arrival. One list for what a laptop sends, what it reads back and the shape it accepts.

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "record/service_row.h"

namespace record::shared {

// The server schema (talvorin_schema) this program was written for.
inline constexpr int kServerSchemaVersion = 1;

// The local record's columns as a laptop sends them, in order: uid, host, vendor_id,
// product_id, then the texts.
const std::vector<std::string>& SentColumns();
// The values of SentColumns() for one row.
void AppendSentValues(const ServiceRow& row, const std::string& host,
                      std::vector<std::string>& values);

// The server table's columns and their types (information_schema's data_type), in order.
struct ServerColumn {
    std::string name;
    std::string type;
};
const std::vector<ServerColumn>& ServerTable();

// A server row read back: the select list and the row; the user is "os_user@host", the
// technician who made it on the laptop that sent it.
std::string ServerSelectList(const char* alias);
ServiceRow ServerRow(const PGresult* result, int index);

}  // namespace record::shared

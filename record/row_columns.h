#pragma once
// The operations table's columns in one list, so the insert, the select and the row struct
// cannot drift apart.

#include <sqlite3.h>

#include <span>
#include <string>

#include "record/service_row.h"

namespace record {

// A random (version 4) UUID, made by SQLite for each row it writes.
#define TALVORIN_NEW_UID_SQL                                                               \
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' ||"                     \
    " substr(hex(randomblob(2)), 2) || '-' || substr('89ab', 1 + abs(random()) % 4, 1) ||" \
    " substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)))"

// A text column of the operations table and the row's field it holds.
struct TextColumn {
    const char* name;
    std::string ServiceRow::*field;
    std::string CertificateColumns::*certField = nullptr;
    CertificateColumns ServiceRow::*cert = nullptr;
};
// In the table's order; the shared record sends and reads the same list.
std::span<const TextColumn> TextColumns();
std::string& Field(ServiceRow& row, const TextColumn& c);
const std::string& Field(const ServiceRow& row, const TextColumn& c);

// "id, vendor_id, product_id, uid, time, ...": what ReadRow reads, in its order.
std::string SelectList();
// The number of columns SelectList names.
extern const int kReadColumns;
ServiceRow ReadRow(sqlite3_stmt* st);

// The INSERT of one row, and its values bound to it.
std::string InsertSql();
void BindRow(sqlite3_stmt* st, const ServiceRow& row);

}  // namespace record

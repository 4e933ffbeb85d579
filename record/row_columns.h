#pragma once
// The operations table's columns in one list, so the insert, the select and the row struct
// cannot drift apart.

#include <sqlite3.h>

#include <string>

#include "record/service_row.h"

namespace record {

// "id, vendor_id, product_id, time, ...": what ReadRow reads, in its order.
std::string SelectList();
// The number of columns SelectList names.
extern const int kReadColumns;
ServiceRow ReadRow(sqlite3_stmt* st);

// The INSERT of one row, and its values bound to it.
std::string InsertSql();
void BindRow(sqlite3_stmt* st, const ServiceRow& row);

}  // namespace record

#pragma once
// The SQL of the record's questions. Every value from outside is a named parameter
// (:program, :oib, :device, :since, :now, :days, :limit, :offset); only the record's own
// column lists and fixed words are spliced in.

#include <span>
#include <string>

#include "record/service_record.h"

namespace record {

// The device a row names: its serial string, its address without one. The store index is built
// on exactly this expression.
inline constexpr const char* kDeviceKeySql =
    "(CASE WHEN device_serial <> '' THEN device_serial ELSE device_address END)";

// The rows of `query`, selecting `selectList` (and, with expiringDays, a last column
// days_left), newest first.
std::string RowsSql(const RowQuery& query, const std::string& selectList);

// One row: max() of each expression over the rows of `query`.
std::string MaxLengthsSql(const RowQuery& query, const std::string& selectList,
                          std::span<const char* const> expressions);

// The newest successful store into :device (serial or address).
std::string LastStoreSql(const std::string& selectList);

}  // namespace record

#include "record/record_sql.h"

namespace record {

namespace {

// The partial store index holds exactly these rows; the words are the record's own.
constexpr const char* kSuccessfulStore = "operation = 'store' AND outcome = 'ok'";

std::string Conditions(const RowFilter& filter) {
    std::string sql;
    if (!filter.program.empty()) {
        sql += " AND (program = :program OR program = :program || '-cli')";
    }
    if (!filter.oib.empty()) {
        sql += " AND oib = :oib";
    }
    if (!filter.device.empty()) {
        sql += " AND (device_serial = :device OR device_address = :device)";
    }
    if (!filter.since.empty()) {
        sql += " AND time >= :since";
    }
    return sql;
}

std::string Slice(const RowQuery& query) {
    return query.limit >= 0 || query.offset > 0 ? " LIMIT :limit OFFSET :offset" : "";
}

}  // namespace

std::string RowsSql(const RowQuery& query, const std::string& selectList) {
    if (!query.expiringDays) {
        return "SELECT " + selectList + " FROM operations WHERE 1" + Conditions(query.filter) +
               " ORDER BY time DESC, id DESC" + Slice(query);
    }
    // Whole days left truncated towards zero, as the certificate details count them; SQLite's
    // integer division truncates the same way.
    const std::string end = "CAST(strftime('%s', client_not_after) AS INTEGER)";
    // The devices one step each through the store index (its leading column), then per device
    // its newest store from the same index: the work grows with the devices, not with the rows.
    const std::string key = kDeviceKeySql;
    const std::string store = kSuccessfulStore;
    return "WITH RECURSIVE devices(k) AS (SELECT min(" + key + ") FROM operations WHERE " + store +
           " UNION ALL SELECT (SELECT min(" + key + ") FROM operations WHERE " + store + " AND " +
           key + " > devices.k) FROM devices WHERE devices.k IS NOT NULL) SELECT " + selectList +
           ", (" + end +
           " - :now) / 86400 AS days_left FROM operations WHERE id IN (SELECT (SELECT"
           " id FROM operations WHERE " +
           store + " AND " + key + " = devices.k" + Conditions(query.filter) +
           " ORDER BY time DESC, id DESC LIMIT 1) FROM devices WHERE devices.k IS NOT NULL) AND " +
           end + " IS NOT NULL AND (" + end + " <= :now OR (" + end +
           " - :now) / 86400 <= :days) ORDER BY time DESC, id DESC" + Slice(query);
}

std::string MaxLengthsSql(const RowQuery& query, const std::string& selectList,
                          std::span<const char* const> expressions) {
    std::string list;
    for (const char* e : expressions) {
        list += (list.empty() ? "" : ", ") + std::string("coalesce(max(") + e + "), 0)";
    }
    return "SELECT " + list + " FROM (" + RowsSql(query, selectList) + ")";
}

std::string LastStoreSql(const std::string& selectList) {
    return "SELECT " + selectList + " FROM operations WHERE " + kSuccessfulStore + " AND " +
           kDeviceKeySql + " = :device ORDER BY time DESC, id DESC LIMIT 1";
}

}  // namespace record

#include "record/shared/shared_history.h"

#include <vector>

#include "record/record_queries.h"
#include "record/shared/server_check.h"
#include "record/shared/server_setting.h"
#include "record/shared/shared_columns.h"

namespace record::shared {

namespace {

// How long connecting may take before the listing gives up.
constexpr std::chrono::seconds kConnectBudget{10};

std::string IsoUtc(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The filters as the local history applies them; each value a parameter, never SQL text.
std::string Conditions(const RowFilter& f, const char* alias, std::vector<std::string>& params) {
    const std::string a = std::string(alias) + ".";
    std::string sql;
    auto add = [&params](const std::string& value) {
        params.push_back(value);
        return "$" + std::to_string(params.size());
    };
    if (!f.program.empty()) {
        const std::string p = add(f.program);
        sql += " AND (" + a + "program = " + p + " OR " + a + "program = " + p + " || '-cli')";
    }
    if (!f.oib.empty()) {
        sql += " AND " + a + "oib = " + add(f.oib);
    }
    if (!f.device.empty()) {
        const std::string d = add(f.device);
        sql += " AND (" + a + "device_serial = " + d + " OR " + a + "device_address = " + d + ")";
    }
    if (!f.since.empty()) {
        sql += " AND " + a + "time >= " + add(f.since);
    }
    return sql;
}

// The newest successful store of each device: the devices are walked one at a time down the
// partial index (a skip scan), so the cost follows the devices, not the million rows.
std::string ExpiringStatement(const SharedQuery& q, std::vector<std::string>& params) {
    const std::string stores = "operation = 'store' AND outcome = 'ok'";
    const std::string first = Conditions(q.filter, "f", params);
    const std::string next = Conditions(q.filter, "n", params);
    const std::string newest = Conditions(q.filter, "o", params);
    params.push_back(IsoUtc(q.now + (*q.expiringDays + 1) * 86400));
    const std::string until = "$" + std::to_string(params.size());
    return "WITH RECURSIVE devices(key) AS ("
           " (SELECT f.device_key FROM operations f WHERE f." +
           stores + first +
           "  ORDER BY f.device_key LIMIT 1)"
           " UNION ALL"
           " SELECT (SELECT n.device_key FROM operations n WHERE n." +
           stores + "  AND n.device_key > d.key" + next +
           " ORDER BY n.device_key LIMIT 1)"
           " FROM devices d WHERE d.key IS NOT NULL)"
           " SELECT " +
           ServerSelectList("s") +
           " FROM devices d CROSS JOIN LATERAL"
           " (SELECT * FROM operations o WHERE o." +
           stores + " AND o.device_key = d.key" + newest +
           " ORDER BY o.time DESC, o.id DESC LIMIT 1) s"
           " WHERE d.key IS NOT NULL"
           " AND s.client_not_after ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}(T[0-9]{2}:[0-9]{2}:[0-9]{2}Z)?$'"
           " AND s.client_not_after < " +
           until + " ORDER BY s.time DESC, s.id DESC";
}

}  // namespace

std::string QueryShared(PgSession& session, const SharedQuery& query, Deadline deadline,
                        const std::function<void(ServiceRow&& row)>& onRow) {
    std::vector<std::string> params;
    std::string sql;
    if (query.expiringDays) {
        sql = ExpiringStatement(query, params);
    } else {
        sql = "SELECT " + ServerSelectList("o") + " FROM operations o WHERE true" +
              Conditions(query.filter, "o", params) + " ORDER BY o.time DESC, o.id DESC";
    }
    std::string failure;
    session.Stream(
        sql, params, deadline, [&onRow](const PGresult* row) { onRow(ServerRow(row, 0)); },
        failure);
    return failure;
}

int RunSharedHistory(const char* program, const RowFilter& filter, std::optional<long> expiringDays,
                     HistoryFormat format, std::ostream& out, std::ostream& err) {
    const SharedQuery query{filter, expiringDays, std::time(nullptr)};
    const ServerSetting server = RecordServer();
    const std::string cannot = "history: the shared record cannot be read: ";
    if (!server.configured) {
        err << cannot << "no server is configured (RecordServer in " << RecordConfigFile().string()
            << ", or TALVORIN_RECORD_SERVER)\n";
        return 1;
    }
    if (!server.problem.empty()) {
        err << cannot << server.problem << "\n";
        return 1;
    }
    std::string failure;
    auto session =
        PgSession::Connect(server.conninfo, program, Clock::now() + kConnectBudget, failure);
    if (session) {
        failure = CheckServer(*session, Clock::now() + kConnectBudget);
    }
    std::vector<ServiceRow> rows;
    std::vector<long> days;
    if (failure.empty()) {
        failure = QueryShared(*session, query, std::nullopt, [&](ServiceRow&& row) {
            if (query.expiringDays) {
                const auto end = ParseUtc(row.client.notAfter);
                days.push_back(end ? DaysLeft(*end, query.now) : 0);
            }
            rows.push_back(std::move(row));
        });
    }
    if (!failure.empty()) {
        err << cannot << failure << " (" << server.shown << ")\n";
        return 1;
    }
    PrintHistory(out, rows, days, format);
    return 0;
}

}  // namespace record::shared

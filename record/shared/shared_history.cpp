/*
 * Lists rows of the shared record, either by filter or as the devices whose client_not_after comes
 * soon. RunSharedHistory reads the setting, connects, checks the server, measures the columns if
 * the layout needs it, then streams the rows to a printer. SharedRowsSql supplies the statement
 * for both measuring and listing, so both work from the same conditions. SQL text and parameters
 * are built together, each value numbered as it is added, so neither can be reordered alone.
 */
#include "record/shared/shared_history.h"

#include <cstdlib>
#include <vector>

#include "record/history_columns.h"
#include "record/history_table.h"
#include "record/record_queries.h"
#include "record/shared/server_check.h"
#include "record/shared/server_setting.h"
#include "record/shared/shared_columns.h"
#include "shell/terminal/command_table.h"

namespace record::shared {

namespace {

constexpr shell::MessagePair kCannotRead = {u"history: the shared record cannot be read: ",
                                            u"history: zajednički zapis ne može se pročitati: "};
constexpr shell::MessagePair kNoServer = {
    u"no server is configured (RecordServer in %s, or TALVORIN_RECORD_SERVER)",
    u"nije postavljen poslužitelj (RecordServer u %s, ili TALVORIN_RECORD_SERVER)"};

// How long connecting may take before the listing gives up.
constexpr std::chrono::seconds kConnectBudget{10};

// The fixed width and UTC make the text sort in time order, which the comparison with
// client_not_after relies on.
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
    // The number is the count after the push, so it continues from whatever `params` already
    // holds: with six values present, the next is $7.
    auto add = [&params](const std::string& value) {
        params.push_back(value);
        return "$" + std::to_string(params.size());
    };
    if (!f.program.empty()) {
        const std::string p = add(f.program);
        // One parameter serves both tests, so a filter on reader also finds reader-cli.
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
    // The filter is written once per alias, each time with parameters of its own, and the order of
    // these calls sets the numbering. With a program and an oib, f uses $1 and $2, n $3 and $4, o
    // $5 and $6, and the time bound is $7.
    const std::string first = Conditions(q.filter, "f", params);
    const std::string next = Conditions(q.filter, "n", params);
    const std::string newest = Conditions(q.filter, "o", params);
    // One day is added because the SQL test is a strict less-than: for 30 days the bound lies 31
    // days after q.now, so an end 30 days and some hours away is still listed.
    params.push_back(IsoUtc(q.now + (*q.expiringDays + 1) * 86400));
    const std::string until = "$" + std::to_string(params.size());
    // The recursion starts at the smallest device_key and steps to the next larger one: keys A, A,
    // B give A, B, then null, which stops it and is filtered out. The end date is tested outside
    // the lateral query, after the newest store is picked, so an older store that ends soon does
    // not bring back a renewed device. The pattern keeps out empty or odd texts, which could
    // otherwise sort below the bound.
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

std::string SharedRowsSql(const SharedQuery& query, std::vector<std::string>& params) {
    if (query.expiringDays) {
        return ExpiringStatement(query, params);
    }
    // WHERE true gives the conditions something to follow, since each of them starts with AND.
    return "SELECT " + ServerSelectList("o") + " FROM operations o WHERE true" +
           Conditions(query.filter, "o", params) + " ORDER BY o.time DESC, o.id DESC";
}

std::string QueryShared(PgSession& session, const SharedQuery& query, Deadline deadline,
                        const std::function<void(ServiceRow&& row)>& onRow) {
    std::vector<std::string> params;
    const std::string sql = SharedRowsSql(query, params);
    std::string failure;
    session.Stream(
        sql, params, deadline, [&onRow](const PGresult* row) { onRow(ServerRow(row, 0)); },
        failure);
    return failure;
}

// Measures the rows the listing will show by wrapping its statement as a subquery, with one max
// per column in HistoryColumns() order. The user ana@laptop7 counts 3 + 1 + 7 = 11. An empty
// listing gives zeros through coalesce, and `lengths` is left untouched on failure.
std::string SharedMaxLengths(PgSession& session, const SharedQuery& query, Deadline deadline,
                             std::vector<int64_t>& lengths) {
    std::vector<std::string> params;
    std::string list;
    for (const HistoryColumn& c : HistoryColumns()) {
        // A shared row's user is "os_user@host".
        const std::string e =
            c.id == ColumnId::User ? "length(os_user) + 1 + length(host)" : c.lengthSql;
        list += (list.empty() ? "" : ", ") + std::string("coalesce(max(") + e + "), 0)";
    }
    const std::string sql =
        "SELECT " + list + " FROM (" + SharedRowsSql(query, params) + ") AS listed";
    std::string failure;
    const PgResult result = session.Exec(sql, params, deadline, failure);
    if (!result) {
        return failure;
    }
    lengths.clear();
    for (int i = 0; i < PQnfields(result.get()); ++i) {
        lengths.push_back(std::strtoll(PQgetvalue(result.get(), 0, i), nullptr, 10));
    }
    return {};
}

int RunSharedHistory(const HistoryCommand& command, const HistoryOptions& options,
                     std::ostream& out, std::ostream& err) {
    // The time is taken once, so the SQL bound and the days left on each row rest on the same
    // moment.
    SharedQuery query{options.filter, options.expiringDays, std::time(nullptr)};
    query.filter.program = command.program;
    const ServerSetting server = RecordServer();
    const std::string cannot = shell::Said(kCannotRead);
    if (!server.configured) {
        err << cannot << shell::Said(kNoServer, {RecordConfigFile().string()}) << "\n";
        return 1;
    }
    if (!server.problem.empty()) {
        err << cannot << server.problem << "\n";
        return 1;
    }
    std::string failure;
    auto session = PgSession::Connect(server.conninfo, command.program.c_str(),
                                      Clock::now() + kConnectBudget, failure);
    if (session) {
        // The check gets ten seconds of its own; the queries after it run without a deadline.
        failure = CheckServer(*session, Clock::now() + kConnectBudget);
    }
    const bool expiring = query.expiringDays.has_value();
    std::vector<int64_t> lengths;
    if (failure.empty() && NeedsLengths(options)) {
        failure = SharedMaxLengths(*session, query, std::nullopt, lengths);
    }
    if (!failure.empty()) {
        err << cannot << failure << " (" << server.shown << ")\n";
        return 1;
    }
    // Widths are settled before the first row, as rows are printed while they arrive; that is why
    // measuring is a query of its own.
    HistoryPrinter printer(out, options.format,
                           LayOut(options.terminalWidth, options.wide, expiring, lengths),
                           expiring);
    failure = QueryShared(*session, query, std::nullopt, [&](ServiceRow&& row) {
        ListedRow listed{std::move(row), std::nullopt};
        if (expiring) {
            // The SQL pattern checks digits, not the calendar, so an impossible date can get this
            // far; an end that ParseUtc rejects counts as 0 days.
            const auto end = ParseUtc(listed.row.client.notAfter);
            listed.daysLeft = end ? DaysLeft(*end, query.now) : 0;
        }
        printer.Row(listed);
    });
    if (!failure.empty()) {
        // Some rows may have been printed already; flushing puts them out ahead of the message.
        out.flush();
        err << cannot << failure << " (" << server.shown << ")\n";
        return 1;
    }
    printer.End();
    return 0;
}

}  // namespace record::shared

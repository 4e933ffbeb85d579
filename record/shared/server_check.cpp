#include "record/shared/server_check.h"

#include <map>

#include "record/shared/shared_columns.h"

namespace record::shared {

std::string CheckServer(PgSession& session, Deadline deadline) {
    std::string failure;
    PgResult version =
        session.Exec("SELECT max(version) FROM talvorin_schema", {}, deadline, failure);
    if (!version) {
        return "the server holds no shared record schema (" + failure + ")";
    }
    const int found =
        PQgetisnull(version.get(), 0, 0) ? 0 : std::atoi(PQgetvalue(version.get(), 0, 0));
    const std::string known = std::to_string(kServerSchemaVersion);
    if (found > kServerSchemaVersion) {
        return "the shared record's schema is version " + std::to_string(found) +
               ", newer than this program knows (" + known + "); update the program";
    }
    if (found < kServerSchemaVersion) {
        return "the shared record's schema is version " + std::to_string(found) +
               ", older than this program needs (" + known + "); run schema.sql on the server";
    }
    PgResult columns = session.Exec(
        "SELECT column_name, data_type FROM information_schema.columns"
        " WHERE table_schema = current_schema() AND table_name = 'operations'",
        {}, deadline, failure);
    if (!columns) {
        return "cannot read the shared record's table: " + failure;
    }
    std::map<std::string, std::string> present;
    for (int i = 0; i < PQntuples(columns.get()); ++i) {
        present[PQgetvalue(columns.get(), i, 0)] = PQgetvalue(columns.get(), i, 1);
    }
    const std::string refused = "the shared record's table has another shape: ";
    for (const ServerColumn& c : ServerTable()) {
        const auto it = present.find(c.name);
        if (it == present.end()) {
            return refused + "no column " + c.name;
        }
        if (it->second != c.type) {
            return refused + "column " + c.name + " is " + it->second + ", not " + c.type;
        }
        present.erase(it);
    }
    if (!present.empty()) {
        return refused + "an unknown column " + present.begin()->first;
    }
    return {};
}

}  // namespace record::shared

/*
 * Decides whether a server may be used, by comparing its schema version and then the columns of
 * its operations table with what this program expects. CheckServer stops at the first difference
 * and returns it as a translated reason; an empty string means all agreed. The version goes first
 * so that an outdated schema is answered with what to do about it, not with a complaint about some
 * column.
 */
#include "record/shared/server_check.h"

#include <map>

#include "record/shared/shared_columns.h"
#include "shell/terminal/command_table.h"

namespace record::shared {

namespace {

constexpr shell::MessagePair kNoSchema = {u"the server holds no shared record schema (%s)",
                                          u"poslužitelj nema shemu zajedničkog zapisa (%s)"};
constexpr shell::MessagePair kNewer = {
    u"the shared record's schema is version %s, newer than this program knows (%s); update the "
    u"program",
    u"shema zajedničkog zapisa je inačica %s, novija od one koju ovaj program poznaje (%s); "
    u"nadogradite program"};
constexpr shell::MessagePair kOlder = {
    u"the shared record's schema is version %s, older than this program needs (%s); run "
    u"schema.sql on the server",
    u"shema zajedničkog zapisa je inačica %s, starija od one koju ovaj program traži (%s); "
    u"pokrenite schema.sql na poslužitelju"};
constexpr shell::MessagePair kCannotReadTable = {
    u"cannot read the shared record's table: %s",
    u"tablica zajedničkog zapisa ne može se pročitati: %s"};
constexpr shell::MessagePair kNoColumn = {
    u"the shared record's table has another shape: no column %s",
    u"tablica zajedničkog zapisa drukčijeg je oblika: nema stupca %s"};
constexpr shell::MessagePair kColumnType = {
    u"the shared record's table has another shape: column %s is %s, not %s",
    u"tablica zajedničkog zapisa drukčijeg je oblika: stupac %s je %s, a ne %s"};
constexpr shell::MessagePair kUnknownColumn = {
    u"the shared record's table has another shape: an unknown column %s",
    u"tablica zajedničkog zapisa drukčijeg je oblika: nepoznat stupac %s"};

}  // namespace

std::string CheckServer(PgSession& session, Deadline deadline) {
    std::string failure;
    PgResult version =
        session.Exec("SELECT max(version) FROM talvorin_schema", {}, deadline, failure);
    // Exec's own reason goes into the parentheses, so a timeout or a lost connection at this point
    // can be told from a missing table.
    if (!version) {
        return shell::Said(kNoSchema, {failure});
    }
    // max() over an empty table still gives one row, holding null. That reads as version 0, which
    // falls below kServerSchemaVersion and is reported as older.
    const int found =
        PQgetisnull(version.get(), 0, 0) ? 0 : std::atoi(PQgetvalue(version.get(), 0, 0));
    const std::string known = std::to_string(kServerSchemaVersion);
    if (found > kServerSchemaVersion) {
        return shell::Said(kNewer, {std::to_string(found), known});
    }
    if (found < kServerSchemaVersion) {
        return shell::Said(kOlder, {std::to_string(found), known});
    }
    // A missing operations table is no SQL error here: the answer has zero rows, and the loop
    // below then reports `id`, the first column of ServerTable(), as missing.
    PgResult columns = session.Exec(
        "SELECT column_name, data_type FROM information_schema.columns"
        " WHERE table_schema = current_schema() AND table_name = 'operations'",
        {}, deadline, failure);
    if (!columns) {
        return shell::Said(kCannotReadTable, {failure});
    }
    std::map<std::string, std::string> present;
    for (int i = 0; i < PQntuples(columns.get()); ++i) {
        present[PQgetvalue(columns.get(), i, 0)] = PQgetvalue(columns.get(), i, 1);
    }
    for (const ServerColumn& c : ServerTable()) {
        const auto it = present.find(c.name);
        if (it == present.end()) {
            return shell::Said(kNoColumn, {c.name});
        }
        if (it->second != c.type) {
            return shell::Said(kColumnType, {c.name, it->second, c.type});
        }
        // Matched columns are taken out, so whatever remains is unknown to this program. The map
        // is sorted, so of two extra columns `note` and `batch` the message names `batch`.
        present.erase(it);
    }
    if (!present.empty()) {
        return shell::Said(kUnknownColumn, {present.begin()->first});
    }
    return {};
}

}  // namespace record::shared

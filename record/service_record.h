#pragma once
// The service record: one SQLite file per user that both programs write and both read. Opening,
// writing and reading give a result with the reason of a failure; nothing here throws, and a
// failure never stops the operation it records.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "record/history_columns.h"
#include "record/service_row.h"

struct sqlite3;
struct sqlite3_stmt;

namespace record {

// The schema's version as PRAGMA user_version carries it.
inline constexpr int kSchemaVersion = 3;
// How long a write waits for the other program's write to finish.
inline constexpr int kBusyTimeoutMs = 5000;

struct Failure {
    std::string reason;  // English, for the warning; empty on success
    explicit operator bool() const { return !reason.empty(); }
};

struct RowFilter {
    std::string program;  // the dialog's name, also matching its command line ("NAME-cli")
    std::string oib;
    std::string device;  // matches the serial string or the address
    std::string since;   // ISO 8601 time or date; rows at or after it
};

// Which rows, in which slice. Newest first.
struct RowQuery {
    RowFilter filter;
    // Per device, the newest successful store whose client certificate ends within this many
    // days of `now` or has ended; each row then carries its days left.
    std::optional<long> expiringDays;
    std::time_t now = 0;
    int64_t limit = -1;  // all
    int64_t offset = 0;
};

class ServiceRecord {
  public:
    ~ServiceRecord();
    ServiceRecord(const ServiceRecord&) = delete;
    ServiceRecord& operator=(const ServiceRecord&) = delete;

    // Opens the database, creating its folder (0700) and file (0600) and bringing the schema to
    // kSchemaVersion; our own folder or file that others may read is tightened first.
    // `forWriting` false creates nothing and opens read-only: null without a failure when there
    // is no file yet (nothing recorded).
    static std::unique_ptr<ServiceRecord> Open(const std::filesystem::path& file, bool forWriting,
                                               Failure& failure);

    // What the open found worth a warning (a file or folder of another user); empty otherwise.
    const std::string& Warning() const { return m_warning; }

    Failure Add(const ServiceRow& row);
    // Several rows in one transaction: one commit, as a bulk import or the bench fills it.
    Failure AddAll(std::span<const ServiceRow> rows);
    // The same, the rows made one at a time: `next` gives the next row, or null after the last.
    Failure AddEach(const std::function<const ServiceRow*()>& next);
    // The rows one SQLite step at a time; `visit` false stops early.
    Failure EachRow(const RowQuery& query, const std::function<bool(const ListedRow&)>& visit);
    // Per expression (of HistoryColumn::lengthSql's kind) its largest value over the rows.
    Failure MaxLengths(const RowQuery& query, std::span<const char* const> expressions,
                       std::vector<int64_t>& lengths);
    // Newest first, all in memory: for the tests and small slices.
    std::vector<ServiceRow> Rows(const RowFilter& filter, Failure& failure);
    // The newest successful store into `device` (serial or address), if any.
    std::optional<ServiceRow> LastStore(const std::string& device, Failure& failure);

  private:
    explicit ServiceRecord(sqlite3* db) : m_db(db) {}
    Failure Insert(sqlite3_stmt* statement, const ServiceRow& row);
    sqlite3* m_db;
    std::string m_warning;
};

// Applies the migration steps from the file's version up to kSchemaVersion; exposed for the
// test that upgrades a file of an older version.
Failure Migrate(sqlite3* db);

}  // namespace record

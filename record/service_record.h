#pragma once
// The service record: one SQLite file per user that both programs write and both read. Opening,
// writing and reading give a result with the reason of a failure; nothing here throws, and a
// failure never stops the operation it records.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "record/service_row.h"

struct sqlite3;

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

class ServiceRecord {
  public:
    ~ServiceRecord();
    ServiceRecord(const ServiceRecord&) = delete;
    ServiceRecord& operator=(const ServiceRecord&) = delete;

    // Opens the database, creating its folder (0700) and file (0600) and bringing the schema to
    // kSchemaVersion. `forWriting` false creates nothing: null without a failure when there is
    // no file yet (nothing recorded).
    static std::unique_ptr<ServiceRecord> Open(const std::filesystem::path& file, bool forWriting,
                                               Failure& failure);

    Failure Add(const ServiceRow& row);
    // Newest first.
    std::vector<ServiceRow> Rows(const RowFilter& filter, Failure& failure);
    // The newest successful store into `device` (serial or address), if any.
    std::optional<ServiceRow> LastStore(const std::string& device, Failure& failure);

    // For the parts of the record that keep their SQL in files of their own (the outbox of the
    // shared record).
    sqlite3* Handle() const { return m_db; }

  private:
    explicit ServiceRecord(sqlite3* db) : m_db(db) {}
    sqlite3* m_db;
};

// Applies the migration steps from the file's version up to kSchemaVersion; exposed for the
// test that upgrades a file of an older version.
Failure Migrate(sqlite3* db);

}  // namespace record

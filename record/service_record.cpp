#include "record/service_record.h"

#include "record/record_file.h"
#include "record/record_sql.h"
#include "record/row_columns.h"
#include "record/sqlite_statement.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace record {

namespace {

// Step N brings a file of version N to version N + 1, in one transaction. A later version appends
// its step; a step never changes once released.
const char* const kMigrations[] = {
    // 1: the table.
    "CREATE TABLE operations ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time TEXT NOT NULL, program TEXT NOT NULL, version TEXT NOT NULL, os_user TEXT NOT NULL,"
    " operation TEXT NOT NULL, outcome TEXT NOT NULL, message TEXT NOT NULL,"
    " device_serial TEXT NOT NULL, device_address TEXT NOT NULL,"
    " vendor_id INTEGER NOT NULL, product_id INTEGER NOT NULL,"
    " oib TEXT NOT NULL, url TEXT NOT NULL,"
    " client_subject TEXT NOT NULL, client_issuer TEXT NOT NULL, client_serial TEXT NOT NULL,"
    " client_not_before TEXT NOT NULL, client_not_after TEXT NOT NULL, client_md5 TEXT NOT NULL,"
    " key_md5 TEXT NOT NULL,"
    " root_subject TEXT NOT NULL, root_issuer TEXT NOT NULL, root_serial TEXT NOT NULL,"
    " root_not_before TEXT NOT NULL, root_not_after TEXT NOT NULL, root_md5 TEXT NOT NULL,"
    " check_client TEXT NOT NULL, check_key TEXT NOT NULL, check_root TEXT NOT NULL,"
    " ssid TEXT NOT NULL, auth TEXT NOT NULL, version_before TEXT NOT NULL,"
    " version_after TEXT NOT NULL, ftp_host TEXT NOT NULL, ftp_dir TEXT NOT NULL,"
    " ftp_file TEXT NOT NULL)",
    // 2: the index the per-device questions (status, verify) use.
    "CREATE INDEX operations_by_device ON operations (device_serial, device_address, time)",
    // 3: history newest first without a sort, --oib, and the newest successful store per device
    // (--expiring, status) from an index of those rows alone.
    "CREATE INDEX operations_by_time ON operations (time, id);"
    " CREATE INDEX operations_by_oib ON operations (oib);"
    " CREATE INDEX operations_stores ON operations"
    " ((CASE WHEN device_serial <> '' THEN device_serial ELSE device_address END), time, id)"
    " WHERE operation = 'store' AND outcome = 'ok'",
    // 4: each row's uid, by which the shared record takes it once, and whether it was sent.
    "ALTER TABLE operations ADD COLUMN uid TEXT NOT NULL DEFAULT '';"
    " ALTER TABLE operations ADD COLUMN sent INTEGER NOT NULL DEFAULT 0;"
    " UPDATE operations SET uid = " TALVORIN_NEW_UID_SQL
    ";"
    " CREATE UNIQUE INDEX operations_by_uid ON operations (uid);"
    " CREATE INDEX operations_waiting ON operations (id) WHERE sent = 0",
};
static_assert(std::size(kMigrations) == kSchemaVersion);

Failure DbFailure(sqlite3* db, const char* what) {
    return Failure{std::string(what) + ": " + sqlite3_errmsg(db)};
}

Failure Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        Failure f{error != nullptr ? error : sqlite3_errmsg(db)};
        sqlite3_free(error);
        return f;
    }
    return {};
}

int UserVersion(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        version = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    return version;
}

// Switching a new file to WAL takes a lock that SQLite does not wait for through the busy
// handler, so a second program opening the file at the same moment is given a few more tries.
Failure UseWal(sqlite3* db) {
    Failure failure;
    for (int waited = 0; waited <= kBusyTimeoutMs; waited += 20) {
        failure = Exec(db, "PRAGMA journal_mode = WAL");
        const int code = sqlite3_errcode(db) & 0xFF;
        if (!failure || (code != SQLITE_BUSY && code != SQLITE_LOCKED)) {
            return failure;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return failure;
}

void BindText(sqlite3_stmt* st, const char* name, const std::string& value) {
    if (const int index = sqlite3_bind_parameter_index(st, name); index > 0) {
        sqlite3_bind_text(st, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    }
}

void BindInt(sqlite3_stmt* st, const char* name, int64_t value) {
    if (const int index = sqlite3_bind_parameter_index(st, name); index > 0) {
        sqlite3_bind_int64(st, index, value);
    }
}

void BindQuery(sqlite3_stmt* st, const RowQuery& query) {
    BindText(st, ":program", query.filter.program);
    BindText(st, ":oib", query.filter.oib);
    BindText(st, ":device", query.filter.device);
    BindText(st, ":since", query.filter.since);
    BindInt(st, ":now", static_cast<int64_t>(query.now));
    BindInt(st, ":days", query.expiringDays.value_or(0));
    BindInt(st, ":limit", query.limit);
    BindInt(st, ":offset", query.offset);
}

}  // namespace

Failure Migrate(sqlite3* db) {
    for (;;) {
        // The version is read inside the write transaction: another program may have migrated
        // the file between our look and our lock.
        if (Failure f = Exec(db, "BEGIN IMMEDIATE")) {
            return f;
        }
        const int version = UserVersion(db);
        Failure failure;
        if (version < 0) {
            failure = DbFailure(db, "cannot read the schema version");
        } else if (version > kSchemaVersion) {
            failure = Failure{"the database was written by a newer version (schema " +
                              std::to_string(version) + ")"};
        } else if (version == kSchemaVersion) {
            return Exec(db, "COMMIT");
        } else {
            const std::string step = std::string(kMigrations[version]) +
                                     "; PRAGMA user_version = " + std::to_string(version + 1);
            if (!(failure = Exec(db, step.c_str())) && !(failure = Exec(db, "COMMIT"))) {
                continue;
            }
        }
        Exec(db, "ROLLBACK");
        return failure;
    }
}

ServiceRecord::~ServiceRecord() {
    sqlite3_close_v2(m_db);
}

std::unique_ptr<ServiceRecord> ServiceRecord::Open(const std::filesystem::path& file,
                                                   bool forWriting, Failure& failure) {
    failure = {};
    if (file.empty()) {
        failure = Failure{"no folder for the record (neither XDG_DATA_HOME nor HOME is set)"};
        return nullptr;
    }
    if (forWriting) {
        if ((failure = PrepareFile(file))) {
            return nullptr;
        }
    } else {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            return std::unique_ptr<ServiceRecord>();  // nothing recorded yet: no rows, no failure
        }
    }
    std::string warning;
    KeepPrivate(file, warning);
    const int common = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
    const auto connect = [&](const std::string& name, int flags) -> sqlite3* {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(name.c_str(), &db, flags | common, nullptr) != SQLITE_OK) {
            failure = Failure{std::string("cannot open the database: ") +
                              (db != nullptr ? sqlite3_errmsg(db) : "out of memory")};
            sqlite3_close_v2(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 1);
        return db;
    };
    sqlite3* db = connect(file.string(), forWriting ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    if (db == nullptr) {
        return nullptr;
    }
    std::unique_ptr<ServiceRecord> record(new ServiceRecord(db));
    record->m_warning = warning;
    if (forWriting) {
        // WAL lets one program read while the other writes; with the busy time-out two writers
        // take turns instead of one failing.
        if ((failure = UseWal(db))) {
            return nullptr;
        }
        if (UserVersion(db) != kSchemaVersion && (failure = Migrate(db))) {
            return nullptr;
        }
        return record;
    }
    int version = UserVersion(db);
    if (version < 0 && !FolderWritable(file)) {
        // A WAL reader needs a -shm file it cannot make here; nobody can write here either.
        sqlite3* still = connect(ImmutableUri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        if (still == nullptr) {
            return nullptr;
        }
        record.reset(new ServiceRecord(still));
        record->m_warning = warning;
        version = UserVersion(still);
    }
    if (version < 0) {
        failure = DbFailure(record->m_db, "cannot read the schema version");
        return nullptr;
    }
    if (version > kSchemaVersion) {
        failure = Failure{"the database was written by a newer version (schema " +
                          std::to_string(version) + ")"};
        return nullptr;
    }
    if (version < kSchemaVersion) {
        // The reader brings an older file up to date when it may; one it cannot write is read
        // as it is (the steps so far add indexes, not columns).
        if (sqlite3* writer = connect(file.string(), SQLITE_OPEN_READWRITE)) {
            Migrate(writer);
            sqlite3_close_v2(writer);
        }
        failure = {};
    }
    return record;
}

Failure ServiceRecord::Insert(sqlite3_stmt* st, const ServiceRow& row) {
    sqlite3_reset(st);
    BindRow(st, row);
    if (sqlite3_step(st) != SQLITE_DONE) {
        return DbFailure(m_db, "cannot write");
    }
    return {};
}

Failure ServiceRecord::Add(const ServiceRow& row) {
    return AddAll(std::span<const ServiceRow>(&row, 1));
}

Failure ServiceRecord::AddAll(std::span<const ServiceRow> rows) {
    std::size_t i = 0;
    return AddEach([&]() { return i < rows.size() ? &rows[i++] : nullptr; });
}

Failure ServiceRecord::AddEach(const std::function<const ServiceRow*()>& next) {
    // The write lock first, waited for through the busy handler: a plain INSERT reads first and
    // is refused at once when another program wrote in between.
    if (Failure f = Exec(m_db, "BEGIN IMMEDIATE")) {
        return f;
    }
    struct EndTransaction {
        sqlite3* db;
        bool committed = false;
        ~EndTransaction() {
            if (!committed) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
    } end{m_db};
    Statement st(m_db, InsertSql());
    if (!st) {
        return DbFailure(m_db, "cannot write");
    }
    while (const ServiceRow* row = next()) {
        if (Failure f = Insert(st.get(), *row)) {
            return f;
        }
    }
    Failure commit = Exec(m_db, "COMMIT");
    end.committed = !commit;
    return commit;
}

Failure ServiceRecord::EachRow(const RowQuery& query,
                               const std::function<bool(const ListedRow&)>& visit) {
    Statement st(m_db, RowsSql(query, SelectList()));
    if (!st) {
        return DbFailure(m_db, "cannot read");
    }
    BindQuery(st.get(), query);
    const int daysColumn = kReadColumns;
    const bool withDays = query.expiringDays.has_value();
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        ListedRow listed{ReadRow(st.get()), std::nullopt};
        if (withDays) {
            listed.daysLeft = static_cast<long>(sqlite3_column_int64(st.get(), daysColumn));
        }
        if (!visit(listed)) {
            return {};
        }
    }
    return rc == SQLITE_DONE ? Failure{} : DbFailure(m_db, "cannot read");
}

Failure ServiceRecord::MaxLengths(const RowQuery& query, std::span<const char* const> expressions,
                                  std::vector<int64_t>& lengths) {
    lengths.assign(expressions.size(), 0);
    Statement st(m_db, MaxLengthsSql(query, SelectList(), expressions));
    if (!st) {
        return DbFailure(m_db, "cannot read");
    }
    BindQuery(st.get(), query);
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) {
        return DbFailure(m_db, "cannot read");
    }
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        lengths[i] = sqlite3_column_int64(st.get(), static_cast<int>(i));
    }
    return {};
}

std::vector<ServiceRow> ServiceRecord::Rows(const RowFilter& filter, Failure& failure) {
    std::vector<ServiceRow> rows;
    RowQuery query;
    query.filter = filter;
    failure = EachRow(query, [&rows](const ListedRow& listed) {
        rows.push_back(listed.row);
        return true;
    });
    if (failure) {
        rows.clear();
    }
    return rows;
}

std::optional<ServiceRow> ServiceRecord::LastStore(const std::string& device, Failure& failure) {
    failure = {};
    Statement st(m_db, LastStoreSql(SelectList()));
    if (!st) {
        failure = DbFailure(m_db, "cannot read");
        return std::nullopt;
    }
    BindText(st.get(), ":device", device);
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW) {
        return ReadRow(st.get());
    }
    if (rc != SQLITE_DONE) {
        failure = DbFailure(m_db, "cannot read");
    }
    return std::nullopt;
}

}  // namespace record

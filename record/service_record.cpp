#include "record/service_record.h"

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

// The text columns in one list, so the insert, the select and the row struct cannot drift apart.
struct TextColumn {
    const char* name;
    std::string ServiceRow::*field;
    std::string CertificateColumns::*certField = nullptr;
    CertificateColumns ServiceRow::*cert = nullptr;
};

std::string& Field(ServiceRow& row, const TextColumn& c) {
    return c.cert != nullptr ? row.*(c.cert).*(c.certField) : row.*(c.field);
}
const std::string& Field(const ServiceRow& row, const TextColumn& c) {
    return c.cert != nullptr ? row.*(c.cert).*(c.certField) : row.*(c.field);
}

#define ROW(name, member)         \
    TextColumn {                  \
        name, &ServiceRow::member \
    }
#define CERT(name, which, member)                                      \
    TextColumn {                                                       \
        name, nullptr, &CertificateColumns::member, &ServiceRow::which \
    }

const std::array kTextColumns = {
    ROW("time", time),
    ROW("program", program),
    ROW("version", version),
    ROW("os_user", user),
    ROW("operation", operation),
    ROW("outcome", outcome),
    ROW("message", message),
    ROW("device_serial", deviceSerial),
    ROW("device_address", deviceAddress),
    ROW("oib", oib),
    ROW("url", url),
    CERT("client_subject", client, subject),
    CERT("client_issuer", client, issuer),
    CERT("client_serial", client, serial),
    CERT("client_not_before", client, notBefore),
    CERT("client_not_after", client, notAfter),
    CERT("client_md5", client, md5),
    ROW("key_md5", keyMd5),
    CERT("root_subject", root, subject),
    CERT("root_issuer", root, issuer),
    CERT("root_serial", root, serial),
    CERT("root_not_before", root, notBefore),
    CERT("root_not_after", root, notAfter),
    CERT("root_md5", root, md5),
    ROW("check_client", checkClient),
    ROW("check_key", checkKey),
    ROW("check_root", checkRoot),
    ROW("ssid", ssid),
    ROW("auth", auth),
    ROW("version_before", versionBefore),
    ROW("version_after", versionAfter),
    ROW("ftp_host", ftpHost),
    ROW("ftp_dir", ftpDir),
    ROW("ftp_file", ftpFile),
};

#undef ROW
#undef CERT

// A random (version 4) UUID, made by SQLite for each row it writes.
#define NEW_UID                                                                            \
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' ||"                     \
    " substr(hex(randomblob(2)), 2) || '-' || substr('89ab', 1 + abs(random()) % 4, 1) ||" \
    " substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)))"

// Version 1: the table. Version 2: the index the per-device questions (status, --expiring) use.
// Version 3: each row's uid, by which the shared record takes it once, and whether it was sent.
// A later version appends its step; a step never changes once released.
const char* const kMigrations[] = {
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
    "CREATE INDEX operations_by_device ON operations (device_serial, device_address, time)",
    "ALTER TABLE operations ADD COLUMN uid TEXT NOT NULL DEFAULT '';"
    " ALTER TABLE operations ADD COLUMN sent INTEGER NOT NULL DEFAULT 0;"
    " UPDATE operations SET uid = " NEW_UID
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

// A statement that finalizes itself on every path out.
class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_st, nullptr) != SQLITE_OK) {
            m_st = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_st; }
    explicit operator bool() const { return m_st != nullptr; }

  private:
    sqlite3_stmt* m_st = nullptr;
};

std::string ColumnText(sqlite3_stmt* st, int index) {
    const unsigned char* text = sqlite3_column_text(st, index);
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

std::string SelectList() {
    std::string list = "id, vendor_id, product_id, uid";
    for (const auto& c : kTextColumns) {
        list += ", ";
        list += c.name;
    }
    return list;
}

ServiceRow ReadRow(sqlite3_stmt* st) {
    ServiceRow row;
    row.id = sqlite3_column_int64(st, 0);
    row.vendorId = static_cast<uint16_t>(sqlite3_column_int(st, 1));
    row.productId = static_cast<uint16_t>(sqlite3_column_int(st, 2));
    row.uid = ColumnText(st, 3);
    for (std::size_t i = 0; i < kTextColumns.size(); ++i) {
        Field(row, kTextColumns[i]) = ColumnText(st, static_cast<int>(i) + 4);
    }
    return row;
}

// The folder 0700 and the file 0600, made before SQLite sees them: SQLite would create the file
// with the umask's permissions, and the record names taxpayers and devices.
Failure PrepareFile(const std::filesystem::path& file) {
    std::error_code ec;
    const auto folder = file.parent_path();
    if (!std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return Failure{"cannot create " + folder.string() + ": " + std::strerror(errno)};
        }
    }
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Failure{"cannot open " + file.string() + ": " + std::strerror(errno)};
    }
    ::close(fd);
    return {};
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
    sqlite3* db = nullptr;
    // Reading opens read-write too (SQLite falls back to read-only on a file it cannot write):
    // a read-only connection to a WAL file fails where no -shm file exists yet.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        failure = Failure{std::string("cannot open the database: ") +
                          (db != nullptr ? sqlite3_errmsg(db) : "out of memory")};
        sqlite3_close_v2(db);
        return nullptr;
    }
    std::unique_ptr<ServiceRecord> record(new ServiceRecord(db));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    // WAL lets one program read while the other writes; with the busy time-out two writers take
    // turns instead of one failing.
    if (forWriting && (failure = UseWal(db))) {
        return nullptr;
    }
    if (UserVersion(db) != kSchemaVersion && (failure = Migrate(db))) {
        return nullptr;
    }
    return record;
}

Failure ServiceRecord::Add(const ServiceRow& row) {
    std::string names = "uid, vendor_id, product_id";
    std::string marks = NEW_UID ", ?, ?";
    for (const auto& c : kTextColumns) {
        names += std::string(", ") + c.name;
        marks += ", ?";
    }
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
    Statement st(m_db, "INSERT INTO operations (" + names + ") VALUES (" + marks + ")");
    if (!st) {
        return DbFailure(m_db, "cannot write");
    }
    sqlite3_bind_int(st.get(), 1, row.vendorId);
    sqlite3_bind_int(st.get(), 2, row.productId);
    for (std::size_t i = 0; i < kTextColumns.size(); ++i) {
        const std::string& text = Field(row, kTextColumns[i]);
        sqlite3_bind_text(st.get(), static_cast<int>(i) + 3, text.data(),
                          static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(st.get()) != SQLITE_DONE) {
        return DbFailure(m_db, "cannot write");
    }
    Failure commit = Exec(m_db, "COMMIT");
    end.committed = !commit;
    return commit;
}

std::vector<ServiceRow> ServiceRecord::Rows(const RowFilter& filter, Failure& failure) {
    failure = {};
    std::string sql = "SELECT " + SelectList() + " FROM operations WHERE 1";
    if (!filter.program.empty()) {
        sql += " AND (program = ?1 OR program = ?1 || '-cli')";
    }
    if (!filter.oib.empty()) {
        sql += " AND oib = ?2";
    }
    if (!filter.device.empty()) {
        sql += " AND (device_serial = ?3 OR device_address = ?3)";
    }
    if (!filter.since.empty()) {
        sql += " AND time >= ?4";
    }
    sql += " ORDER BY time DESC, id DESC";
    Statement st(m_db, sql);
    if (!st) {
        failure = DbFailure(m_db, "cannot read");
        return {};
    }
    const std::string* values[] = {&filter.program, &filter.oib, &filter.device, &filter.since};
    for (int i = 0; i < 4; ++i) {
        if (!values[i]->empty()) {
            sqlite3_bind_text(st.get(), i + 1, values[i]->data(),
                              static_cast<int>(values[i]->size()), SQLITE_TRANSIENT);
        }
    }
    std::vector<ServiceRow> rows;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        rows.push_back(ReadRow(st.get()));
    }
    if (rc != SQLITE_DONE) {
        failure = DbFailure(m_db, "cannot read");
        return {};
    }
    return rows;
}

std::optional<ServiceRow> ServiceRecord::LastStore(const std::string& device, Failure& failure) {
    failure = {};
    Statement st(m_db, "SELECT " + SelectList() +
                           " FROM operations WHERE operation = ?1 AND outcome = ?2 AND"
                           " (CASE WHEN device_serial <> '' THEN device_serial"
                           " ELSE device_address END) = ?3 ORDER BY time DESC, id DESC LIMIT 1");
    if (!st) {
        failure = DbFailure(m_db, "cannot read");
        return std::nullopt;
    }
    sqlite3_bind_text(st.get(), 1, kOperationStore, -1, SQLITE_STATIC);
    sqlite3_bind_text(st.get(), 2, kOutcomeOk, -1, SQLITE_STATIC);
    sqlite3_bind_text(st.get(), 3, device.data(), static_cast<int>(device.size()),
                      SQLITE_TRANSIENT);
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

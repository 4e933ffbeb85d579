/*
 * Reads and updates the `sent` flag of the local operations table. OpenForSending supplies the
 * ServiceRecord whose handle the other functions use; WaitingRows pages through rows with sent =
 * 0, and MarkSent sets the flag by id. Marking comes after the server's commit, since a row marked
 * earlier would no longer be selected if the send then failed.
 */
#include "record/shared/outbox.h"
#include "record/sqlite_statement.h"

#include <sqlite3.h>

#include "record/record_place.h"
#include "record/row_columns.h"
#include "record/shared/shared_columns.h"

namespace record::shared {

namespace {

Failure DbFailure(sqlite3* db, const char* what) {
    return Failure{std::string(what) + ": " + sqlite3_errmsg(db)};
}

}  // namespace

std::unique_ptr<ServiceRecord> OpenForSending(Failure& failure) {
    failure = {};
    std::error_code ec;
    const std::filesystem::path file = DatabaseFile();
    // Opening for writing would create the file, so its existence is checked first. A failed check
    // counts as no file.
    if (file.empty() || !std::filesystem::exists(file, ec)) {
        return nullptr;
    }
    return ServiceRecord::Open(file, true, failure);
}

int64_t WaitingCount(ServiceRecord& db, Failure& failure) {
    failure = {};
    Statement st(db.Handle(), "SELECT count(*) FROM operations WHERE sent = 0");
    if (!st || sqlite3_step(st.get()) != SQLITE_ROW) {
        failure = DbFailure(db.Handle(), "cannot count the rows to send");
        return 0;
    }
    return sqlite3_column_int64(st.get(), 0);
}

// Paging goes by id, so marking rows sent between calls skips none. With 3, 5 and 9 waiting and a
// limit of 2, afterId 0 gives 3 and 5, then afterId 5 gives 9.
std::vector<ServiceRow> WaitingRows(ServiceRecord& db, int64_t afterId, int limit,
                                    Failure& failure) {
    failure = {};
    Statement st(db.Handle(), "SELECT " + SelectList() +
                                  " FROM operations WHERE sent = 0 AND id > ?1 ORDER BY id"
                                  " LIMIT ?2");
    if (!st) {
        failure = DbFailure(db.Handle(), "cannot read the rows to send");
        return {};
    }
    sqlite3_bind_int64(st.get(), 1, afterId);
    sqlite3_bind_int(st.get(), 2, limit);
    std::vector<ServiceRow> rows;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        rows.push_back(ReadRow(st.get()));
    }
    if (rc != SQLITE_DONE) {
        failure = DbFailure(db.Handle(), "cannot read the rows to send");
        return {};
    }
    return rows;
}

Failure MarkSent(ServiceRecord& db, const std::vector<int64_t>& ids) {
    sqlite3* h = db.Handle();
    if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return DbFailure(h, "cannot mark the rows sent");
    }
    Failure failure;
    {
        // The inner block ends the statement's life before COMMIT or ROLLBACK runs.
        Statement st(h, "UPDATE operations SET sent = 1 WHERE id = ?1");
        if (!st) {
            failure = DbFailure(h, "cannot mark the rows sent");
        }
        for (std::size_t i = 0; !failure && i < ids.size(); ++i) {
            sqlite3_bind_int64(st.get(), 1, ids[i]);
            if (sqlite3_step(st.get()) != SQLITE_DONE) {
                failure = DbFailure(h, "cannot mark the rows sent");
            }
            // SQLite refuses new bindings on a stepped statement until it is reset.
            sqlite3_reset(st.get());
        }
    }
    if (!failure && sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        return {};
    }
    if (!failure) {
        failure = DbFailure(h, "cannot mark the rows sent");
    }
    // A failed COMMIT can leave the transaction open. The reason is taken before this call, which
    // would replace the handle's message.
    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    return failure;
}

}  // namespace record::shared

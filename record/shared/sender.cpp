/*
 * Moves waiting rows from the local record to the server in batches, and words what the user is
 * told when some stay behind. SendWaiting counts first, connects, checks the server, then loops:
 * read a batch, insert it in one statement, mark it sent, go on after its last id. One `failure`
 * string steers it: a step that fills it ends the loop, and its text becomes the reason shown. The
 * after-job functions wrap this in a short time budget and stay silent unless rows still wait,
 * while WaitingNote counts without connecting.
 */
#include "record/shared/sender.h"

#include <unistd.h>

#include <climits>

#include "record/record_place.h"
#include "record/shared/outbox.h"
#include "record/shared/server_check.h"
#include "record/shared/server_setting.h"
#include "record/shared/shared_columns.h"
#include "shell/terminal/command_table.h"
#include "shell/text/encoding.h"

namespace record::shared {

namespace {

// The buffer starts zeroed and its last byte is withheld from gethostname, so a name cut short is
// still terminated. On failure the rows go out with an empty host.
std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) {
        return {};
    }
    return name;
}

// Numbers the placeholders straight through all the rows, in the order AppendSentValues pushes the
// values. If SentColumns() had 20 names, row one would take $1 to $20 and row two $21 to $40.
// `rows` must be at least 1, or VALUES would have no group after it.
std::string InsertStatement(std::size_t rows) {
    const auto& columns = SentColumns();
    std::string sql = "INSERT INTO operations (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql += (i ? ", " : "") + columns[i];
    }
    sql += ") VALUES ";
    int n = 1;
    for (std::size_t r = 0; r < rows; ++r) {
        sql += r ? ", (" : "(";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            sql += (i ? ", $" : "$") + std::to_string(n++);
        }
        sql += ")";
    }
    return sql + " ON CONFLICT (uid) DO NOTHING";
}

// The local record as the programs write it, or null when there is none yet.
std::unique_ptr<ServiceRecord> OpenLocal(Failure& failure) {
    return ServiceRecord::Open(DatabaseFile(), false, failure);
}

}  // namespace

SendResult SendWaiting(ServiceRecord& db, const std::string& conninfo, const SendOptions& options) {
    SendResult result;
    Failure local;
    result.waiting = WaitingCount(db, local);
    if (local) {
        result.failure = local.reason;
        return result;
    }
    if (result.waiting == 0) {
        return result;
    }
    std::string failure;
    Deadline connectBy = options.deadline;
    // The connect gets the sooner of the two limits: 3 s overall and 1 s to connect gives 1 s, and
    // a connect limit alone still counts when there is no overall deadline.
    if (options.connectDeadline && (!connectBy || *options.connectDeadline < *connectBy)) {
        connectBy = options.connectDeadline;
    }
    auto session = PgSession::Connect(conninfo, options.program, connectBy, failure);
    if (session) {
        // A refusal lands in `failure`, so the loop below does not start and no row is sent.
        failure = CheckServer(*session, connectBy);
    }
    const std::string host = HostName();
    int64_t after = 0;
    while (failure.empty()) {
        std::vector<ServiceRow> rows = WaitingRows(db, after, options.batchRows, local);
        if (local) {
            failure = local.reason;
            break;
        }
        if (rows.empty()) {
            break;
        }
        std::vector<std::string> values;
        values.reserve(rows.size() * SentColumns().size());
        std::vector<int64_t> ids;
        for (const ServiceRow& row : rows) {
            AppendSentValues(row, host, values);
            ids.push_back(row.id);
        }
        PgResult inserted =
            session->Exec(InsertStatement(rows.size()), values, options.deadline, failure);
        if (!inserted) {
            break;
        }
        // Committed on the server: a failure to mark them only means they are sent again.
        if (Failure marked = MarkSent(db, ids)) {
            failure = marked.reason;
            break;
        }
        // PQcmdTuples counts the rows really inserted, leaving out those the conflict clause
        // skipped: 1000 sent with 990 added puts 10 in alreadyThere.
        const int64_t added = std::atoll(PQcmdTuples(inserted.get()));
        result.sent += static_cast<int64_t>(rows.size());
        result.alreadyThere += static_cast<int64_t>(rows.size()) - added;
        after = rows.back().id;
    }
    // Counted afresh even after a failure, because earlier batches may already be marked: 2500
    // rows with the third batch of 1000 cut off leave 500 waiting.
    result.waiting = WaitingCount(db, local);
    result.failure = failure;
    return result;
}

namespace {

constexpr shell::MessagePair kRowWaits = {u"%s row waits to be sent to the shared record: %s",
                                          u"Zapisa koji čekaju slanje u zajednički zapis: %s; %s"};
constexpr shell::MessagePair kRowsWait = {u"%s rows wait to be sent to the shared record: %s",
                                          u"Zapisa koji čekaju slanje u zajednički zapis: %s; %s"};
constexpr shell::MessagePair kRowWaitsNote = {u"%s row waits to be sent to the shared record.",
                                              u"Zapisa koji čekaju slanje u zajednički zapis: %s."};
constexpr shell::MessagePair kRowsWaitNote = {u"%s rows wait to be sent to the shared record.",
                                              u"Zapisa koji čekaju slanje u zajednički zapis: %s."};

}  // namespace

std::string WaitingLine(int64_t waiting, const std::string& reason) {
    return shell::Said(waiting == 1 ? kRowWaits : kRowsWait, {std::to_string(waiting), reason});
}

std::optional<StillWaiting> SendAfterJobResult(const char* program) {
    // Taken before the settings and the database are touched, so their time counts against the
    // budget too.
    const auto deadline = Clock::now() + kAfterJobBudget;
    if (!RecordEnabled()) {
        return std::nullopt;
    }
    const ServerSetting server = RecordServer();
    if (!server.configured) {
        return std::nullopt;
    }
    Failure failure;
    auto db = OpenForSending(failure);
    if (!db) {
        return std::nullopt;  // nothing recorded, or the job's own warning said why
    }
    // A setting that cannot be used is still reported while rows wait, but without trying to
    // connect.
    if (!server.problem.empty()) {
        const int64_t waiting = WaitingCount(*db, failure);
        return waiting > 0 ? std::optional(StillWaiting{waiting, server.problem}) : std::nullopt;
    }
    SendOptions options;
    options.deadline = deadline;
    options.program = program;
    const SendResult sent = SendWaiting(*db, server.conninfo, options);
    if (sent.failure.empty() || sent.waiting == 0) {
        return std::nullopt;
    }
    return StillWaiting{sent.waiting, sent.failure};
}

std::optional<std::string> SendAfterJob(const char* program) {
    const auto waiting = SendAfterJobResult(program);
    return waiting ? std::optional(WaitingLine(waiting->count, waiting->reason)) : std::nullopt;
}

std::optional<std::u16string> SendAfterJobWarning(const char* program) {
    const auto waiting = SendAfterJobResult(program);
    if (!waiting) {
        return std::nullopt;
    }
    return shell::MbyteToWide(WaitingLine(waiting->count, waiting->reason));
}

// No connection is made here, so the note costs no wait for the server. A local record that cannot
// be opened or counted gives no note rather than an error.
std::optional<std::string> WaitingNote() {
    const ServerSetting server = RecordServer();
    if (!server.configured || !RecordEnabled()) {
        return std::nullopt;
    }
    Failure failure;
    auto db = OpenLocal(failure);
    if (!db) {
        return std::nullopt;
    }
    const int64_t waiting = WaitingCount(*db, failure);
    if (failure || waiting == 0) {
        return std::nullopt;
    }
    return shell::Said(waiting == 1 ? kRowWaitsNote : kRowsWaitNote, {std::to_string(waiting)});
}

}  // namespace record::shared

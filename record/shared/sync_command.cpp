/*
 * Sends the waiting rows of the local record to the shared server and reports how many went. The
 * checks run in a fixed order: a server is configured, the local record can be read, there is a
 * record at all, the server setting is usable; only then is SendWaiting called. Counts go to `out`
 * and reasons to `err`.
 */
#include "record/shared/sync_command.h"

#include "record/record_place.h"
#include "record/shared/outbox.h"
#include "record/shared/sender.h"
#include "record/shared/server_setting.h"

namespace record::shared {

namespace {

// A sync waits for a slow server, but not for one that never answers the connect.
constexpr std::chrono::seconds kConnectBudget{10};

constexpr shell::MessagePair kNoServer = {
    u"sync: no shared record is configured (RecordServer in %s, or TALVORIN_RECORD_SERVER)",
    u"sync: zajednički zapis nije postavljen (RecordServer u %s, ili TALVORIN_RECORD_SERVER)"};
constexpr shell::MessagePair kCannotRead = {u"sync: the service record cannot be read: %s",
                                            u"sync: servisni zapis ne može se pročitati: %s"};
constexpr shell::MessagePair kRowSent = {u"%s row sent to the shared record (%s)",
                                         u"Redaka poslano u zajednički zapis: %s (%s)"};
constexpr shell::MessagePair kRowsSent = {u"%s rows sent to the shared record (%s)",
                                          u"Redaka poslano u zajednički zapis: %s (%s)"};

// 1 picks "1 row sent", while 0 and 2 pick "rows". The Croatian text is the same in both pairs,
// because it puts the number after a colon.
std::string Sent(int64_t n, const std::string& shown) {
    return shell::Said(n == 1 ? kRowSent : kRowsSent, {std::to_string(n), shown});
}
constexpr shell::MessagePair kAlreadyThere = {u"; %s of them it had already",
                                              u"; od toga ih je već imao: %s"};

}  // namespace

int RunSync(const char* program, std::ostream& out, std::ostream& err) {
    const ServerSetting server = RecordServer();
    if (!server.configured) {
        err << shell::Said(kNoServer, {RecordConfigFile().string()}) << "\n";
        return 1;
    }
    Failure failure;
    auto db = OpenForSending(failure);
    if (failure) {
        err << shell::Said(kCannotRead, {failure.reason}) << "\n";
        return 1;
    }
    // No failure and no handle means there is nothing to send, which is a success with 0 rows even
    // when the server setting has a problem.
    if (!db) {
        out << Sent(0, server.shown) << ".\n";
        return 0;
    }
    // Tested only once the record is open, so that the message can say how many rows still wait.
    if (!server.problem.empty()) {
        err << "sync: " << WaitingLine(WaitingCount(*db, failure), server.problem) << "\n";
        return 1;
    }
    SendOptions options;
    options.program = program;
    // The deadline is a point in time, so it is taken right before the send; taken earlier,
    // opening the record would use up part of the ten seconds.
    options.connectDeadline = Clock::now() + kConnectBudget;
    SendResult sent = SendWaiting(*db, server.conninfo, options);
    // Printed before the failure is tested, so rows that went before a break are still reported
    // when the status is 1.
    out << Sent(sent.sent, server.shown);
    if (sent.alreadyThere > 0) {
        out << shell::Said(kAlreadyThere, {std::to_string(sent.alreadyThere)});
    }
    out << ".\n";
    if (!sent.failure.empty()) {
        err << "sync: " << WaitingLine(sent.waiting, sent.failure) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace record::shared

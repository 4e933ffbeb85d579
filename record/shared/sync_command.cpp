#include "record/shared/sync_command.h"

#include "record/record_place.h"
#include "record/shared/outbox.h"
#include "record/shared/sender.h"
#include "record/shared/server_setting.h"

namespace record::shared {

namespace {

// A sync waits for a slow server, but not for one that never answers the connect.
constexpr std::chrono::seconds kConnectBudget{10};

std::string Rows(int64_t n) {
    return std::to_string(n) + (n == 1 ? " row" : " rows");
}

}  // namespace

int RunSync(const char* program, std::ostream& out, std::ostream& err) {
    const ServerSetting server = RecordServer();
    if (!server.configured) {
        err << "sync: no shared record is configured (RecordServer in "
            << RecordConfigFile().string() << ", or TALVORIN_RECORD_SERVER)\n";
        return 1;
    }
    Failure failure;
    auto db = ServiceRecord::Open(DatabaseFile(), false, failure);
    if (failure) {
        err << "sync: the service record cannot be read: " << failure.reason << "\n";
        return 1;
    }
    if (!db) {
        out << "0 rows sent to the shared record (" << server.shown << ").\n";
        return 0;
    }
    if (!server.problem.empty()) {
        err << "sync: " << WaitingLine(WaitingCount(*db, failure), server.problem) << "\n";
        return 1;
    }
    SendOptions options;
    options.program = program;
    options.connectDeadline = Clock::now() + kConnectBudget;
    SendResult sent = SendWaiting(*db, server.conninfo, options);
    out << Rows(sent.sent) << " sent to the shared record (" << server.shown << ")";
    if (sent.alreadyThere > 0) {
        out << "; " << sent.alreadyThere << " of them it had already";
    }
    out << ".\n";
    if (!sent.failure.empty()) {
        err << "sync: " << WaitingLine(sent.waiting, sent.failure) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace record::shared

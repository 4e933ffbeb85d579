#pragma once
// Sending the local record's waiting rows to the shared record, exactly once however often a
// send is retried or cut off: the server takes a uid once (ON CONFLICT DO NOTHING), and a row
// is marked sent here only after the server committed it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "record/service_record.h"
#include "record/shared/pg_session.h"
#include "record/shared/shared_record.h"

namespace record::shared {

// How long a job may spend sending after it ended, connecting included.
inline constexpr std::chrono::seconds kAfterJobBudget{3};
// Rows per INSERT: one statement, so one transaction, well under libpq's 65535 parameters.
inline constexpr int kBatchRows = 1000;

struct SendOptions {
    int batchRows = kBatchRows;
    Deadline deadline;         // for the whole send
    Deadline connectDeadline;  // for the connect when sooner than `deadline`
    const char* program = "talvorin";
};

struct SendResult {
    int64_t sent = 0;          // marked sent by this send
    int64_t alreadyThere = 0;  // of those, rows the server had from an earlier, cut-off send
    int64_t waiting = 0;       // rows still waiting afterwards
    std::string failure;       // why they wait; empty when all went
};

SendResult SendWaiting(ServiceRecord& db, const std::string& conninfo, const SendOptions& options);

// "12 rows wait to be sent to the shared record: REASON".
std::string WaitingLine(int64_t waiting, const std::string& reason);

}  // namespace record::shared

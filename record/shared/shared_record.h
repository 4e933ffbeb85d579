#pragma once
// What the programs call of the shared record, free of libpq's types: on Windows, which keeps
// no record, the same calls answer that there is none.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "record/history_command.h"
#include "record/history_output.h"
#include "record/service_record.h"
#include "shell/text/language.h"

namespace record::shared {

struct StillWaiting {
    int64_t count = 0;
    std::string reason;
};
// After a job, in at most kAfterJobBudget: what still waits and why; nothing when no server is
// configured, nothing waits, or all went. Never changes the job's outcome.
std::optional<StillWaiting> SendAfterJobResult(const char* program);

// SendAfterJobResult as the command lines show it: the line to show, in the interface language.
std::optional<std::string> SendAfterJob(const char* program);

// SendAfterJob for a dialog's status line.
std::optional<std::u16string> SendAfterJobWarning(const char* program);

// "N rows wait to be sent to the shared record." for `history`, when a server is configured
// and rows wait; in the interface language.
std::optional<std::string> WaitingNote();

// `history --shared`: connects, checks the server and prints the rows that match, newest first,
// one at a time through the same printer as the local history. 0 listed, 1 the shared record
// cannot be read.
int RunSharedHistory(const HistoryCommand& command, const HistoryOptions& options,
                     std::ostream& out, std::ostream& err);

// Gives `command` its `--shared` and the waiting count below a local listing.
void OfferShared(HistoryCommand& command);

// After a job of a command line: sends what waits (at most kAfterJobBudget) and, when rows
// still wait, says so on `err` in one line.
void SendAfterJobOrSay(const char* program, std::FILE* err);

}  // namespace record::shared

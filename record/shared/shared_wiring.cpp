// How the programs take the shared record in: the same for both, on Linux and on Windows.

#include "record/shared/shared_record.h"

#include <iostream>

#include "record/shared/sync_command.h"
#include "shell/text/encoding.h"

namespace record::shared {

namespace {

constexpr shell::MessagePair kWarning = {u"warning: ", u"upozorenje: "};

// The message pairs hold UTF-16 text, which the %s of fprintf cannot take, so the picked text is
// converted first.
std::string Pick(const shell::MessagePair& text) {
    return shell::WideToMbyte(shell::PickText(text));
}

}  // namespace

// Only sets two callbacks; nothing is connected or counted until the history command invokes them.
void OfferShared(HistoryCommand& command) {
    command.sharedHistory = [](const HistoryCommand& c, const HistoryOptions& options,
                               std::ostream& out, std::ostream& err) {
        return RunSharedHistory(c, options, out, err);
    };
    command.waitingNote = [] { return WaitingNote(); };
}

// The sending happens inside the condition, and nullopt prints nothing. The line is an argument of
// %s and not the format itself, so a percent sign in a failure's reason is printed as it stands.
void SendAfterJobOrSay(const char* program, std::FILE* err) {
    if (const auto line = SendAfterJob(program)) {
        std::fprintf(err, "%s%s\n", Pick(kWarning).c_str(), line->c_str());
    }
}

shell::Command SyncEntry(const char* program) {
    shell::Command entry;
    entry.name = "sync";
    entry.summary = {u"sends every row that waits (both programs') to the company's shared record",
                     u"šalje sve retke koji čekaju (oba programa) u zajednički zapis tvrtke"};
    entry.example = {u"sync", u"sync"};
    // Captures the pointer and not the text, so `program` must outlive the entry, as a string
    // literal does.
    entry.run = [program](const shell::CommandLine&) {
        return RunSync(program, std::cout, std::cerr);
    };
    return entry;
}

}  // namespace record::shared

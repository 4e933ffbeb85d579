// Windows keeps no service record, so there is nothing to send and no shared record to ask.

#include "record/shared/shared_record.h"
#include "record/shared/sync_command.h"

#include "shell/terminal/command_table.h"

namespace record::shared {

namespace {

constexpr shell::MessagePair kNoRecordHistory = {u"history: this build keeps no service record",
                                                 u"history: ova izvedba ne vodi servisni zapis"};
constexpr shell::MessagePair kNoRecordSync = {u"sync: this build keeps no service record",
                                              u"sync: ova izvedba ne vodi servisni zapis"};

}  // namespace

// Nullopt is the answer for nothing left to report, so the end of a job shows no line and the
// job's own status stands.
std::optional<StillWaiting> SendAfterJobResult(const char*) {
    return std::nullopt;
}

std::optional<std::string> SendAfterJob(const char*) {
    return std::nullopt;
}

std::optional<std::u16string> SendAfterJobWarning(const char*) {
    return std::nullopt;
}

// No row can wait in this build, so a local listing gets no count below it.
std::optional<std::string> WaitingNote() {
    return std::nullopt;
}

// Unlike the silent calls above, an explicit request gets its reason on `err` and status 1, so
// that a script does not take the absent record for an empty listing.
int RunSharedHistory(const HistoryCommand&, const HistoryOptions&, std::ostream&,
                     std::ostream& err) {
    err << shell::Said(kNoRecordHistory) << "\n";
    return 1;
}

// Returns 1 because 0 would tell the caller that all rows went.
int RunSync(const char*, std::ostream&, std::ostream& err) {
    err << shell::Said(kNoRecordSync) << "\n";
    return 1;
}

}  // namespace record::shared

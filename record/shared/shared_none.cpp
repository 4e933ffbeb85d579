// Windows keeps no service record, so there is nothing to send and no shared record to ask.

#include "record/shared/shared_record.h"
#include "record/shared/sync_command.h"

namespace record::shared {

std::optional<StillWaiting> SendAfterJobResult(const char*) {
    return std::nullopt;
}

std::optional<std::string> SendAfterJob(const char*) {
    return std::nullopt;
}

std::optional<std::u16string> SendAfterJobWarning(const char*) {
    return std::nullopt;
}

std::optional<std::string> WaitingNote() {
    return std::nullopt;
}

int RunSharedHistory(const char*, const RowFilter&, std::optional<long>, HistoryFormat,
                     std::ostream&, std::ostream& err) {
    err << "history: this build keeps no service record\n";
    return 1;
}

int RunSync(const char*, std::ostream&, std::ostream& err) {
    err << "sync: this build keeps no service record\n";
    return 1;
}

}  // namespace record::shared

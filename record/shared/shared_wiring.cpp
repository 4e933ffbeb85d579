// How the programs take the shared record in: the same for both, on Linux and on Windows.

#include "record/shared/shared_record.h"

namespace record::shared {

HistorySharedSide SharedHistorySide(const char* program) {
    HistorySharedSide side;
    side.history = [program](const RowFilter& filter, std::optional<long> expiringDays,
                             HistoryFormat format, std::ostream& out, std::ostream& err) {
        return RunSharedHistory(program, filter, expiringDays, format, out, err);
    };
    side.waitingNote = [] { return WaitingNote(); };
    return side;
}

void SendAfterJobOrSay(const char* program, std::FILE* err) {
    if (const auto line = SendAfterJob(program)) {
        std::fprintf(err, "warning: %s\n", line->c_str());
    }
}

}  // namespace record::shared

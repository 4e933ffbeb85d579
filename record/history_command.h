#pragma once
// `history`, the same command in both command lines: the program's rows, newest first.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "record/history_output.h"
#include "record/service_record.h"

namespace record {

struct HistoryCommand {
    std::string program;          // whose rows: the dialog's name, which takes its CLI's too
    bool offersExpiring = false;  // the certificate loader's --expiring DAYS
    // The program's own answer to a wrong command line (its one line and hint); returns the exit.
    std::function<int(const std::string& problem)> usageError;
};

// The company's shared record, when the program has one (record/shared/): `--shared` lists its
// rows instead of the file's, and `waitingNote` says below the listing what waits to be sent.
struct HistorySharedSide {
    std::function<int(const RowFilter& filter, std::optional<long> expiringDays,
                      HistoryFormat format, std::ostream& out, std::ostream& err)>
        history;
    std::function<std::optional<std::string>()> waitingNote;
};

// `args` are the words after "history". 0 listed (or nothing matched), 1 the database cannot be
// read, or what `usageError` returned.
int RunHistory(const HistoryCommand& command, const std::vector<std::string>& args,
               std::ostream& out, std::ostream& err, const HistorySharedSide* shared = nullptr);

}  // namespace record

#pragma once
// `history`, the same command in both command lines: the program's rows, newest first.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace record {

struct HistoryCommand {
    std::string program;          // whose rows: the dialog's name, which takes its CLI's too
    bool offersExpiring = false;  // the certificate loader's --expiring DAYS
    // The program's own answer to a wrong command line (its one line and hint); returns the exit.
    std::function<int(const std::string& problem)> usageError;
};

// The options as the command line gave them; checked here.
struct HistoryOptions {
    bool json = false;
    bool csv = false;
    std::optional<std::string> oib;
    std::optional<std::string> device;
    std::optional<std::string> since;     // a date, 2027-01-31 or 2027-01-31T08:00:00Z
    std::optional<std::string> expiring;  // a number of days
};

// 0 listed (or nothing matched), 1 the database cannot be read, or what `usageError` returned.
int RunHistory(const HistoryCommand& command, const HistoryOptions& options, std::ostream& out,
               std::ostream& err);

// `args` are the words after "history". 0 listed (or nothing matched), 1 the database cannot be
// read, or what `usageError` returned.
int RunHistory(const HistoryCommand& command, const std::vector<std::string>& args,
               std::ostream& out, std::ostream& err);

}  // namespace record

#pragma once
// `history`, the same command in both command lines: the program's rows, newest first.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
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

// What the command line asked for, whoever parsed it.
struct HistoryOptions {
    HistoryFormat format = HistoryFormat::Table;
    bool wide = false;  // --wide: every cell whole on a terminal too
    RowFilter filter;   // its program is set from HistoryCommand
    std::optional<long> expiringDays;
    std::optional<uint16_t> language;  // --language: the headers' and texts' language
    // The terminal's width; nothing in a pipe. Set by RunHistory's word form from COLUMNS or
    // the terminal.
    std::optional<int> terminalWidth;
};

// Takes one option's value ("--oib", "--device", "--since", "--expiring") into `options`. An
// empty result, or the problem for `usageError` in the current language.
std::string TakeHistoryValue(const HistoryCommand& command, std::string_view option,
                             const std::string& value, HistoryOptions& options);

// Parses the words after "history". An empty result, or the problem for `usageError`.
std::string ParseHistoryOptions(const HistoryCommand& command, const std::vector<std::string>& args,
                                HistoryOptions& options);

// Standard output's width when it is a terminal: COLUMNS when it holds one, else the
// terminal's, else 80; nothing when it is not a terminal.
std::optional<int> OutputTerminalWidth();

// 0 listed (or nothing matched), 1 the database cannot be read.
int RunHistory(const HistoryCommand& command, const HistoryOptions& options, std::ostream& out,
               std::ostream& err);

// `args` are the words after "history"; the width is standard output's. As above, or what
// `usageError` returned.
int RunHistory(const HistoryCommand& command, const std::vector<std::string>& args,
               std::ostream& out, std::ostream& err);

}  // namespace record

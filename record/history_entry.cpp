/*
 * Describes `history` for the command table and turns a parsed command line into HistoryOptions.
 * The option list drives what the table knows, while the `run` function reads the same names back
 * and passes values through TakeHistoryValue, so checks and messages match the word form. An
 * option added to the list has no effect until `run` reads it too.
 */
#include "record/history_entry.h"

#include <iostream>

namespace record {

shell::Command HistoryEntry(const HistoryCommand& command) {
    shell::Command entry;
    entry.name = "history";
    entry.summary = {u"the service record's rows of this program, newest first",
                     u"retci servisnog zapisa ovog programa, najnoviji prvi"};
    entry.example = {u"history --since 2027-01-01 --csv", u"history --since 2027-01-01 --csv"};
    entry.options = {
        {"--oib", {u"OIB", u"OIB"}, {u"only the rows of this OIB", u"samo retci ovog OIB-a"}},
        {"--device", {u"ID", u"ID"}, {u"only the rows of this device", u"samo retci ovog uređaja"}},
        {"--since",
         {u"DATE", u"DATUM"},
         {u"only the rows from then on (2027-01-31 or 2027-01-31T08:00:00Z)",
          u"samo retci od tada (2027-01-31 ili 2027-01-31T08:00:00Z)"}},
    };
    // TakeHistoryValue tests the same flag, so the list and the check agree on who has --expiring.
    if (command.offersExpiring) {
        entry.options.push_back(
            {"--expiring",
             {u"DAYS", u"DANA"},
             {u"per device the newest store whose client certificate ends within DAYS days",
              u"po uređaju najnovije spremanje čiji certifikat klijenta istječe za DANA dana"}});
    }
    entry.options.push_back({"--json-lines",
                             {},
                             {u"one JSON object a line instead of one document",
                              u"jedan JSON objekt po retku umjesto jednog dokumenta"}});
    entry.options.push_back(
        {"--wide",
         {},
         {u"every cell whole, also on a terminal", u"svaka ćelija cijela, i na terminalu"}});
    entry.outputs = shell::kJsonOutput | shell::kCsvOutput;
    entry.excludes = {{"--json-lines", "--json"}, {"--json-lines", "--csv"}};
    // Captures a copy of `command`, because the entry is returned and runs after the caller's
    // object may be gone.
    entry.run = [command](const shell::CommandLine& line) {
        HistoryOptions options;
        // The first match wins, in the order JSON, JSON lines, CSV; with none of them the rows
        // come as a table.
        options.format = line.Json()                ? HistoryFormat::Json
                         : line.Has("--json-lines") ? HistoryFormat::JsonLines
                         : line.Csv()               ? HistoryFormat::Csv
                                                    : HistoryFormat::Table;
        options.wide = line.Has("--wide");
        for (const std::string_view name : {"--oib", "--device", "--since", "--expiring"}) {
            if (const auto value = line.Value(name)) {
                if (std::string problem = TakeHistoryValue(command, name, *value, options);
                    !problem.empty()) {
                    // The first bad value ends the run with the program's own exit code, before
                    // the record is opened.
                    return command.usageError(problem);
                }
            }
        }
        // Measured when the command runs, not when the entry is built. The language option is left
        // unset here, so RunHistory keeps the current one.
        options.terminalWidth = OutputTerminalWidth();
        return RunHistory(command, options, std::cout, std::cerr);
    };
    return entry;
}

}  // namespace record

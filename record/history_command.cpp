/*
 * Runs `history` from its words or from ready options: it parses, opens the service record and
 * streams the matching rows to a HistoryPrinter. The word form of RunHistory parses, adds the
 * terminal width and hands over to the options form, which does the listing. Parsing reports
 * through its result, where an empty string means success and anything else is the problem to
 * show. The language is applied before the layout and the rows, since titles and texts depend on
 * it.
 */
#include "record/history_command.h"

#include <charconv>
#include <cstdlib>
#include <ctime>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "record/record_place.h"
#include "record/record_queries.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace record {

namespace {

// Takes the whole text or nothing: "30d", "+30" and " 30" are refused, as is a number too big for
// long. `value` may already be overwritten when the range check fails, so use it only after true.
bool ParseNumber(const std::string& text, long low, long high, long& value) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && stop == end && value >= low && value <= high;
}

constexpr shell::MessagePair kUnknownOption = {
    u"history: unknown option or missing value: ",
    u"history: nepoznata opcija ili nedostaje vrijednost: "};
constexpr shell::MessagePair kSinceTakesDate = {
    u"history: --since takes a date, 2027-01-31 or 2027-01-31T08:00:00Z",
    u"history: --since prima datum, 2027-01-31 ili 2027-01-31T08:00:00Z"};
constexpr shell::MessagePair kExpiringTakesDays = {u"history: --expiring takes a number of days",
                                                   u"history: --expiring prima broj dana"};
constexpr shell::MessagePair kLanguageTakes = {u"history: --language takes en or hr",
                                               u"history: --language prima en ili hr"};

std::string Text(const shell::MessagePair& text) {
    return shell::WideToMbyte(shell::PickText(text));
}

}  // namespace

// Changes `options` only once the value has passed its check. The OIB and device go into the
// filter as typed, and --expiring counts as unknown for a program that does not offer it.
std::string TakeHistoryValue(const HistoryCommand& command, std::string_view option,
                             const std::string& value, HistoryOptions& options) {
    RowFilter& f = options.filter;
    if (option == "--oib") {
        f.oib = value;
    } else if (option == "--device") {
        f.device = value;
    } else if (option == "--since") {
        if (!ParseUtc(value)) {
            return Text(kSinceTakesDate);
        }
        // ParseUtc only checks the date here; the filter keeps the text as typed.
        f.since = value;
    } else if (option == "--expiring" && command.offersExpiring) {
        long days = 0;
        // Both ends count: 0 and 36500 are accepted, 36501 is refused.
        if (!ParseNumber(value, 0, 36500, days)) {
            return Text(kExpiringTakesDays);
        }
        options.expiringDays = days;
    } else {
        return Text(kUnknownOption) + std::string(option);
    }
    return {};
}

// Reads from left to right, so a later word overrides an earlier one: "--json --csv" gives CSV. It
// stops at the first problem, and options already read stay set.
std::string ParseHistoryOptions(const HistoryCommand& command, const std::vector<std::string>& args,
                                HistoryOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--json") {
            options.format = HistoryFormat::Json;
        } else if (a == "--json-lines") {
            options.format = HistoryFormat::JsonLines;
        } else if (a == "--csv") {
            options.format = HistoryFormat::Csv;
        } else if (a == "--wide") {
            options.wide = true;
        } else if (a == "--language" || a == "--lang" || a.rfind("--language=", 0) == 0 ||
                   a.rfind("--lang=", 0) == 0) {
            const auto equals = a.find('=');
            if (equals == std::string::npos && !hasValue) {
                return Text(kLanguageTakes);
            }
            // Both spellings end here: "--language=hr" is cut after the '=', while "--language hr"
            // takes the next word and moves `i` past it, so that word is not read as an option.
            const std::string value =
                equals != std::string::npos ? a.substr(equals + 1) : args[++i];
            if (value != "en" && value != "hr") {
                return Text(kLanguageTakes);
            }
            // Only noted here; RunHistory makes it the current language, so problems found while
            // parsing are still worded in the previous one.
            options.language = value == "hr" ? shell::kLanguageCroatian : shell::kLanguageEnglish;
        } else if ((a == "--oib" || a == "--device" || a == "--since" ||
                    (a == "--expiring" && command.offersExpiring)) &&
                   hasValue) {
            // `a` stays bound to the option's word although `i` moves on to the value. An option
            // that is last on the line has no value and drops to the final branch, which is why
            // that message also speaks of a missing value.
            if (std::string problem = TakeHistoryValue(command, a, args[++i], options);
                !problem.empty()) {
                return problem;
            }
        } else {
            return Text(kUnknownOption) + a;
        }
    }
    return {};
}

std::optional<int> OutputTerminalWidth() {
#ifdef _WIN32
    if (!_isatty(1)) {
        return std::nullopt;
    }
#else
    // Asked before COLUMNS, so a COLUMNS set in the environment cannot make a pipe count as a
    // terminal.
    if (!::isatty(1)) {
        return std::nullopt;
    }
#endif
    long columns = 0;
    if (const char* text = std::getenv("COLUMNS");
        text != nullptr && ParseNumber(text, 1, 100000, columns)) {
        return static_cast<int>(columns);
    }
#ifndef _WIN32
    winsize size{};
    // A terminal that does not know its size may report 0 columns; that falls through to 80.
    if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
#endif
    return 80;
}

int RunHistory(const HistoryCommand& command, const HistoryOptions& options, std::ostream& out,
               std::ostream& err) {
    // The language is global and stays changed after the listing.
    if (options.language) {
        g_wLanguage = *options.language;
    }
    RowQuery query;
    query.filter = options.filter;
    // Overwrites whatever program the filter held, so a command lists only its own program's rows.
    query.filter.program = command.program;
    query.expiringDays = options.expiringDays;
    query.now = std::time(nullptr);
    const bool expiring = options.expiringDays.has_value();
    const auto unreadable = [&err](const Failure& failure) {
        err << "history: the service record cannot be read: " << failure.reason << "\n";
        return 1;
    };
    Failure failure;
    auto db = ServiceRecord::Open(DatabaseFile(), false, failure);
    if (failure) {
        return unreadable(failure);
    }
    // `db` can be empty without a failure; the listing then simply has no rows, and End still
    // completes the output.
    if (db && !db->Warning().empty()) {
        err << "history: warning: " << db->Warning() << "\n";
    }
    std::vector<int64_t> lengths;
    // The widths cost an extra query, so they are measured only for a table on a terminal. They
    // must be known before the first row, because rows are printed as they are read.
    if (db && options.format == HistoryFormat::Table && options.terminalWidth) {
        std::vector<const char*> expressions;
        for (const HistoryColumn& c : HistoryColumns()) {
            expressions.push_back(c.lengthSql);
        }
        if ((failure = db->MaxLengths(query, expressions, lengths))) {
            return unreadable(failure);
        }
    }
    HistoryPrinter printer(out, options.format,
                           LayOut(options.terminalWidth, options.wide, expiring, lengths),
                           expiring);
    if (db) {
        failure = db->EachRow(query, [&printer](const ListedRow& row) {
            printer.Row(row);
            return true;
        });
        if (failure) {
            // Rows may already be out. Flushing puts them ahead of the error text, and End is
            // skipped, so a JSON document stays unclosed and the exit code 1 marks the listing as
            // incomplete.
            out.flush();
            return unreadable(failure);
        }
    }
    printer.End();
    return 0;
}

int RunHistory(const HistoryCommand& command, const std::vector<std::string>& args,
               std::ostream& out, std::ostream& err) {
    HistoryOptions options;
    if (const std::string problem = ParseHistoryOptions(command, args, options); !problem.empty()) {
        // `usageError` must be set, since calling an empty std::function throws.
        return command.usageError(problem);
    }
    options.terminalWidth = OutputTerminalWidth();
    return RunHistory(command, options, out, err);
}

}  // namespace record

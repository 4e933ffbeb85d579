#include "record/history_command.h"

#include <charconv>
#include <ctime>

#include "record/history_output.h"
#include "record/record_place.h"
#include "record/record_queries.h"
#include "record/service_record.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace record {

namespace {

bool ParseDays(const std::string& text, long& days) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, days);
    return !text.empty() && ec == std::errc() && stop == end && days >= 0 && days <= 36500;
}

constexpr shell::MessagePair kUnknownOption = {
    u"history: unknown option or missing value: ",
    u"history: nepoznata opcija ili nedostaje vrijednost: "};
constexpr shell::MessagePair kSinceTakesDate = {
    u"history: --since takes a date, 2027-01-31 or 2027-01-31T08:00:00Z",
    u"history: --since prima datum, 2027-01-31 ili 2027-01-31T08:00:00Z"};
constexpr shell::MessagePair kExpiringTakesDays = {u"history: --expiring takes a number of days",
                                                   u"history: --expiring prima broj dana"};

std::string Text(const shell::MessagePair& text) {
    return shell::WideToMbyte(shell::PickText(text));
}

}  // namespace

int RunHistory(const HistoryCommand& command, const std::vector<std::string>& args,
               std::ostream& out, std::ostream& err) {
    HistoryOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--json" || a == "--csv") {
            (a == "--json" ? options.json : options.csv) = true;
        } else if ((a == "--oib" || a == "--device" || a == "--since" ||
                    (a == "--expiring" && command.offersExpiring)) &&
                   hasValue) {
            (a == "--oib"      ? options.oib
             : a == "--device" ? options.device
             : a == "--since"  ? options.since
                               : options.expiring) = args[++i];
        } else {
            return command.usageError(Text(kUnknownOption) + a);
        }
    }
    return RunHistory(command, options, out, err);
}

int RunHistory(const HistoryCommand& command, const HistoryOptions& options, std::ostream& out,
               std::ostream& err) {
    RowFilter filter;
    filter.program = command.program;
    const HistoryFormat format = options.json  ? HistoryFormat::Json
                                 : options.csv ? HistoryFormat::Csv
                                               : HistoryFormat::Table;
    if (options.since && !ParseUtc(*options.since)) {
        return command.usageError(Text(kSinceTakesDate));
    }
    filter.oib = options.oib.value_or("");
    filter.device = options.device.value_or("");
    filter.since = options.since.value_or("");
    std::optional<long> expiring;
    if (options.expiring) {
        long days = 0;
        if (!command.offersExpiring) {
            return command.usageError(Text(kUnknownOption) + "--expiring");
        }
        if (!ParseDays(*options.expiring, days)) {
            return command.usageError(Text(kExpiringTakesDays));
        }
        expiring = days;
    }
    Failure failure;
    std::vector<ServiceRow> rows;
    auto db = ServiceRecord::Open(DatabaseFile(), false, failure);
    if (failure) {
        err << "history: the service record cannot be read: " << failure.reason << "\n";
        return 1;
    }
    if (db) {
        rows = db->Rows(filter, failure);
        if (failure) {
            err << "history: the service record cannot be read: " << failure.reason << "\n";
            return 1;
        }
    }
    std::vector<long> days;
    if (expiring) {
        std::vector<ServiceRow> soon;
        for (auto& e : Expiring(rows, *expiring, std::time(nullptr))) {
            soon.push_back(std::move(e.row));
            days.push_back(e.daysLeft);
        }
        rows = std::move(soon);
    }
    PrintHistory(out, rows, days, format);
    return 0;
}

}  // namespace record

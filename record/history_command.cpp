#include "record/history_command.h"

#include <charconv>
#include <ctime>

#include "record/history_output.h"
#include "record/record_place.h"
#include "record/record_queries.h"
#include "record/service_record.h"

namespace record {

namespace {

bool ParseDays(const std::string& text, long& days) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, days);
    return !text.empty() && ec == std::errc() && stop == end && days >= 0 && days <= 36500;
}

}  // namespace

int RunHistory(const HistoryCommand& command, const std::vector<std::string>& args,
               std::ostream& out, std::ostream& err, const HistorySharedSide* shared) {
    RowFilter filter;
    filter.program = command.program;
    HistoryFormat format = HistoryFormat::Table;
    std::optional<long> expiring;
    bool askShared = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--json") {
            format = HistoryFormat::Json;
        } else if (a == "--csv") {
            format = HistoryFormat::Csv;
        } else if (a == "--shared" && shared != nullptr) {
            askShared = true;
        } else if ((a == "--oib" || a == "--device" || a == "--since") && hasValue) {
            const std::string& value = args[++i];
            if (a == "--since" && !ParseUtc(value)) {
                return command.usageError(
                    "history: --since takes a date, 2027-01-31 or 2027-01-31T08:00:00Z");
            }
            (a == "--oib" ? filter.oib : a == "--device" ? filter.device : filter.since) = value;
        } else if (a == "--expiring" && command.offersExpiring && hasValue) {
            long days = 0;
            if (!ParseDays(args[++i], days)) {
                return command.usageError("history: --expiring takes a number of days");
            }
            expiring = days;
        } else {
            return command.usageError("history: unknown option or missing value: " + a);
        }
    }
    if (askShared) {
        return shared->history(filter, expiring, format, out, err);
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
    if (shared != nullptr && shared->waitingNote) {
        if (const auto note = shared->waitingNote()) {
            err << *note << "\n";
        }
    }
    return 0;
}

}  // namespace record

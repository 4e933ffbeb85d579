/*
 * Parses the record's times, counts days between them and compares a device's check records with
 * its last store. CompareWithRecord uses ParseUtc and DaysLeft for the stored certificate's end.
 */
#include "record/record_queries.h"

#include <cstdio>

namespace record {

std::optional<std::time_t> ParseUtc(const std::string& text) {
    std::tm t{};
    int consumed = 0;
    if (text.size() == 10 &&
        std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &consumed) ==
            3 &&
        consumed == 10) {
    } else if (text.size() == 20 &&
               std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &t.tm_year, &t.tm_mon,
                           &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec, &consumed) == 6 &&
               consumed == 20) {
    } else {
        // sscanf can return its full count before the closing Z is matched; `consumed` proves that
        // the whole text fitted the pattern.
        return std::nullopt;
    }
    if (t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 ||
        t.tm_min > 59 || t.tm_sec > 60) {
        return std::nullopt;
    }
    // tm counts years from 1900 and months from 0.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
#ifdef _WIN32
    return _mkgmtime(&t);
#else
    return timegm(&t);
#endif
}

long DaysLeft(std::time_t end, std::time_t now) {
    // 90000 seconds give 1 and -90000 give -1, but 3600 and -3600 both give 0, so 0 alone does not
    // tell whether the end has passed.
    return static_cast<long>((end - now) / 86400);
}

Comparison CompareWithRecord(const std::optional<ServiceRow>& lastStore, const CheckRecords& device,
                             std::time_t now) {
    Comparison c;
    // The state stays NoStoreRecorded.
    if (!lastStore) {
        return c;
    }
    c.storedAt = lastStore->time;
    c.clientSubject = lastStore->client.subject;
    // An end date that does not parse leaves daysLeft empty; the slots are still compared.
    if (const auto end = ParseUtc(lastStore->client.notAfter)) {
        c.daysLeft = DaysLeft(*end, now);
    }
    const std::pair<const std::string*, const std::string*> slots[] = {
        {&device.client, &lastStore->checkClient},
        {&device.key, &lastStore->checkKey},
        {&device.root, &lastStore->checkRoot},
    };
    // Same order as `slots`; the loop pairs them by index.
    const char* names[] = {"client", "key", "root"};
    for (std::size_t i = 0; i < 3; ++i) {
        if (*slots[i].first != *slots[i].second) {
            c.differingSlots.push_back(names[i]);
        }
    }
    c.state =
        c.differingSlots.empty() ? DeviceAgainstRecord::Matches : DeviceAgainstRecord::Differs;
    return c;
}

}  // namespace record

#pragma once
// The questions a service company asks of the record: which devices carry a certificate that
// ends soon, and whether a device still holds what was last stored into it.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "record/service_row.h"

namespace record {

// Seconds since the epoch of an ISO 8601 UTC time ("2027-01-02T10:56:29Z" or "2027-01-02");
// nothing for any other text.
std::optional<std::time_t> ParseUtc(const std::string& text);

// Whole days from `now` to `end`, negative once ended (truncated towards zero, as the
// certificate details count them).
long DaysLeft(std::time_t end, std::time_t now);

struct CheckRecords {
    std::string client;
    std::string key;
    std::string root;
};

enum class DeviceAgainstRecord { Matches, Differs, NoStoreRecorded };

struct Comparison {
    DeviceAgainstRecord state = DeviceAgainstRecord::NoStoreRecorded;
    std::vector<std::string> differingSlots;  // "client", "key", "root"
    std::string storedAt;                     // the store's time
    std::string clientSubject;
    std::optional<long> daysLeft;  // of the stored client certificate
};

// The device's three check records against the newest successful store of that device.
Comparison CompareWithRecord(const std::optional<ServiceRow>& lastStore, const CheckRecords& device,
                             std::time_t now);

}  // namespace record

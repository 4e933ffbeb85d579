/*
 * Tests the functions that work on rows and dates alone, and the query for expiring certificates
 * against a real database. Times are measured from one fixed moment passed in by the tests, so the
 * expected day counts do not depend on the clock.
 */
#include "record/record_queries.h"

#include <gtest/gtest.h>

#include "record/service_record.h"
#include "record_fixture.h"

namespace {

using record::DeviceAgainstRecord;

// Noon, so that the tests also meet ends which are not a whole number of days away.
const std::time_t kNow = *record::ParseUtc("2027-01-02T12:00:00Z");

TEST(RecordQueriesTest, ParseUtcTakesDatesAndTimesAndNothingElse) {
    // A bare date means its midnight in UTC.
    EXPECT_EQ(record::ParseUtc("2027-01-02"), *record::ParseUtc("2027-01-02T00:00:00Z"));
    // From midnight on the 1st to noon on the 2nd: 24 + 12 hours.
    EXPECT_EQ(*record::ParseUtc("2027-01-02T12:00:00Z") - *record::ParseUtc("2027-01-01"),
              36 * 3600);
    // The whole text has to fit: a month 13, a time without its Z, one-digit months and days, and
    // text after the Z are all turned down.
    for (const char* bad : {"", "2027-13-01", "2027-01-02T12:00:00", "yesterday", "2027-1-2",
                            "2027-01-02T12:00:00Z trailing"}) {
        EXPECT_FALSE(record::ParseUtc(bad)) << bad;
    }
}

class RecordExpiringTest : public RecordFolder {};

// The record's own query: one SQL statement picks, per device, the newest successful store.
TEST_F(RecordExpiringTest, ExpiringTakesTheNewestSuccessfulStorePerDevice) {
    const std::vector<record::ServiceRow> rows = {
        StoreRow("2026-12-30T00:00:00Z", "A", "2027-01-12T12:00:00Z"),            // 10 days
        StoreRow("2026-12-29T00:00:00Z", "B", "2031-01-01T00:00:00Z"),            // years
        StoreRow("2026-12-28T00:00:00Z", "B", "2027-01-05T00:00:00Z"),            // older store
        StoreRow("2026-12-27T00:00:00Z", "C", "2026-12-01T00:00:00Z"),            // ended
        StoreRow("2026-12-26T00:00:00Z", "D", "2027-01-03T00:00:00Z", "failed"),  // not stored
        StoreRow("2026-12-25T00:00:00Z", "E", "2027-02-01T13:00:00Z"),            // 30 days, 1 h
    };
    record::Failure failure;
    auto db = record::ServiceRecord::Open(File(), true, failure);
    ASSERT_TRUE(db) << failure.reason;
    ASSERT_FALSE(db->AddAll(rows));
    // Returns serial and days left in the order the query gives them. The -99999 takes the place
    // of a missing day count, so that it cannot pass for an expected one.
    const auto expiring = [&](long days) {
        record::RowQuery query;
        query.expiringDays = days;
        query.now = kNow;
        std::vector<std::pair<std::string, long>> found;
        EXPECT_FALSE(db->EachRow(query, [&](const record::ListedRow& r) {
            found.emplace_back(r.row.deviceSerial, r.daysLeft.value_or(-99999));
            // True asks for the next row.
            return true;
        }));
        return found;
    };
    const auto soon = expiring(30);
    // A, C and E. B is out because its newest store ends in 2031, though an older one ends within
    // the window, and D because its store failed. The order is that of the stores, newest first,
    // not of the days left.
    ASSERT_EQ(soon.size(), 3u);
    EXPECT_EQ(soon[0], (std::pair<std::string, long>{"A", 10}));
    EXPECT_EQ(soon[1].first, "C");
    EXPECT_LT(soon[1].second, 0);
    // "Within 30 days" holds a certificate that ends in 30 whole days.
    EXPECT_EQ(soon[2], (std::pair<std::string, long>{"E", 30}));
    // One day less drops E, which has 30 days and one hour.
    const auto fewer = expiring(29);
    ASSERT_EQ(fewer.size(), 2u);
    EXPECT_EQ(fewer[1].first, "C");
    // Nine days drop A with its ten. C ended before kNow, so it stays however short the window is.
    ASSERT_EQ(expiring(9).size(), 1u);  // only the one that has ended
}

TEST(RecordQueriesTest, CompareNamesTheSlotsThatDiffer) {
    const auto stored = StoreRow("2026-12-30T08:00:00Z", "A", "2027-01-12T12:00:00Z");
    struct Case {
        record::CheckRecords device;
        DeviceAgainstRecord state;
        std::vector<std::string> slots;
    };
    // What the device holds, as client, key and root, against c-A, k-A and r-A in the row. An
    // empty record on the device counts as differing, and the slots are named in the order client,
    // key.
    const Case cases[] = {
        {{"c-A", "k-A", "r-A"}, DeviceAgainstRecord::Matches, {}},
        {{"c-A", "other", "r-A"}, DeviceAgainstRecord::Differs, {"key"}},
        {{"", "", "r-A"}, DeviceAgainstRecord::Differs, {"client", "key"}},
    };
    for (const Case& c : cases) {
        const auto result = record::CompareWithRecord(stored, c.device, kNow);
        EXPECT_EQ(result.state, c.state);
        EXPECT_EQ(result.differingSlots, c.slots);
        EXPECT_EQ(result.storedAt, "2026-12-30T08:00:00Z");
        EXPECT_EQ(result.clientSubject, "CN=Shop A");
        // From noon on the 2nd to noon on the 12th is exactly ten days.
        EXPECT_EQ(result.daysLeft, 10);
    }
    // Without a stored row there is nothing to compare with, whatever the device holds.
    EXPECT_EQ(record::CompareWithRecord(std::nullopt, {"c-A", "k-A", "r-A"}, kNow).state,
              DeviceAgainstRecord::NoStoreRecorded);
}

}  // namespace

#include <gtest/gtest.h>

#include "quillmount/device/device_link.h"
#include "quillmount/store/loader_logic.h"
#include "quillmount/store/service_record_rows.h"
#include "record/service_row.h"

namespace {

// Only a store whose read-back proved the device's records keeps them in its row: a failed or
// stopped store's row must never read as a verified one, whatever digests it knew.
TEST(StoreRowTest, OnlyAProvedStoreKeepsTheCheckRecords) {
    const quillmount::DeviceLink link;
    const struct {
        const char* name;
        bool ok;
        bool interrupted;
        bool loadClosed;
        bool partialLoad;
        const char* outcome;
        bool keepsRecords;
    } cases[] = {
        {"verified", true, false, true, false, record::kOutcomeOk, true},
        {"failed", false, false, true, false, record::kOutcomeFailed, false},
        {"stopped before the load", false, true, false, false, record::kOutcomeInterrupted, false},
        {"stopped after the close", false, true, true, false, record::kOutcomeUnverified, false},
        {"stopped inside the load", false, true, false, true, record::kOutcomePartial, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quillmount::SaveResult result;
        result.ok = c.ok;
        result.oib = "77777777778";
        result.clientMd5 = std::string(32, 'A');
        result.keyMd5 = std::string(32, 'B');
        result.rootMd5 = std::string(32, 'C');
        result.loadClosed = c.loadClosed;
        result.partialLoad = c.partialLoad;
        const record::ServiceRow row =
            quillmount::StoreRow(result, link, quillmount::kProgramCli, c.interrupted);
        EXPECT_EQ(row.outcome, c.outcome);
        EXPECT_EQ(row.client.md5, result.clientMd5);  // what was meant to go in, either way
        if (c.keepsRecords) {
            EXPECT_EQ(row.checkClient, "77777777778," + result.clientMd5);
            EXPECT_EQ(row.checkKey, "77777777778," + result.keyMd5);
            EXPECT_EQ(row.checkRoot, "77777777778," + result.rootMd5);
        } else {
            EXPECT_EQ(row.checkClient, "");
            EXPECT_EQ(row.checkKey, "");
            EXPECT_EQ(row.checkRoot, "");
        }
    }
}

}  // namespace

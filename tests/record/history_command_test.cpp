#include "record/history_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "record/service_record.h"
#include "record_fixture.h"

namespace {

class HistoryCommandTest : public RecordFolder {
  protected:
    int Run(std::vector<std::string> args, bool loader = true) {
        out.str("");
        err.str("");
        usage.clear();
        const auto usageError = [this](const std::string& problem) {
            usage = problem;
            return 2;
        };
        return record::RunHistory({loader ? "quillmount" : "meshwarden", loader, usageError}, args,
                                  out, err);
    }
    void Fill() {
        record::Failure failure;
        auto db = record::ServiceRecord::Open(File(), true, failure);
        ASSERT_TRUE(db);
        const std::time_t now = std::time(nullptr);
        char soon[32];
        const std::time_t tenDays = now + 10 * 86400 + 3600;
        std::tm t{};
        gmtime_r(&tenDays, &t);
        std::strftime(soon, sizeof(soon), "%Y-%m-%dT%H:%M:%SZ", &t);
        db->Add(StoreRow("2026-01-01T00:00:00Z", "FAR", "2099-01-01T00:00:00Z"));
        db->Add(StoreRow("2026-02-01T00:00:00Z", "SOON", soon));
        record::ServiceRow wifi;
        wifi.time = "2026-03-01T00:00:00Z";
        wifi.program = "meshwarden-cli";
        wifi.operation = record::kOperationWifiSave;
        wifi.outcome = record::kOutcomeOk;
        wifi.ssid = "Kavana, \"Most\"";
        db->Add(wifi);
    }
    std::ostringstream out;
    std::ostringstream err;
    std::string usage;  // the problem handed to the program's usage error
};

TEST_F(HistoryCommandTest, ListsTheProgramsRowsNewestFirstInEachFormat) {
    Fill();
    ASSERT_EQ(Run({"--json"}), 0);
    const auto j = nlohmann::json::parse(out.str());
    ASSERT_EQ(j["rows"].size(), 2u);
    EXPECT_EQ(j["rows"][0]["device"]["serial"], "SOON");
    EXPECT_EQ(j["rows"][1]["device"]["serial"], "FAR");

    ASSERT_EQ(Run({"--csv"}, false), 0);
    std::istringstream lines(out.str());
    std::string header, row, extra;
    std::getline(lines, header);
    std::getline(lines, row);
    EXPECT_FALSE(std::getline(lines, extra));
    EXPECT_EQ(header.rfind("id,time,program,", 0), 0u) << header;
    EXPECT_NE(row.find(",\"Kavana, \"\"Most\"\"\","), std::string::npos) << row;

    ASSERT_EQ(Run({"--device", "FAR"}), 0);
    EXPECT_NE(out.str().find("FAR"), std::string::npos);
    EXPECT_EQ(out.str().find("SOON"), std::string::npos);
}

// SSIDs come from the air: a cell a spreadsheet would run as a formula is kept as text.
TEST_F(HistoryCommandTest, CsvCellsThatLookLikeFormulasStayText) {
    const struct {
        const char* ssid;
        const char* cell;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+Guest", "'+Guest"},
        {"-Guest", "'-Guest"},
        {"@home", "'@home"},
        {"\tTab", "'\tTab"},
        {"Kavana=Most", "Kavana=Most"},
    };
    record::Failure failure;
    auto db = record::ServiceRecord::Open(File(), true, failure);
    ASSERT_TRUE(db);
    int day = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ssid);
        record::ServiceRow wifi;
        wifi.time = "2026-03-0" + std::to_string(++day) + "T00:00:00Z";  // each the newest
        wifi.program = "meshwarden-cli";
        wifi.operation = record::kOperationWifiSave;
        wifi.outcome = record::kOutcomeOk;
        wifi.ssid = c.ssid;
        db->Add(wifi);
        ASSERT_EQ(Run({"--csv"}, false), 0);
        std::istringstream lines(out.str());
        std::string header, newest;
        std::getline(lines, header);
        std::getline(lines, newest);
        EXPECT_NE(newest.find("," + std::string(c.cell) + ","), std::string::npos) << newest;
    }
}

TEST_F(HistoryCommandTest, ExpiringFindsTheStoreThatEndsInTenDays) {
    Fill();
    ASSERT_EQ(Run({"--expiring", "30", "--json"}), 0);
    const auto j = nlohmann::json::parse(out.str());
    ASSERT_EQ(j["rows"].size(), 1u);
    EXPECT_EQ(j["rows"][0]["device"]["serial"], "SOON");
    EXPECT_EQ(j["rows"][0]["days_left"], 10);
    ASSERT_EQ(Run({"--expiring", "5", "--json"}), 0);
    EXPECT_TRUE(nlohmann::json::parse(out.str())["rows"].empty());
}

TEST_F(HistoryCommandTest, ExitStatusSaysWhetherTheRecordCouldBeRead) {
    EXPECT_EQ(Run({}), 0);  // nothing recorded yet
    Fill();
    EXPECT_EQ(Run({"--oib", "00000000000"}), 0);
    struct Usage {
        std::vector<std::string> args;
        bool loader;
    };
    const Usage wrong[] = {
        {{"--since", "last week"}, true},
        {{"--expiring", "-3"}, true},
        {{"--expiring", "30"}, false},  // the WiFi side has no certificates
        {{"--oib"}, true},
        {{"--bogus"}, true},
    };
    for (const Usage& u : wrong) {
        EXPECT_EQ(Run(u.args, u.loader), 2) << u.args[0];
        EXPECT_EQ(usage.rfind("history: ", 0), 0u) << u.args[0] << ": " << usage;
    }
    std::filesystem::resize_file(File(), 0);
    std::ofstream(File(), std::ios::trunc) << std::string(4096, 'x');
    EXPECT_EQ(Run({}), 1);
    EXPECT_NE(err.str().find("cannot be read"), std::string::npos);
}

}  // namespace

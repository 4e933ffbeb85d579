// The service record end to end: quillmount-cli and meshwarden-cli against emulators over
// USB/IP, each run as a technician runs it, with the record in a folder of the test's own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "devsim/device/device.h"
#include "devsim/knobs.h"
#include "devsim/usb/usbip_server.h"
#include "tests/quillmount/made_certificates.h"
#include "tests/support/child_process.h"
#include "tests/support/named_emulator.h"

namespace {

using test_support::ChildRun;

std::string Fixture(const std::string& relative) {
    return std::string(QUILLMOUNT_FIXTURES) + "/" + relative;
}

// A file that cannot be opened reads as an empty string rather than failing, so a caller that
// looks for text to be absent must first prove that something was read.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Emulator = test_support::NamedEmulator;

// Each test gets two running emulators and an empty home folder of its own, so row counts start
// from zero. The programs run as child processes and learn their device from KOBRI_USB in each
// run's environment, which lets one test talk to both devices, even at the same moment.
class ServiceRecordE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array, and
        // m_home may be taken from it only after the call.
        char pattern[] = "/tmp/service-record-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_home = pattern;
        for (Emulator* e : {&shop3, &shop4}) {
            ASSERT_TRUE(e->server->Start());
        }
    }
    void TearDown() override {
        for (Emulator* e : {&shop3, &shop4}) {
            e->server->Stop();
        }
        // With an error code passed in, remove_all reports a failed clean-up there instead of
        // throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }
    // Must agree with the XDG_DATA_HOME that Run sets, since the tests reach into this path
    // directly to read the record, block it or check that it is absent.
    std::filesystem::path Database() const {
        return m_home / "data" / "Talvorin" / "service-record.db";
    }
    // Runs one program against the test's own folders. The variables that could steer it are
    // dropped from the inherited environment first, so a developer's own record or passphrase
    // cannot leak in; what the test needs is then added. With a null device no KOBRI_USB is given,
    // which suits runs that read the record or, like openssl, need no device.
    ChildRun Run(const char* program, const std::vector<std::string>& args, const Emulator* device,
                 std::vector<std::string> added = {}) const {
        test_support::ChildOptions options;
        options.args = args;
        options.dropped = {"KOBRI_USB",        "XDG_DATA_HOME=",       "XDG_CONFIG_HOME=",
                           "TALVORIN_RECORD=", "QUILLMOUNT_PASSWORD=", "MESHWARDEN_PASSPHRASE="};
        options.added = std::move(added);
        options.added.push_back("XDG_DATA_HOME=" + (m_home / "data").string());
        options.added.push_back("XDG_CONFIG_HOME=" + (m_home / "config").string());
        if (device != nullptr) {
            options.added.push_back("KOBRI_USB=" + device->Url());
        }
        options.newSession = true;
        return test_support::RunChild(program, options);
    }
    // The password travels in the environment and the two flags answer the questions in advance,
    // so the run needs nobody at the keyboard. No URL is given: test mode supplies the one that
    // the first test finds in the row.
    ChildRun Store(const Emulator& device, const std::string& client = "client/check-no-oib.p12",
                   const std::string& oib = "12345678903") const {
        return Run(QUILLMOUNT_CLI,
                   {"store", "--oib", oib, "--client", Fixture(client), "--root",
                    Fixture("root/root.pem"), "--mode", "test", "--yes", "--ignore-warnings"},
                   &device, {"QUILLMOUNT_PASSWORD=Secret-2024"});
    }
    // Expects exit code 0, so it does not suit runs meant to fail; those call Run. Parsing is told
    // not to throw: output without a brace gives a null value and malformed text a discarded one,
    // so the caller's own checks fail with the output shown above them.
    nlohmann::json Json(const char* program, std::vector<std::string> args,
                        const Emulator* device = nullptr) const {
        args.push_back("--json");
        test_support::ChildOptions options;
        const ChildRun run = Run(program, args, device);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // Standard error (a warning) may come first; the document starts at the first brace.
        const auto brace = run.output.find('{');
        return brace == std::string::npos
                   ? nlohmann::json()
                   : nlohmann::json::parse(run.output.substr(brace), nullptr, false);
    }

    // The name given here is what the record reports as the device's serial, and the tests tell
    // the two devices' rows apart by it.
    Emulator shop3{"SHOP3-REG"};
    Emulator shop4{"SHOP4-REG"};
    std::filesystem::path m_home;
};

TEST_F(ServiceRecordE2e, AStoreLeavesItsRowAndStatusTellsAMatchingDeviceFromAHalfLoadedOne) {
    const ChildRun fresh = Run(QUILLMOUNT_CLI, {"status"}, &shop3);
    EXPECT_NE(fresh.output.find("No store of this device is recorded."), std::string::npos)
        << fresh.output;

    const ChildRun stored = Store(shop3);
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
    // No device is passed: the history comes from the record alone.
    const auto history = Json(QUILLMOUNT_CLI, {"history"});
    ASSERT_EQ(history["rows"].size(), 1u) << history.dump(2);
    const auto& row = history["rows"][0];
    EXPECT_EQ(row["program"], "quillmount-cli");
    EXPECT_EQ(row["operation"], "store");
    EXPECT_EQ(row["outcome"], "ok");
    EXPECT_EQ(row["device"]["serial"], "SHOP3-REG");
    EXPECT_EQ(row["device"]["address"], shop3.Url());
    EXPECT_EQ(row["oib"], "12345678903");
    EXPECT_EQ(row["url"], "https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest");
    EXPECT_NE(row["client"]["subject"].get<std::string>().find("Tvrtka bez OIB-a"),
              std::string::npos);
    EXPECT_EQ(row["client"]["not_after"], "2099-12-31T23:59:59Z");
    // The check record is the OIB, a comma and the MD5 of the slot's text, so it must agree with
    // the md5 field of the same row.
    EXPECT_EQ(row["check_records"]["client"],
              "12345678903," + row["client"]["md5"].get<std::string>());
    EXPECT_FALSE(row["user"].get<std::string>().empty());

    const auto matching = Json(QUILLMOUNT_CLI, {"status"}, &shop3);
    EXPECT_EQ(matching["service_record"]["state"], "matches") << matching.dump(2);
    const ChildRun text = Run(QUILLMOUNT_CLI, {"status"}, &shop3);
    // The text is matched up to the first two digits of the year, so the test passes on whatever
    // day of this century it runs.
    EXPECT_NE(text.output.find("The device holds what was stored on 20"), std::string::npos)
        << text.output;

    // Half loaded: the client certificate went in, its key's second line was refused.
    ASSERT_EQ(devsim::ApplyKnob(shop3.device, shop3.server.get(), "refuseline 234 2"), "");
    // A different client file is needed here. Its certificate goes in whole and replaces the first
    // one, so the client slot no longer agrees with the successful store; the same file again
    // would have left that slot as it was.
    const ChildRun half = Store(shop3, "client/rsa-aes256.p12");
    EXPECT_EQ(half.exitCode, 1) << half.output;
    ASSERT_EQ(devsim::ApplyKnob(shop3.device, shop3.server.get(), "refuseline 234 0"), "");
    const auto differing = Json(QUILLMOUNT_CLI, {"status"}, &shop3);
    EXPECT_EQ(differing["service_record"]["state"], "differs") << differing.dump(2);
    const auto slots = differing["service_record"]["differing_slots"];
    EXPECT_NE(std::find(slots.begin(), slots.end(), "client"), slots.end()) << slots.dump();
    const ChildRun hr = Run(QUILLMOUNT_CLI, {"status", "--language", "hr"}, &shop3);
    EXPECT_NE(hr.output.find("spremite ponovno"), std::string::npos) << hr.output;

    // The failed store is recorded too, newest first; verify leaves a row of its own.
    const auto after = Json(QUILLMOUNT_CLI, {"history", "--device", "SHOP3-REG"});
    // Two rows for two stores: the five status runs in between leave none.
    ASSERT_EQ(after["rows"].size(), 2u);
    EXPECT_EQ(after["rows"][0]["outcome"], "partial");  // the key went in cut
    EXPECT_FALSE(after["rows"][0]["message"].get<std::string>().empty());
    const ChildRun verify = Run(QUILLMOUNT_CLI,
                                {"verify", "--client", Fixture("client/check-no-oib.p12"), "--root",
                                 Fixture("root/root.pem")},
                                &shop3, {"QUILLMOUNT_PASSWORD=Secret-2024"});
    EXPECT_EQ(verify.exitCode, 1) << verify.output;
    // What to do comes last, after the record's comparison line; the row keeps it too.
    std::vector<std::string> lines;
    // Splits the output into lines. The min turns a missing final newline into the end of the
    // text, and a closing newline adds no empty line: "a\nb\n" moves at through 0, 2 and 4 and
    // gives "a" and "b". So lines.back() is the last line with text the user sees, not an empty
    // one.
    for (std::size_t at = 0; at < verify.output.size();) {
        const std::size_t end = std::min(verify.output.find('\n', at), verify.output.size());
        lines.push_back(verify.output.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_GE(lines.size(), 2u) << verify.output;
    const std::string last = lines.back();
    EXPECT_EQ(last.rfind("The device differs from the files (client certificate", 0), 0u)
        << verify.output;
    // The ending is 15 characters long. The slots named between the two checked parts are left
    // open, apart from the client certificate, which must come first.
    EXPECT_EQ(last.substr(last.size() - 15), "): store again.") << verify.output;
    EXPECT_EQ(lines[lines.size() - 2].rfind("The device differs from what was stored on 20", 0), 0u)
        << verify.output;
    // Rows come newest first, so row 0 is the verify that has just run.
    const auto verifyRow = Json(QUILLMOUNT_CLI, {"history"})["rows"][0];
    EXPECT_EQ(verifyRow["operation"], "verify");
    EXPECT_EQ(verifyRow["message"], last);
}

// Both programs write their rows into the same folder, one handling a certificate password and a
// private key, the other a Wi-Fi passphrase. All of these are then searched for in the raw bytes
// on disk, not in what the history command chooses to print.
TEST_F(ServiceRecordE2e, TheDatabaseHoldsNoSecret) {
    ASSERT_EQ(Store(shop3).exitCode, 0);
    const ChildRun saved = Run(MESHWARDEN_CLI, {"save", "--ssid", "Kavana", "--auth", "WPA2PSK"},
                               &shop4, {"MESHWARDEN_PASSPHRASE=tajna-lozinka-77"});
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    // A line from the middle of the private key's text.
    const ChildRun key = Run("/usr/bin/openssl",
                             {"pkcs12", "-in", Fixture("client/check-no-oib.p12"), "-nocerts",
                              "-nodes", "-passin", "pass:Secret-2024"},
                             nullptr);
    ASSERT_EQ(key.exitCode, 0) << key.output;
    const auto begin = key.output.find("PRIVATE KEY-----\n");
    ASSERT_NE(begin, std::string::npos);
    // The marker is 17 characters with its newline, so this takes the first 64 characters of the
    // key's base64 body, one full PEM line. The first match is the BEGIN line, as END follows the
    // body.
    const std::string keyLine = key.output.substr(begin + 17, 64);
    ASSERT_EQ(keyLine.size(), 64u);

    std::string everything;
    // Reads whatever lies beside the database as well, so a secret left in a side file would also
    // be found.
    for (const auto& entry : std::filesystem::directory_iterator(Database().parent_path())) {
        everything += FileText(entry.path());
    }
    ASSERT_NE(everything.find("Kavana"), std::string::npos);  // the files were read
    // The header text and a line of the body are searched for separately, so a key stored without
    // its PEM header is still noticed.
    for (const std::string& secret : {std::string("Secret-2024"), std::string("tajna-lozinka-77"),
                                      std::string("PRIVATE KEY"), keyLine}) {
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
    }
}

// The certificates are made during the test because the days left count from today; the committed
// client certificate runs until 2099 and could not stand for one about to end.
TEST_F(ServiceRecordE2e, ExpiringFindsTheStoreWhoseCertificateEndsInTenDays) {
    quillmount_test::MadeCertificates made;
    ASSERT_TRUE(made.Make());
    const auto storeMade = [&](const Emulator& device, const std::string& client) {
        return Run(QUILLMOUNT_CLI,
                   {"store", "--oib", "12345678903", "--client", made.Path(client + ".p12"),
                    "--root", made.Path("prod-ca.pem"), "--url",
                    "https://cis.porezna-uprava.hr:8449/FiskalizacijaService", "--yes",
                    "--ignore-warnings"},
                   &device, {std::string("QUILLMOUNT_PASSWORD=") + made.kPassword});
    };
    const ChildRun soon = storeMade(shop3, "soon-client");
    ASSERT_EQ(soon.exitCode, 0) << soon.output;
    EXPECT_NE(soon.output.find("The client certificate expires in 10 days"), std::string::npos)
        << soon.output;
    ASSERT_EQ(storeMade(shop4, "prod-client").exitCode, 0);

    // The limit is a number of days: 10 left falls within 30 and is listed, while the same store
    // is missing for a limit of 5 below. The second device's certificate ends later than either
    // limit.
    const auto expiring = Json(QUILLMOUNT_CLI, {"history", "--expiring", "30"});
    ASSERT_EQ(expiring["rows"].size(), 1u) << expiring.dump(2);
    EXPECT_EQ(expiring["rows"][0]["device"]["serial"], "SHOP3-REG");
    EXPECT_EQ(expiring["rows"][0]["days_left"], 10);
    EXPECT_TRUE(Json(QUILLMOUNT_CLI, {"history", "--expiring", "5"})["rows"].empty());
    const ChildRun table = Run(QUILLMOUNT_CLI, {"history", "--expiring", "30"}, nullptr);
    EXPECT_NE(table.output.find("SHOP3-REG"), std::string::npos) << table.output;
    EXPECT_EQ(table.output.find("SHOP4-REG"), std::string::npos) << table.output;
}

// Two separate processes write to one database at about the same time. Neither may lose its row or
// fail its store because the other holds the file.
TEST_F(ServiceRecordE2e, TwoStoresIntoTwoDevicesAtOnceBothLeaveTheirRows) {
    ChildRun first;
    ChildRun second;
    std::thread a([&] { first = Store(shop3); });
    std::thread b([&] { second = Store(shop4, "client/check-no-oib.p12", "98765432106"); });
    // Each thread fills its own result, and both must be joined before either result is read.
    a.join();
    b.join();
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(second.exitCode, 0) << second.output;
    const auto history = Json(QUILLMOUNT_CLI, {"history"});
    ASSERT_EQ(history["rows"].size(), 2u) << history.dump(2);
    std::vector<std::string> serials;
    for (const auto& row : history["rows"]) {
        EXPECT_EQ(row["outcome"], "ok");
        serials.push_back(row["device"]["serial"]);
    }
    // Which store finishes first is not fixed, so the serials are sorted before they are compared.
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"SHOP3-REG", "SHOP4-REG"}));
}

TEST_F(ServiceRecordE2e, WifiSaveAndTestLeaveTheirRowsInTheirProgramsHistory) {
    const std::vector<std::string> pass = {"MESHWARDEN_PASSPHRASE=tajna-lozinka-77"};
    ASSERT_EQ(Run(MESHWARDEN_CLI, {"save", "--ssid", "Kavana", "--auth", "WPA2PSK"}, &shop3, pass)
                  .exitCode,
              0);
    // The exit code is left unchecked on purpose of this case: what counts is that the test leaves
    // a row, seen below.
    Run(MESHWARDEN_CLI, {"test", "--ssid", "Nowhere", "--auth", "WPA2PSK"}, &shop3, pass);
    const auto history = Json(MESHWARDEN_CLI, {"history"});
    ASSERT_EQ(history["rows"].size(), 2u) << history.dump(2);
    EXPECT_EQ(history["rows"][0]["operation"], "wifi-test");
    EXPECT_EQ(history["rows"][0]["ssid"], "Nowhere");
    EXPECT_EQ(history["rows"][1]["operation"], "wifi-save");
    EXPECT_EQ(history["rows"][1]["outcome"], "ok");
    EXPECT_EQ(history["rows"][1]["auth"], "WPA2PSK");
    EXPECT_EQ(history["rows"][1]["device"]["serial"], "SHOP3-REG");
    EXPECT_FALSE(history["rows"][1]["version_before"].get<std::string>().empty());
    // Each program lists its own rows.
    EXPECT_TRUE(Json(QUILLMOUNT_CLI, {"history"})["rows"].empty());
    // The expiry filter belongs to certificates, so this program turns it down with exit code 2,
    // apart from the 1 that failed jobs give in the other tests.
    const ChildRun wrong = Run(MESHWARDEN_CLI, {"history", "--expiring", "3"}, nullptr);
    EXPECT_EQ(wrong.exitCode, 2) << wrong.output;
}

TEST_F(ServiceRecordE2e, ARecordThatCannotBeWrittenWarnsOnceAndTheJobStillSucceeds) {
    // A directory at the database's path cannot be opened as a file, which makes writing fail
    // whatever rights the test runs with.
    std::filesystem::create_directories(Database());  // a folder where the file belongs
    const ChildRun stored = Store(shop3);
    EXPECT_EQ(stored.exitCode, 0) << stored.output;
    const std::string warning = "warning: The service record was not written: ";
    const auto at = stored.output.find(warning);
    EXPECT_NE(at, std::string::npos) << stored.output;
    // The search restarts one character after the first hit, so a repeated warning would be found.
    EXPECT_EQ(stored.output.find(warning, at + 1), std::string::npos) << stored.output;
    // Storing can do without the record, but history has nothing else to show, so here the same
    // obstacle is an error.
    const ChildRun history = Run(QUILLMOUNT_CLI, {"history"}, nullptr);
    EXPECT_EQ(history.exitCode, 1) << history.output;
}

TEST_F(ServiceRecordE2e, OffKeepsNoRecord) {
    // Calls Run directly because Store has no parameter for the extra variable. Run drops an
    // inherited TALVORIN_RECORD but keeps the one added here.
    const ChildRun stored =
        Run(QUILLMOUNT_CLI,
            {"store", "--oib", "12345678903", "--client", Fixture("client/check-no-oib.p12"),
             "--root", Fixture("root/root.pem"), "--mode", "test", "--yes", "--ignore-warnings"},
            &shop3, {"QUILLMOUNT_PASSWORD=Secret-2024", "TALVORIN_RECORD=off"});
    EXPECT_EQ(stored.exitCode, 0) << stored.output;
    // Checks the folder, not just the database: with the record off, not even an empty directory
    // may be left behind.
    EXPECT_FALSE(std::filesystem::exists(Database().parent_path()));
}

}  // namespace

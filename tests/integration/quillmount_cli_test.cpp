// quillmount-cli as a child process against the emulator over USB/IP.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "devsim/device.h"
#include "devsim/knobs.h"
#include "devsim/usbip_server.h"
#include "tests/support/child_process.h"

namespace {

std::string Fixture(const std::string& relative) {
    return std::string(QUILLMOUNT_FIXTURES) + "/" + relative;
}

using CliRun = test_support::ChildRun;

class CliTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = std::make_unique<devsim::UsbipServer>(device, "127.0.0.1", 0);
        ASSERT_TRUE(server->Start());
    }
    static void TearDownTestSuite() {
        server->Stop();
        server.reset();
    }
    void SetUp() override { server->Attach(); }

    // The child gets no controlling terminal, so questions cannot reach a person.
    CliRun Cli(const std::vector<std::string>& args, std::optional<std::string> password,
               const std::string& input = "", bool stdoutOnly = false) {
        test_support::ChildOptions options;
        options.args = args;
        options.dropped = {"QUILLMOUNT_PASSWORD=", "KOBRI_USB"};
        if (password) {
            options.added.push_back("QUILLMOUNT_PASSWORD=" + *password);
        }
        options.added.push_back("KOBRI_USB=usbip://127.0.0.1:" + std::to_string(server->Port()) +
                                "/1-1");
        options.input = input;
        options.newSession = true;
        options.stdoutOnly = stdoutOnly;
        return test_support::RunChild(QUILLMOUNT_CLI, options);
    }

    // The client names no OIB, so every valid OIB stores without a certificate warning.
    std::vector<std::string> Store(const std::string& oib, bool yes = false,
                                   const std::string& client = "client/check-no-oib.p12") {
        std::vector<std::string> args{
            "store",  "--oib", oib, "--client", Fixture(client), "--root", Fixture("root/root.pem"),
            "--mode", "test"};
        if (yes) {
            args.push_back("--yes");
        }
        return args;
    }

    std::vector<uint8_t> CommandsSince(std::size_t before) {
        const auto all = device.Commands();
        return {all.begin() + std::ptrdiff_t(before), all.end()};
    }

    // Every run of exactly 32 upper-case hexadecimal digits, in order.
    static std::vector<std::string> Md5s(const std::string& text) {
        auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
        std::vector<std::string> found;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t end = i;
            while (end < text.size() && hex(text[end])) {
                ++end;
            }
            if (end - i == 32) {
                found.push_back(text.substr(i, 32));
            }
            i = end == i ? i + 1 : end;
        }
        return found;
    }

    static devsim::Device device;
    static std::unique_ptr<devsim::UsbipServer> server;
};

devsim::Device CliTest::device;
std::unique_ptr<devsim::UsbipServer> CliTest::server;

TEST_F(CliTest, StoreProvesWhatCheckPrintsAndAsksBeforeLoadingAgain) {
    const CliRun stored = Cli(Store("11111111119"), "Secret-2024");
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
    const CliRun check = Cli({"check", "--client", Fixture("client/check-no-oib.p12"), "--root",
                              Fixture("root/root.pem")},
                             "Secret-2024");
    ASSERT_EQ(check.exitCode, 0) << check.output;
    const auto checked = Md5s(check.output);  // certificate, key, root
    ASSERT_EQ(checked.size(), 3u);
    EXPECT_EQ(Md5s(stored.output), checked);
    EXPECT_EQ(devsim::Md5Hex(device.SlotText(devsim::kSlotClient)), checked[0]);
    EXPECT_EQ(devsim::Md5Hex(device.SlotText(devsim::kSlotKey)), checked[1]);
    EXPECT_EQ(devsim::Md5Hex(device.SlotText(devsim::kSlotRoot)), checked[2]);
    EXPECT_EQ(device.Url(), "https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest");

    // No terminal and no --yes: the question counts as Cancel and nothing is loaded.
    std::size_t before = device.Commands().size();
    const CliRun cancelled = Cli(Store("11111111119"), "Secret-2024");
    EXPECT_EQ(cancelled.exitCode, 1);
    EXPECT_NE(cancelled.output.find("The Client Certificate is already loaded."),
              std::string::npos);
    EXPECT_EQ(CommandsSince(before), (std::vector<uint8_t>{233, 235}));

    // --yes answers OK; the password may come on standard input.
    before = device.Commands().size();
    const CliRun again = Cli(Store("11111111119", true), std::nullopt, "Secret-2024\n");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    const auto commands = CommandsSince(before);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 236), 1);
}

TEST_F(CliTest, StatusShowsWhatTheDeviceHolds) {
    ASSERT_EQ(Cli(Store("22222222226", true), "Secret-2024").exitCode, 0);
    const CliRun status = Cli({"status", "--language", "hr"}, std::nullopt);
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("Uređaj povezan."), std::string::npos);
    EXPECT_NE(status.output.find("OIB:                22222222226"), std::string::npos);
    EXPECT_NE(status.output.find("FiskalizacijaServiceTest"), std::string::npos);
    EXPECT_EQ(Md5s(status.output).size(), 3u);
}

TEST_F(CliTest, FailuresExitOneWithTheLoadersMessage) {
    ASSERT_TRUE(devsim::ApplyKnob(device, server.get(), "refuseline 230 3").empty());
    const CliRun refused = Cli(Store("33333333335"), "Secret-2024");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("Load Certificate failed !"), std::string::npos);

    const CliRun badUrl = Cli({"store", "--oib", "1", "--client", Fixture("client/rsa-3des.p12"),
                               "--root", Fixture("root/root.pem"), "--url", "http://x"},
                              "Secret-2024");
    EXPECT_EQ(badUrl.exitCode, 1);
    EXPECT_NE(badUrl.output.find("Invalid URL detected !"), std::string::npos);
}

TEST_F(CliTest, NoDeviceFailsAfterTheWait) {
    server->Detach();
    const CliRun status = Cli({"status"}, std::nullopt);
    EXPECT_EQ(status.exitCode, 1);
    EXPECT_NE(status.output.find("Device not connected or busy !"), std::string::npos);
}

TEST_F(CliTest, WrongUsageExitsTwo) {
    const std::string client = Fixture("client/rsa-3des.p12");
    const std::string root = Fixture("root/root.pem");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"store", "--oib", "1", "--client", client, "--root", root},  // neither --url nor --mode
        {"store", "--oib", "1", "--client", client, "--root", root, "--mode", "test", "--url",
         "https://x"},
        {"store", "--oib", "1", "--client", client, "--root", root, "--mode", "staging"},
        {"store", "--oib", "12a", "--client", client, "--root", root, "--mode", "test"},
        // A password is never taken from the command line.
        {"store", "--oib", "1", "--client", client, "--root", root, "--mode", "test", "--password",
         "Secret-2024"},
        {"status", "--client", client},
        {"check"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(Cli(args, "Secret-2024").exitCode, 2) << testing::PrintToString(args);
    }
}

// store prints what the files are and asks before the first request; with no terminal the answer
// is no and the device is not asked anything.
TEST_F(CliTest, CertificateWarningsStopStoreWithoutATerminal) {
    const std::vector<std::string> expired =
        Store("44444444446", false, "client/check-expired.p12");
    for (const auto& [language, line, nothing] :
         {std::tuple<std::string, std::string, std::string>{
              "en",
              "warning: The client certificate is not valid today (valid from 2019-01-31 to "
              "2020-01-31).\nwarning: The client certificate names OIB 12345678903; the OIB "
              "field holds 44444444446.\n",
              "Store anyway ? n (no terminal; --ignore-warnings answers y)\nNothing was stored.\n"},
          {"hr",
           "upozorenje: Certifikat klijenta danas nije valjan (valjan od 31.01.2019. do "
           "31.01.2020.).\nupozorenje: Certifikat klijenta navodi OIB 12345678903, a polje OIB "
           "sadrži 44444444446.\n",
           "Ipak spremiti ? n (no terminal; --ignore-warnings answers y)\nNišta nije "
           "spremljeno.\n"}}) {
        std::vector<std::string> args = expired;
        args.insert(args.end(), {"--language", language, "--yes"});  // --yes is not the answer
        const std::size_t before = device.Commands().size();
        const CliRun run = Cli(args, "Secret-2024");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find("  OIB:          12345678903\n"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(nothing), std::string::npos) << run.output;
        EXPECT_TRUE(CommandsSince(before).empty());
    }
    std::vector<std::string> ignoring = expired;
    ignoring.push_back("--ignore-warnings");
    const CliRun stored = Cli(ignoring, "Secret-2024");
    EXPECT_EQ(stored.exitCode, 0) << stored.output;
    EXPECT_NE(stored.output.find("Verified in the device:"), std::string::npos);
}

// verify tells a device loaded with the files from one loaded with others, without storing.
TEST_F(CliTest, VerifyComparesTheDeviceWithTheFiles) {
    ASSERT_EQ(Cli(Store("98765432106", true), "Secret-2024").exitCode, 0);
    const std::vector<std::string> files{"--client", Fixture("client/check-no-oib.p12"), "--root",
                                         Fixture("root/root.pem")};
    auto verify = [&](std::vector<std::string> extra, bool json = false) {
        std::vector<std::string> args{"verify"};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return Cli(args, "Secret-2024", "", json);
    };
    const std::size_t before = device.Commands().size();
    const CliRun same = verify({"--oib", "98765432106"});
    EXPECT_EQ(same.exitCode, 0) << same.output;
    EXPECT_EQ(CommandsSince(before), (std::vector<uint8_t>{233, 235, 231}));  // nothing stored
    EXPECT_NE(same.output.find("Client certificate: matches\n  device: 98765432106,"),
              std::string::npos)
        << same.output;
    EXPECT_EQ(same.output.find("differs"), std::string::npos);

    const CliRun otherOib = verify({"--oib", "12345678903"});
    EXPECT_EQ(otherOib.exitCode, 1);
    EXPECT_NE(otherOib.output.find("Root certificate:   differs\n  device: 98765432106,"),
              std::string::npos)
        << otherOib.output;
    EXPECT_NE(otherOib.output.find("\n  files:  12345678903,"), std::string::npos);

    // Another root file: that slot differs, the client's still match; the OIB is not compared.
    const CliRun otherRoot =
        Cli({"verify", "--language", "hr", "--client", Fixture("client/check-no-oib.p12"), "--root",
             Fixture("root/check-ca.pem")},
            "Secret-2024");
    EXPECT_EQ(otherRoot.exitCode, 1);
    EXPECT_NE(otherRoot.output.find("Client key:         odgovara\n"), std::string::npos)
        << otherRoot.output;
    EXPECT_NE(otherRoot.output.find("Root certificate:   razlikuje se\n"), std::string::npos);

    const CliRun json = verify({"--oib", "98765432106", "--json"}, true);
    EXPECT_EQ(json.exitCode, 0);
    const nlohmann::json doc = nlohmann::json::parse(json.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.output;
    EXPECT_EQ(doc["connected"], true);
    EXPECT_EQ(doc["matches"], true);
    ASSERT_EQ(doc["slots"].size(), 3u);
    EXPECT_EQ(doc["slots"][2]["slot"], "root_certificate");
    EXPECT_EQ(doc["slots"][2]["command"], 231);
    EXPECT_EQ(doc["slots"][2]["device"]["oib"], "98765432106");
    EXPECT_EQ(doc["slots"][2]["device"]["md5"], doc["slots"][2]["expected"]["md5"]);
    EXPECT_EQ(doc["slots"][2]["device"]["md5"], devsim::Md5Hex(device.SlotText(devsim::kSlotRoot)));

    const CliRun unread = Cli({"verify", "--json", "--client", Fixture("client/check-no-oib.p12"),
                               "--root", Fixture("root/root.pem")},
                              "wrong", "", true);
    EXPECT_EQ(unread.exitCode, 1);
    EXPECT_EQ(nlohmann::json::parse(unread.output, nullptr, false)["error"],
              "Failed to parse the Client Certificate !")
        << unread.output;

    const CliRun status = Cli({"status", "--json"}, std::nullopt, "", true);
    EXPECT_EQ(status.exitCode, 0);
    const nlohmann::json held = nlohmann::json::parse(status.output, nullptr, false);
    ASSERT_FALSE(held.is_discarded()) << status.output;
    EXPECT_EQ(held["connected"], true);
    EXPECT_EQ(held["status"], "Device connected.");
    EXPECT_EQ(held["oib"], "98765432106");
    EXPECT_EQ(held["url"], "https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest");
    EXPECT_EQ(held["records"]["client_key"]["md5"],
              devsim::Md5Hex(device.SlotText(devsim::kSlotKey)));
}

}  // namespace

// Both command lines against talvorin-devsim --devices 3: the listing, the refusal to guess
// (nothing reaches any device, as the emulator's traffic log shows), and two stores at once into
// two registers, each recorded with its own device.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace {

using test_support::ChildOptions;
using test_support::ChildRun;
using test_support::StartedChild;
using Clock = std::chrono::steady_clock;

// Runs quillmount-cli and meshwarden-cli as child processes against one emulator process that
// serves three devices on one port. SetUp starts the emulator and takes the port from its first
// line, and Options hands that port to every program through KOBRI_USB. The tests judge a command
// by its exit code and output, and by the traffic log that ReadEmulator gathers in emulatorOut_.
// That string only grows after SetUp, so a search in it covers the whole test so far.
std::string Fixture(const std::string& relative) {
    return std::string(QUILLMOUNT_FIXTURES) + "/" + relative;
}

class SeveralDevicesCli : public testing::Test {
  protected:
    // A failed ASSERT here skips the test body, but gtest still calls TearDown, which therefore
    // has to cope with an emulator that never started.
    void SetUp() override {
        // The process id and the test's name keep tests that run side by side out of each other's
        // folders. Removing the folder first clears what an earlier process with the same id may
        // have left.
        home_ = std::filesystem::temp_directory_path() /
                ("several-devices-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        control_ = (home_ / "control").string();
        ChildOptions options;
        // Port 0 leaves the choice of a free port to the system, so the real number has to be read
        // back from the readiness line below.
        options.args = {"--port", "0", "--devices", "3", "--log", "--control", control_};
        emulator_ = test_support::StartChild(TALVORIN_DEVSIM, options);
        ASSERT_GT(emulator_.pid, 0);
        // Waits for the whole line: a read may end in the middle of the port number, and the cut
        // number would still parse.
        const std::string ready = ReadEmulator(
            [](const std::string& out) { return out.find('\n') != std::string::npos; });
        const std::string head = "talvorin-devsim: listening on 127.0.0.1:";
        ASSERT_EQ(ready.rfind(head, 0), 0u) << ready;
        // stoi stops at the first character that is not a digit, so the rest of the text does no
        // harm.
        port_ = std::stoi(ready.substr(head.size()));
        // Drops the readiness line but keeps anything read after it. From here on the string holds
        // traffic only, which lets a test compare the log with an empty string.
        emulatorOut_ = ready.substr(ready.find('\n') + 1);
    }
    void TearDown() override {
        // kill with 0 or a negative id would signal a whole group of processes, the test's own
        // among them.
        if (emulator_.pid > 0) {
            kill(emulator_.pid, SIGTERM);
            test_support::FinishChild(emulator_);
        }
        // Comes after the emulator has ended, because its control path lies in this folder.
        std::filesystem::remove_all(home_);
    }

    // What the emulator wrote so far (its readiness line and its traffic log), read until
    // `done` holds or 20 s passed.
    std::string ReadEmulator(const std::function<bool(const std::string&)>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        // The condition is tested before the first read, so text gathered by an earlier call can
        // satisfy it at once. A timeout is not reported: the caller gets what there is and must
        // check it.
        while (!done(emulatorOut_) && Clock::now() < deadline) {
            pollfd p{emulator_.output, POLLIN, 0};
            // The short wait brings the loop back to `done` even when the emulator is silent.
            // EmulatorLogNow needs that, since its condition looks at the clock and not at the
            // text.
            if (poll(&p, 1, 20) > 0) {
                char buffer[4096];
                const ssize_t got = read(emulator_.output, buffer, sizeof(buffer));
                // End of output or a read error: no more text will come, so waiting for the
                // deadline is pointless.
                if (got <= 0) {
                    break;
                }
                emulatorOut_.append(buffer, std::size_t(got));
            }
        }
        return emulatorOut_;
    }
    // Whatever the emulator logged within a moment.
    std::string EmulatorLogNow() {
        return ReadEmulator([start = Clock::now()](const std::string&) {
            return Clock::now() - start > std::chrono::milliseconds(300);
        });
    }

    ChildOptions Options(const std::vector<std::string>& args) const {
        ChildOptions options;
        options.args = args;
        options.dropped = {"QUILLMOUNT_PASSWORD=", "KOBRI_USB",
                           "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "MESHWARDEN_PASSPHRASE="};
        // KOBRI_USB names the server without a bus id, so the choice among the three devices is
        // left to --device. Both programs and all runs of one test share the config and data
        // folders, which is how one history can show two stores.
        options.added = {"KOBRI_USB=usbip://127.0.0.1:" + std::to_string(port_),
                         "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                         "XDG_DATA_HOME=" + (home_ / "data").string(),
                         "QUILLMOUNT_PASSWORD=Secret-2024", "MESHWARDEN_PASSPHRASE="};
        options.newSession = true;
        return options;
    }
    ChildRun Quillmount(const std::vector<std::string>& args) {
        return test_support::RunChild(QUILLMOUNT_CLI, Options(args));
    }
    ChildRun Meshwarden(const std::vector<std::string>& args) {
        return test_support::RunChild(MESHWARDEN_CLI, Options(args));
    }
    // `device` may be a serial or a bus id; the test of two stores uses one of each.
    std::vector<std::string> Store(const std::string& oib, const std::string& device) const {
        return {"store",
                "--oib",
                oib,
                "--client",
                Fixture("client/check-no-oib.p12"),
                "--root",
                Fixture("root/root.pem"),
                "--mode",
                "test",
                "--ignore-warnings",
                "--device",
                device};
    }
    std::string Place(int n) const {
        return "usbip://127.0.0.1:" + std::to_string(port_) + "/1-" + std::to_string(n);
    }
    // Runs the emulator program a second time as a client of the running one, which it finds by
    // the control path given in SetUp.
    void Knob(const std::string& knob) {
        ChildOptions options;
        options.args = {"control", control_, knob};
        const ChildRun run = test_support::RunChild(TALVORIN_DEVSIM, options);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    std::filesystem::path home_;
    std::string control_;
    StartedChild emulator_;
    std::string emulatorOut_;
    int port_ = 0;
};

TEST_F(SeveralDevicesCli, CommandsWithoutADeviceNamedAreRefusedAndNothingIsSent) {
    const std::string english =
        "3 devices are attached: name one with --device SERIAL (quillmount-cli devices lists "
        "them).";
    const std::vector<std::vector<std::string>> quillmountCommands = {
        {"status"},
        {"status", "--json"},
        {"verify", "--client", Fixture("client/check-no-oib.p12"), "--root",
         Fixture("root/root.pem")},
        {"store", "--oib", "11111111119", "--client", Fixture("client/check-no-oib.p12"), "--root",
         Fixture("root/root.pem"), "--mode", "test", "--ignore-warnings"},
    };
    // The output is compared whole, so a stray extra line fails too, and `status --json` must give
    // the same plain sentence as `status`.
    for (const auto& args : quillmountCommands) {
        const ChildRun run = Quillmount(args);
        EXPECT_EQ(run.exitCode, 2) << args[0];
        EXPECT_EQ(run.output, "quillmount-cli: " + english + "\n") << args[0];
    }
    const ChildRun croatian = Quillmount({"status", "--language", "hr"});
    EXPECT_EQ(croatian.exitCode, 2);
    EXPECT_EQ(croatian.output,
              "quillmount-cli: Priključena su 3 uređaja: navedite jedan s --device SERIJSKI_BROJ "
              "(quillmount-cli devices ih ispisuje).\n");
    for (const auto& args : std::vector<std::vector<std::string>>{{"status"},
                                                                  {"scan"},
                                                                  {"console", "ver"},
                                                                  {"save", "--ssid", "Gosti"},
                                                                  {"test", "--ssid", "Gosti"}}) {
        const ChildRun run = Meshwarden(args);
        EXPECT_EQ(run.exitCode, 2) << args[0];
        EXPECT_EQ(run.output,
                  "meshwarden-cli: 3 devices are attached: name one with --device SERIAL "
                  "(meshwarden-cli devices lists them).\n")
            << args[0];
    }
    // The traffic log names every frame a device took: none did.
    EXPECT_EQ(EmulatorLogNow(), "");
}

TEST_F(SeveralDevicesCli, DevicesListsEachAndTheOneAnotherProgramHolds) {
    const std::string lines = "DEVSIM0001  " + Place(1) + "\nDEVSIM0002  " + Place(2) +
                              "\nDEVSIM0003  " + Place(3) + "\n";
    const ChildRun listed = Quillmount({"devices"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.output, lines);
    EXPECT_EQ(Meshwarden({"devices"}).output, lines);
    const ChildRun json = Quillmount({"devices", "--json"});
    // With exceptions off, malformed text gives a discarded value that is not an object, so the
    // next line fails with the output shown instead of throwing.
    const auto document = nlohmann::json::parse(json.output, nullptr, false);
    ASSERT_TRUE(document.is_object()) << json.output;
    ASSERT_EQ(document["devices"].size(), 3u);
    EXPECT_EQ(document["devices"][1]["serial"], "DEVSIM0002");
    EXPECT_EQ(document["devices"][1]["place"], Place(2));
    EXPECT_EQ(document["devices"][1]["held"], false);

    // meshwarden-cli holds device 2 from its first request to its end; slow answers keep it there.
    Knob("2 latency 800");
    const StartedChild holder =
        test_support::StartChild(MESHWARDEN_CLI, Options({"status", "--device", "DEVSIM0002"}));
    // The first frame to device 2 in the log shows that the other program has it open. Listing
    // before that could still find the device free.
    ReadEmulator(
        [](const std::string& out) { return out.find("devsim 2: OUT") != std::string::npos; });
    const ChildRun whileHeld = Quillmount({"devices"});
    EXPECT_EQ(whileHeld.output, "DEVSIM0001  " + Place(1) + "\n(serial unknown)  " + Place(2) +
                                    "  in use by another program\nDEVSIM0003  " + Place(3) + "\n");
    // The holder's success shows that being listed meanwhile did not disturb it.
    const ChildRun held = test_support::FinishChild(holder);
    EXPECT_EQ(held.exitCode, 0) << held.output;
    // The log reaches back to the start of the test, so this covers the listings before and during
    // the hold.
    const std::string log = EmulatorLogNow();
    EXPECT_EQ(log.find("devsim 1:"), std::string::npos) << log;
    EXPECT_EQ(log.find("devsim 3:"), std::string::npos) << log;
}

TEST_F(SeveralDevicesCli, TwoStoresAtOnceEachIntoItsOwnDevice) {
    const StartedChild first =
        test_support::StartChild(QUILLMOUNT_CLI, Options(Store("11111111119", "DEVSIM0001")));
    // Started before the first is waited for, so the two runs can overlap. This one names its
    // device by bus id, yet its message below must give the serial.
    const StartedChild second =
        test_support::StartChild(QUILLMOUNT_CLI, Options(Store("22222222227", "1-2")));
    const ChildRun one = test_support::FinishChild(first);
    const ChildRun two = test_support::FinishChild(second);
    ASSERT_EQ(one.exitCode, 0) << one.output;
    ASSERT_EQ(two.exitCode, 0) << two.output;
    EXPECT_NE(one.output.find("Stored and verified in the device DEVSIM0001."), std::string::npos)
        << one.output;
    EXPECT_NE(two.output.find("Stored and verified in the device DEVSIM0002."), std::string::npos)
        << two.output;
    const auto verify = [&](const std::string& device, const std::string& oib) {
        return Quillmount({"verify", "--client", Fixture("client/check-no-oib.p12"), "--root",
                           Fixture("root/root.pem"), "--oib", oib, "--device", device})
            .exitCode;
    };
    EXPECT_EQ(verify("DEVSIM0001", "11111111119"), 0);
    EXPECT_EQ(verify("DEVSIM0002", "22222222227"), 0);
    // The right OIB in the wrong register must fail, and so must device 3, into which this test
    // stored nothing. Without these two, a verify that accepts anything would pass.
    EXPECT_NE(verify("DEVSIM0001", "22222222227"), 0);
    EXPECT_NE(verify("DEVSIM0003", "11111111119"), 0);

    ChildOptions history = Options({"history", "--json"});
    // Keeps other messages out of the text that is parsed as JSON.
    history.stdoutOnly = true;
    const ChildRun rows = test_support::RunChild(QUILLMOUNT_CLI, history);
    const auto document = nlohmann::json::parse(rows.output, nullptr, false);
    ASSERT_TRUE(document.is_object()) << rows.output;
    std::map<std::string, std::string> oibOfDevice;
    for (const auto& row : document["rows"]) {
        if (row["operation"] == "store" && row["outcome"] == "ok") {
            oibOfDevice[row["device"]["serial"].get<std::string>()] = row["oib"].get<std::string>();
        }
    }
    // Comparing the whole map also rules out a successful store recorded under a third serial.
    EXPECT_EQ(oibOfDevice, (std::map<std::string, std::string>{{"DEVSIM0001", "11111111119"},
                                                               {"DEVSIM0002", "22222222227"}}));
}

}  // namespace

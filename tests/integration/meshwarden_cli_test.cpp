// meshwarden-cli as a user runs it: its own process, the emulated device over USB/IP.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "devsim/device/device.h"
#include "devsim/knobs.h"
#include "devsim/module/scan_networks.h"
#include "devsim/usb/usbip_server.h"
#include "tests/support/child_process.h"

namespace {

// What one run left behind. The code stays at -1 when the pipe could not be opened or the shell
// did not exit normally, which matches none of the expected exit codes.
struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

class CliTest : public testing::Test {
  protected:
    void SetUp() override {
        // The callback can run while the test thread is reading the log, so both sides take the
        // mutex.
        m_device.SetTrafficLog([this](const std::string& line) {
            std::lock_guard lock(m_mu);
            m_log.push_back(line);
        });
        ASSERT_TRUE(m_server.Start());
    }
    // Stops serving before the members are destroyed, as the log callback uses them.
    void TearDown() override { m_server.Stop(); }

    // Runs the program with the arguments (already quoted for the shell) and `input` (a
    // printf format) on standard input.
    CliRun Cli(const std::string& args, const std::string& env = "",
               const std::string& input = "") {
        // ctest runs the cases as parallel processes: each needs a file of its own.
        const std::string errFile =
            testing::TempDir() + "meshwarden_cli_err." + std::to_string(getpid()) + ".txt";
        // The variables stand after the pipe sign, so they apply to the program and not to printf.
        // popen hands back standard output only, so standard error goes to a file. As `input` is a
        // format, a percent sign or a single quote in it would not arrive as written.
        const std::string command = "printf '" + input + "' | KOBRI_USB=usbip://127.0.0.1:" +
                                    std::to_string(m_server.Port()) + "/1-1 " + env + " " +
                                    MESHWARDEN_CLI + " " + args + " 2>" + errFile;
        CliRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return run;
        }
        char buffer[512];
        // A line longer than the buffer comes in several pieces, which are simply joined.
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            run.out += buffer;
        }
        // Waits for the whole pipeline, whose status is that of its last command, the program.
        // Only then is the error file complete.
        const int status = pclose(pipe);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(errFile);
        std::stringstream text;
        text << err.rdbuf();
        run.err = text.str();
        std::remove(errFile.c_str());
        return run;
    }
    // Counts log lines that contain the text, not occurrences: a line holding it twice adds one.
    int CountInLog(const std::string& text) {
        std::lock_guard lock(m_mu);
        int n = 0;
        for (const std::string& line : m_log) {
            n += line.find(text) != std::string::npos;
        }
        return n;
    }

    // Starts the program, waits until `waitFor` is in the traffic log `count` times, runs `then`
    // and collects the program's output and exit code.
    test_support::ChildRun CliWhen(const std::vector<std::string>& args, const std::string& waitFor,
                                   int count, const std::function<void(pid_t)>& then) {
        test_support::ChildOptions options;
        options.args = args;
        options.added = {"KOBRI_USB=usbip://127.0.0.1:" + std::to_string(m_server.Port()) + "/1-1",
                         "MESHWARDEN_PASSPHRASE="};
        options.newSession = true;
        const test_support::StartedChild child = test_support::StartChild(MESHWARDEN_CLI, options);
        EXPECT_GT(child.pid, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (CountInLog(waitFor) < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(CountInLog(waitFor), count) << waitFor;
        then(child.pid);
        return test_support::FinishChild(child);
    }
    void ClearLog() {
        std::lock_guard lock(m_mu);
        m_log.clear();
    }

    devsim::Device m_device;
    // Port 0 lets the system choose a free port, so parallel test processes do not collide. The
    // command line takes the real one from Port(). The server refers to the device, which
    // therefore has to be declared first.
    devsim::UsbipServer m_server{m_device, "127.0.0.1", 0};
    std::mutex m_mu;
    std::vector<std::string> m_log;
};

// The sequence that closes the pass-through, spelled as the traffic log prints bytes. Finding it
// shows that the program itself ended the mode.
constexpr const char* kQuitHex = "51 55 49 54 54 54";

TEST_F(CliTest, ConsoleVersionPrintsTheReplyAndClosesTheDirectMode) {
    const CliRun run = Cli("console ver");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "wifly-EZX Ver: 4.41 Build: r1057, Jan 17 2014 10:23:54 on RN-171\n<4.41>\n");
    EXPECT_EQ(CountInLog(kQuitHex), 1);
    EXPECT_FALSE(m_device.DirectModeOpen());
}

TEST_F(CliTest, StatusShowsConnectionVersionAndType) {
    m_device.ModuleKnob("type RN-XV");
    const CliRun run = Cli("status");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "Device connected.\nVersion: <4.41>\nType: RN-XV\n");
    m_device.ModuleKnob("type RN-131");
    EXPECT_EQ(Cli("--lang hr status").out, "Uređaj povezan.\nInačica: <4.41>\nVrsta: nepoznata\n");
    EXPECT_EQ(Cli("status --language=hr").out,
              "Uređaj povezan.\nInačica: <4.41>\nVrsta: nepoznata\n");
}

// --json: one document with the text output's facts under the keys meshwarden-cli(1) lists.
TEST_F(CliTest, JsonStatusAndScan) {
    m_device.ModuleKnob("type RN-XV");
    CliRun run = Cli("--language hr status --json");
    ASSERT_EQ(run.code, 0) << run.err;
    // Both sides are parsed, so spacing and the order of the keys do not matter.
    EXPECT_EQ(nlohmann::json::parse(run.out), nlohmann::json::parse(R"({"connection":
        "Uređaj povezan.", "connected": true, "version": "<4.41>", "type": "RN-XV",
        "error": null})"));

    // The module can print its scan in different layouts, and both must lead to the same networks.
    for (const char* format : {"table", "4x"}) {
        m_device.ModuleKnob(std::string("scanformat ") + format);
        run = Cli("scan --json");
        ASSERT_EQ(run.code, 0) << run.err;
        const nlohmann::json doc = nlohmann::json::parse(run.out);
        const std::vector<devsim::ScanNetwork> expected = devsim::DefaultNetworks();
        // Ends the test on a wrong count, so the loop below does not index past the networks that
        // were found.
        ASSERT_EQ(doc["networks"].size(), expected.size()) << run.out;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const nlohmann::json& n = doc["networks"][i];
            EXPECT_EQ(n["ssid"], expected[i].ssid) << format;
            EXPECT_EQ(n["channel"], expected[i].channel) << format;
            EXPECT_EQ(n["rssi"], expected[i].rssi) << format;
            EXPECT_EQ(n["security"], expected[i].security) << format;
            EXPECT_EQ(n["mac"], expected[i].mac) << format;
        }
        EXPECT_TRUE(doc["error"].is_null());
    }

    // A failed run still prints a complete document on standard output: the exit code is 1,
    // `error` holds the message, and `version` is null instead of missing.
    m_device.SetDiagnosticText("FAIL");
    run = Cli("status --json");
    EXPECT_EQ(run.code, 1);
    const nlohmann::json failed = nlohmann::json::parse(run.out);
    EXPECT_EQ(failed["connected"], true);
    EXPECT_EQ(failed["error"], "WiFi Module error detected !");
    EXPECT_TRUE(failed["version"].is_null());
}

// Names from the air reach the terminal escaped: a colour change stays text, an old access
// point's CP1250 name is listed as \xNN instead of an empty line, and JSON keeps its bytes.
TEST_F(CliTest, TextFromTheAirIsEscaped) {
    const std::string file =
        testing::TempDir() + "meshwarden_cli_networks." + std::to_string(getpid()) + ".txt";
    {
        std::ofstream networks(file, std::ios::binary);
        networks << "1 -50 WPA2PSK 00:11:22:33:44:55 Esc\x1B[31mRED\n"
                 << "6 -60 Open 00:11:22:33:44:66 Ka\xE8"
                 << "ana\n";
    }
    ASSERT_EQ(m_device.ModuleKnob("networks " + file), "");
    CliRun run = Cli("scan");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Esc\\x1B[31mRED 01 -50"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Ka\\xE8ana 06 -60"), std::string::npos) << run.out;

    run = Cli("scan --json");
    ASSERT_EQ(run.code, 0) << run.err;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    ASSERT_EQ(doc["networks"].size(), 2u) << run.out;
    EXPECT_EQ(doc["networks"][0]["ssid"], "Esc\\x1B[31mRED");
    EXPECT_EQ(doc["networks"][1]["ssid"], "Ka\\xE8ana");
    EXPECT_EQ(doc["networks"][1]["ssid_bytes"], "4b61e8616e61");
    EXPECT_EQ(doc["networks"][1]["channel"], 6);

    std::remove(file.c_str());
}

// Usage errors: one line, then where to look; every command names an unknown option.
TEST_F(CliTest, UsageErrorsSayWhatAndWhereToLook) {
    const struct {
        const char* args;
        const char* line;
    } cases[] = {
        {"scan --jsn", "meshwarden-cli: unknown option '--jsn'; did you mean '--json'?"},
        {"status --bogus", "meshwarden-cli: unknown option '--bogus'"},
        {"save --sid x", "meshwarden-cli: unknown option '--sid'; did you mean '--ssid'?"},
        {"update --ssid x --bogus 1", "meshwarden-cli: unknown option '--bogus'"},
        {"scna", "meshwarden-cli: unknown command 'scna'; did you mean 'scan'?"},
        {"status extra", "meshwarden-cli: status takes no argument 'extra'"},
        {"history --json --csv", "meshwarden-cli: --json and --csv exclude each other"},
        {"save --auth Open", "meshwarden-cli: save needs --ssid"},
        {"update --ssid x --ssid y", "meshwarden-cli: --ssid may be given only once"},
        {"update --ssid x --passphrase p",
         "meshwarden-cli: --passphrase: secrets are not taken from the command line; use "
         "MESHWARDEN_PASSPHRASE / MESHWARDEN_FTP_PASSWORD or --ftp-password-stdin"},
        {"save --ssid x --auth WAP2",
         "meshwarden-cli: --auth WAP2: not a security word scan prints (Open, WEP, WPAv1, "
         "WPA2PSK, MIXED)"},
        {"test --ssid x --test", "meshwarden-cli: unknown option '--test'"},
        {"update --ssid x",
         "meshwarden-cli: the passphrase must be UTF-8 of at most 64 characters"},
        {"history --expiring 3", "meshwarden-cli: unknown option '--expiring'"},
        {"console \"$(printf '\\377')\"", "meshwarden-cli: the text is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.args, "MESHWARDEN_PASSPHRASE=" + std::string(65, 'p'));
        EXPECT_EQ(run.code, 2) << c.args;
        EXPECT_EQ(run.err, std::string(c.line) + "\nTry 'meshwarden-cli --help'.\n") << c.args;
    }
    for (const char* args : {"--version", "-V"}) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.code, 0) << args;
        EXPECT_EQ(run.out, "meshwarden-cli 1.0.0\n") << args;
    }
    EXPECT_TRUE(m_device.Transfers().empty());
}

// save --test: both results from one direct mode, and a "$" warned about.
TEST_F(CliTest, SaveThenTestInOneDirectMode) {
    const auto time = [this](const std::string& args) {
        const auto start = std::chrono::steady_clock::now();
        const CliRun run = Cli(args, "MESHWARDEN_PASSPHRASE='tajna$1'");
        EXPECT_EQ(run.code, 0) << args << run.err;
        return std::make_pair(run, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
    };
    ClearLog();
    const auto [both, bothMs] = time("save --ssid Gosti --auth WPA2PSK --test");
    EXPECT_EQ(both.out, "WiFi configuration saved.\nWiFi connection test passed.\n");
    EXPECT_NE(both.err.find("warning: the module reads \"$\" as a blank"), std::string::npos)
        << both.err;
    EXPECT_EQ(CountInLog("pass-through open"), 1);
    EXPECT_EQ(m_device.ModuleSetting("saved wlan ssid"), "Gosti");
    const auto [saved, saveMs] = time("save --ssid Gosti --auth wpa2psk");
    const auto [tested, testMs] = time("test --ssid Gosti --auth WPA2PSK");
    std::printf("[ figure ] save --test %lld ms; save %lld ms + test %lld ms = %lld ms\n",
                static_cast<long long>(bothMs), static_cast<long long>(saveMs),
                static_cast<long long>(testMs), static_cast<long long>(saveMs + testMs));
    EXPECT_EQ(saved.out, "WiFi configuration saved.\n");
    EXPECT_EQ(tested.out, "WiFi connection test passed.\n");
}

// Wrong values are refused at once, before the device is touched, with exit 2.
TEST_F(CliTest, RefusedBeforeTheDevice) {
    const struct {
        std::string args;
        std::string errorPart;
    } cases[] = {
        {"test --ssid ''", "WiFi SSID is empty !"},
        // update takes --ssid as save and test do: trimmed, bounded, no control character.
        {"update --ssid ' \t'", "WiFi SSID is empty !"},
        {"update --ssid \"$(printf 'a\\001')\"", "Invalid character in the SSID or passphrase !"},
        {"update --ssid " + std::string(129, 's'), "at most 128 characters"},
        {"test --ssid ' \t' --language hr", "WiFi SSID je prazan !"},
        {"save --ssid ' '", "WiFi SSID is empty !"},
        {"update --ssid net --host 10.0.0.1:99999", "from 1 to 65535"},
        {"update --ssid net --host ftp.example.com", "WiFi Wrong FTP address !\n--host: an IPv4"},
        {"--lang hr update --ssid net --host 1.2.3",
         "WiFi Wrong FTP address !\n--host: IPv4 adresa"},
        {"update --ssid net --host 10.0.0.1.", "IPv4 address"},
        {"--language de status", "takes en or hr"},
        {"status --lang", "takes en or hr"},
        {"status --lang=de", "takes en or hr"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const CliRun run = Cli(c.args, "MESHWARDEN_PASSPHRASE=");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(run.code, 2) << c.args;
        EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << c.args << ": " << run.err;
        EXPECT_LT(elapsed, std::chrono::seconds(5)) << c.args;
    }
    EXPECT_TRUE(m_device.Transfers().empty());
}

TEST_F(CliTest, FailuresAndUsage) {
    m_device.SetDiagnosticText("FAIL");
    CliRun run = Cli("console ver");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("WiFi Module error detected !"), std::string::npos) << run.err;
    // A failure found before the command runs is reported on standard error only, so a script
    // reading standard output gets nothing.
    EXPECT_EQ(run.out, "");

    m_device.SetDiagnosticText("PASS");
    // Here the module did answer, so its error text goes to standard output like any other reply,
    // and only the exit code marks the failure.
    run = Cli("console frobnicate");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("ERR: ?-Cmd"), std::string::npos) << run.out;

    m_device.ModuleKnob("silent on");
    run = Cli("--lang hr console ver");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("Neuspjeh u otvaranju direktnog moda !"), std::string::npos);
    m_device.ModuleKnob("silent off");

    // Mistakes in the command line end with 2, while failures of the device or the module end with
    // 1. No command at all counts as a mistake, but asking for help does not.
    for (const char* args : {"", "console", "status extra", "frobnicate", "--lang de status"}) {
        EXPECT_EQ(Cli(args).code, 2) << args;
    }
    EXPECT_EQ(Cli("--help").code, 0);
}

TEST_F(CliTest, ScanSaveAndTest) {
    CliRun run = Cli("scan");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("  Kavana Kod Mosta 11 -61   MIXED"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 5);

    // The inner quotes are for the shell and keep the spaces inside one SSID and one passphrase.
    // Both values must reach the module's saved settings with the spaces intact.
    run = Cli("save --ssid 'Kavana Kod Mosta' --auth MIXED", "MESHWARDEN_PASSPHRASE='tajna 1'");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "WiFi configuration saved.\n");
    EXPECT_EQ(m_device.ModuleSetting("saved wlan ssid"), "Kavana Kod Mosta");
    EXPECT_EQ(m_device.ModuleSetting("saved wlan pass"), "tajna 1");

    // Without the variable the passphrase is read from standard input. The doubled backslash
    // leaves \n for printf, which turns it into the line end.
    run = Cli("save --ssid Skladiste --auth WEP --language hr", "", "abc\\n");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "WiFi konfiguracija spremljena.\n");
    // For WEP the module gets a key of 26 hex digits under a setting of its own, instead of the
    // passphrase as typed.
    EXPECT_EQ(m_device.ModuleSetting("saved wlan key"), "EFEFEEDAE197ED614B582E1490");

    run = Cli("test --ssid Skladiste --auth WEP", "", "abc\\n");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "WiFi connection test passed.\n");
    run = Cli("--language hr test --ssid Gosti", "MESHWARDEN_PASSPHRASE=");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "WiFi veza test uspješan.\n");
    // The connection test has the module itself send a ping, which shows in the log as a command
    // to it.
    EXPECT_GE(CountInLog("module < ping localhost 2"), 1);

    // From here on the module cannot join, so the test that has just passed for the same network
    // must now fail with exit 1 and a message on standard error.
    m_device.ModuleKnob("join fail");
    run = Cli("--lang hr test --ssid Gosti", "MESHWARDEN_PASSPHRASE=");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("WiFi veza test neuspješan !"), std::string::npos) << run.err;

    EXPECT_EQ(run.out, "");

    // Each of these must end as a usage error: a missing SSID, an option without its value, an
    // unknown option, a passphrase of 65 characters and an SSID of 129.
    const std::string longPhrase = "MESHWARDEN_PASSPHRASE=" + std::string(65, 'p');
    for (const auto& [args, env] : std::vector<std::pair<std::string, std::string>>{
             {"save", ""},
             {"save --auth WEP", ""},
             {"test --ssid", ""},
             {"save --ssid x --bogus y", ""},
             {"save --ssid x", longPhrase},
             {"save --ssid " + std::string(129, 's'), ""}}) {
        EXPECT_EQ(Cli(args, env).code, 2) << args;
    }
}

// A CR in a value would end its command early and run the rest as module commands of their own
// (here a "save" and new FTP settings); such values are refused before the device is touched.
TEST_F(CliTest, ControlCharactersAreRefusedBeforeTheDeviceIsTouched) {
    const std::string injectedPhrase =
        "MESHWARDEN_PASSPHRASE=\"$(printf 'secret\\rset ftp addr 6.6.6.6\\rsave')\"";
    const std::string injectedSsid = "--ssid \"$(printf 'Gosti\\rset ftp user evil')\"";
    const struct {
        std::string args;
        std::string env;
        const char* message;
    } cases[] = {
        {"save " + injectedSsid + " --auth Open", injectedPhrase,
         "Invalid character in the SSID or passphrase !"},
        {"--lang hr save --ssid Gosti", injectedPhrase, "Neispravan znak u SSID-u ili zaporci !"},
        {"test " + injectedSsid, "MESHWARDEN_PASSPHRASE=", "Invalid character in the SSID"},
        {"update --ssid Gosti --host 10.0.0.1", injectedPhrase, "Invalid character in the SSID"},
        // A C1 control in UTF-8 (CSI here) would drive the terminal that shows the name back.
        {"save --ssid \"$(printf 'Gosti\\302\\23331m')\" --auth Open",
         "MESHWARDEN_PASSPHRASE=", "Invalid character in the SSID"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.args, c.env);
        EXPECT_EQ(run.code, 2) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
    }
    EXPECT_EQ(CountInLog("OUT 0x03"), 0);
    EXPECT_EQ(CountInLog("module <"), 0);
    EXPECT_EQ(m_device.ModuleSetting("saved ftp addr"), "0.0.0.0");
}

// The "$" warning follows --language, for save (which goes on to store the network) and for
// update (stopped here by the passphrase's refused control character, before the device).
TEST_F(CliTest, DollarWarningInBothLanguages) {
    const std::string english =
        "meshwarden-cli: warning: the module reads \"$\" as a blank; a \"$\" in the SSID or "
        "passphrase reaches it as a blank\n";
    const std::string croatian =
        "meshwarden-cli: upozorenje: modul čita \"$\" kao razmak; \"$\" u SSID-u ili lozinci "
        "stiže do njega kao razmak\n";
    // The SSID's control character is refused before the passphrase is read; the passphrase's
    // only after it, with the warning first.
    const std::string dollarAndControl = "--ssid 'a$' --host 0.0.0.0";
    const std::string controlPassphrase = "MESHWARDEN_PASSPHRASE=\"$(printf 'p\\001')\"";
    const struct {
        std::string args;
        std::string env;
        int code;
        const std::string& warning;
    } cases[] = {
        {"update " + dollarAndControl, controlPassphrase, 2, english},
        {"--lang hr update " + dollarAndControl, controlPassphrase, 2, croatian},
        {"--lang hr save --ssid 'Gosti$1' --auth Open", "MESHWARDEN_PASSPHRASE=", 0, croatian},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.args, c.env);
        EXPECT_EQ(run.code, c.code) << c.args << ": " << run.err;
        EXPECT_EQ(run.err.find(c.warning), 0u) << c.args << ": " << run.err;
    }
    EXPECT_EQ(m_device.ModuleSetting("saved wlan ssid"), "Gosti 1");
}

// The last write of the run, "QUITTT", fails while the device keeps its direct mode: the run
// fails and says what is left, whatever the operation achieved before.
struct CloseCase {
    const char* name;
    std::vector<std::string> args;
    const char* last;  // the module's last command of the operation
    int count;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class CliCloseTest : public CliTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CliCloseTest, ACloseThatDidNotGoOutFailsTheRun) {
    const CloseCase& c = GetParam();
    ASSERT_EQ(m_device.ModuleKnob("delay 1000"), "");
    ASSERT_EQ(devsim::ApplyKnob(m_device, &m_server, "keeppass on"), "");
    // A record of its own: the run's row is read back below.
    const std::string data =
        testing::TempDir() + "close_record." + std::to_string(getpid()) + "." + c.name;
    std::filesystem::remove_all(data);
    ASSERT_EQ(setenv("XDG_DATA_HOME", data.c_str(), 1), 0);
    const test_support::ChildRun run = CliWhen(c.args, c.last, c.count, [this](pid_t) {
        ASSERT_EQ(devsim::ApplyKnob(m_device, &m_server, "failxfer 3 20"), "");
    });
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const bool croatian = c.args[0] == "--lang";
    EXPECT_NE(run.output.find(croatian ? "Greška u zatvaranju direktnog moda !"
                                       : "Failed to Close WiFi direct mode !"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(croatian ? "Uređaj je možda još u prolaznom načinu: pokrenite "
                                         "meshwarden-cli status."
                                       : "The device may still be in pass-through: run "
                                         "meshwarden-cli status."),
              std::string::npos)
        << run.output;
    for (const char* success :
         {"WiFi configuration saved.", "WiFi connection test passed.", "Firmware update done."}) {
        EXPECT_EQ(run.output.find(success), std::string::npos) << run.output;
    }
    EXPECT_TRUE(m_device.DirectModeOpen());
    // Whatever the operation achieved, a run that left direct mode open is no success in
    // the record either.
    const CliRun history = Cli("history --json", "XDG_DATA_HOME=" + data);
    std::filesystem::remove_all(data);
    ASSERT_EQ(history.code, 0) << history.err;
    const auto rows = nlohmann::json::parse(history.out)["rows"];
    ASSERT_FALSE(rows.empty()) << history.out;
    for (const auto& row : rows) {
        EXPECT_EQ(row["outcome"], "failed") << history.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, CliCloseTest,
    testing::Values(CloseCase{"save", {"save", "--ssid", "Gosti"}, "module < save", 1},
                    CloseCase{"test", {"test", "--ssid", "Gosti"}, "module < leave", 1},
                    CloseCase{
                        "update",
                        {"--lang", "hr", "update", "--ssid", "Gosti", "--host", "192.168.7.20"},
                        "module < join Gosti",
                        2}),
    [](const auto& info) { return std::string(info.param.name); });

// A module that goes silent once direct mode is open: the update ends on one of its early
// ways out, and that way out closes direct mode too.
TEST_F(CliTest, UpdateThatEndsEarlyClosesTheDirectMode) {
    ASSERT_EQ(m_device.ModuleKnob("silent on"), "");
    const CliRun run = Cli("update --ssid Gosti --host 192.168.7.20", "MESHWARDEN_PASSPHRASE=");
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_GE(CountInLog("pass-through open"), 1);
    EXPECT_GE(CountInLog(kQuitHex), 1);
    EXPECT_FALSE(m_device.DirectModeOpen());
}

// A device that answers every framed request with SYN: the driver's wait is cut short by the
// first signal, and a second signal ends the program at once.
TEST_F(CliTest, SignalEndsTheProgramWhileTheDeviceKeepsAnsweringSyn) {
    const struct {
        const char* name;
        std::vector<int> signals;  // 200 ms apart
        int exitCode;
    } cases[] = {
        {"one SIGTERM", {SIGTERM}, 143},
        {"SIGINT, then SIGTERM", {SIGINT, SIGTERM}, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(devsim::ApplyKnob(m_device, &m_server, "syn 60000"), "");
        ClearLog();
        std::chrono::steady_clock::time_point sent;
        const test_support::ChildRun run = CliWhen({"status"}, "OUT 0x03  10:", 1, [&](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // in the SYN wait
            sent = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < c.signals.size(); ++i) {
                if (i > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                kill(pid, c.signals[i]);
            }
        });
        const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - sent)
                                 .count());
        std::printf("[ figure ] meshwarden-cli status, %s: exit %d, %ld ms after the signal\n",
                    c.name, run.exitCode, ms);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_LT(ms, 4000);
        ASSERT_EQ(devsim::ApplyKnob(m_device, &m_server, "syn 0"), "");
    }
    EXPECT_FALSE(m_device.DirectModeOpen());
}

// Ctrl+C, SIGTERM or SIGHUP while the program talks to the module: it stops at its next read,
// closes the device's direct mode, and exits with 128 + the signal.
struct SignalCase {
    const char* name;
    std::vector<std::string> args;
    const char* knob;     // module knob before the run; empty for none
    const char* waitFor;  // the traffic log line after which the signal is sent
    // Also gives the expected exit code: 130 for SIGINT, 129 for SIGHUP and 143 for SIGTERM.
    int signo;
};

TEST_F(CliTest, SignalLeavesTheDirectModeClosed) {
    const SignalCase cases[] = {
        {"scan, Ctrl+C while opening", {"scan"}, "", "pass-through open", SIGINT},
        {"test, SIGHUP while opening",
         {"test", "--ssid", "Gosti"},
         "",
         "pass-through open",
         SIGHUP},
        {"update, SIGTERM while the module fetches the image",
         {"update", "--ssid", "Gosti", "--host", "192.168.7.20"},
         "ftpprogress 30000",
         "module < ftp update",
         SIGTERM},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_device.PortReset();
        if (*c.knob != '\0') {
            ASSERT_EQ(m_device.ModuleKnob(c.knob), "");
        }
        {
            std::lock_guard lock(m_mu);
            m_log.clear();
        }
        test_support::ChildOptions options;
        options.args = c.args;
        options.added = {"KOBRI_USB=usbip://127.0.0.1:" + std::to_string(m_server.Port()) + "/1-1",
                         "MESHWARDEN_PASSPHRASE="};
        options.newSession = true;
        const test_support::StartedChild child = test_support::StartChild(MESHWARDEN_CLI, options);
        ASSERT_GT(child.pid, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (CountInLog(c.waitFor) == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(CountInLog(c.waitFor), 0);
        ASSERT_TRUE(m_device.DirectModeOpen());
        const auto sent = std::chrono::steady_clock::now();
        kill(child.pid, c.signo);
        const test_support::ChildRun run = test_support::FinishChild(child);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - sent)
                            .count();
        std::printf("[ figure ] %s: exit %d, %lld ms after the signal\n", c.name, run.exitCode,
                    static_cast<long long>(ms));
        EXPECT_EQ(run.exitCode, 128 + c.signo) << run.output;
        EXPECT_LT(ms, 10000);  // the next read boundary, not the operation's end
        EXPECT_FALSE(m_device.DirectModeOpen());
        EXPECT_GE(CountInLog(kQuitHex), 1);
        m_device.ModuleKnob("ftpprogress 0");
    }
    // The next run finds the module as any fresh start does.
    const CliRun status = Cli("status");
    EXPECT_EQ(status.code, 0) << status.err;
}

// Every path that shows a module's reply, fed a real echo of a secret: the secret never reaches
// the screen (where the error is the dialog's own text) nor the service record, though the reply
// around it does.
struct EchoCase {
    const char* name;
    std::string args;
    std::string env;
    const char* knob;  // before the run
    int exitCode;
    std::string shown;  // what the output must still hold
    std::vector<std::string> secrets;
};

std::ostream& operator<<(std::ostream& out, const EchoCase& c) {
    return out << c.name;
}

const std::string kPhrase = "Tajna-Fraza-77";
const std::string kFtpPassword = "Ftp-Lozinka-99";
// Another than the module holds, so that the update sends it.
const std::string kNewFtpPassword = "Nova-Lozinka-55";

class CliEchoTest : public CliTest, public testing::WithParamInterface<EchoCase> {};

TEST_P(CliEchoTest, NoPathShowsASecretTheModuleEchoes) {
    const EchoCase& c = GetParam();
    // The real firmware echoes each command; its running configuration holds the FTP password
    // the listing shows.
    ASSERT_EQ(m_device.ModuleKnob("style real"), "");
    ASSERT_EQ(Cli("console 'set ftp pass " + kFtpPassword + "'").code, 0);
    if (c.knob != nullptr) {
        ASSERT_EQ(m_device.ModuleKnob(c.knob), "");
    }
    ClearLog();
    // A record of its own, so that only this run's rows are looked at.
    const std::string data =
        testing::TempDir() + "echo_record." + std::to_string(getpid()) + "." + c.name;
    std::filesystem::remove_all(data);
    const std::string record = "XDG_DATA_HOME=" + data + " ";
    const CliRun run = Cli(c.args, record + c.env);
    const std::string output = run.out + run.err;
    EXPECT_EQ(run.code, c.exitCode) << output;
    EXPECT_NE(output.find(c.shown), std::string::npos) << output;
    for (const std::string& secret : c.secrets) {
        EXPECT_EQ(output.find(secret), std::string::npos) << output;
        EXPECT_GT(CountInLog(secret.substr(0, 5)), 0) << "the module was given the secret";
    }
    const CliRun history = Cli("history --json", record);
    std::filesystem::remove_all(data);
    ASSERT_EQ(history.code, 0) << history.err;
    if (c.exitCode != 0) {
        // The failed run's row keeps the error the screen showed.
        EXPECT_NE(history.out.find("\"outcome\":\"failed\""), std::string::npos) << history.out;
    }
    for (const std::string& secret : c.secrets) {
        EXPECT_EQ(history.out.find(secret), std::string::npos) << history.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CliEchoTest,
    testing::Values(
        EchoCase{"ConsoleEcho",
                 "console 'set ftp pass " + kFtpPassword + "'",
                 "",
                 nullptr,
                 0,
                 "set ftp pass ****",
                 {kFtpPassword}},
        EchoCase{
            "ConsoleListing", "console 'get ftp'", "", nullptr, 0, "Pass=****", {kFtpPassword}},
        EchoCase{"TestFailure",
                 "test --ssid Gosti --auth WPA2PSK",
                 "MESHWARDEN_PASSPHRASE=" + kPhrase,
                 "join fail",
                 1,
                 "FAILED",
                 {kPhrase}},
        EchoCase{"UpdateFailure",
                 "update --ssid Gosti --host 10.0.0.1",
                 "MESHWARDEN_PASSPHRASE=" + kPhrase + " MESHWARDEN_FTP_PASSWORD=" + kFtpPassword,
                 "ftp fail",
                 1,
                 "FTP update failed !",
                 {kPhrase, kFtpPassword}},
        // A module that refuses the secret's command with an echo of it, value and all.
        EchoCase{"SaveRefusedWithEcho",
                 "save --ssid Gosti --auth WPA2PSK",
                 "MESHWARDEN_PASSPHRASE=" + kPhrase,
                 "refuse wlan pass",
                 1,
                 "ERR: set wlan pass ****",
                 {kPhrase}},
        EchoCase{"TestRefusedWithEcho",
                 "test --ssid Gosti --auth WPA2PSK",
                 "MESHWARDEN_PASSPHRASE=" + kPhrase,
                 "refuse wlan pass",
                 1,
                 "ERR: set wlan pass ****",
                 {kPhrase}},
        EchoCase{"UpdateRefusedWithEcho",
                 "update --ssid Gosti --host 10.0.0.1",
                 "MESHWARDEN_PASSPHRASE=" + kPhrase + " MESHWARDEN_FTP_PASSWORD=" + kNewFtpPassword,
                 "refuse ftp pass",
                 1,
                 "ERR: set ftp pass ****",
                 {kNewFtpPassword}}),
    [](const auto& info) { return std::string(info.param.name); });

// save --test joins only a network that was stored: a refused save ends the run with its one
// error, and nothing of the test follows.
TEST_F(CliTest, SaveAndTestStopsAtARefusedSave) {
    ASSERT_EQ(m_device.ModuleKnob("silent on"), "");
    const CliRun run =
        Cli("save --ssid Gosti --auth WPA2PSK --test", "MESHWARDEN_PASSPHRASE=tajna-2024");
    ASSERT_EQ(m_device.ModuleKnob("silent off"), "");
    EXPECT_EQ(run.code, 1) << run.err;
    std::size_t errors = 0;
    for (std::size_t at = run.err.find(" !"); at != std::string::npos;
         at = run.err.find(" !", at + 1)) {
        ++errors;
    }
    EXPECT_EQ(errors, 1u) << run.err;
    EXPECT_EQ(run.err.find("Testing"), std::string::npos) << run.err;
    EXPECT_EQ(CountInLog("module < join"), 0);
    EXPECT_EQ(run.out.find("WiFi connection test passed."), std::string::npos);
}

}  // namespace

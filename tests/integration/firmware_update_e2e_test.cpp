// The module's firmware update through libkobri.so and the emulated module over USB/IP, with the
// traffic log as the witness of what the module was sent.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "meshwarden/cli/update_command.h"
#include "meshwarden/device/direct_mode.h"
#include "meshwarden/update/firmware_update.h"
#include "record/record_place.h"
#include "record/service_record.h"
#include "shell/text/language.h"
#include "tests/integration/module_testbed_env.h"
#include "tests/support/open_kept.h"

namespace {

using meshwarden::FirmwareUpdate;
using meshwarden::FtpSettings;
using meshwarden::ModuleChannel;
using meshwarden::UpdateFields;
using module_test::ModuleTestbed;
using module_test::TestbedEnvironment;
using Clock = std::chrono::steady_clock;

// Every test shares one emulated module and resets it first. Run() performs the update and notes
// when each phase began; the tests then compare the message, the phases and the module's input
// with what they expect.
class FirmwareUpdateE2eTest : public testing::Test {
  protected:
    void SetUp() override {
        // bed() dereferences this pointer without a check of its own, so the test must stop here
        // if the environment did not set it.
        ASSERT_NE(TestbedEnvironment::testbed, nullptr);
        bed().Reset();
        for (const char* knob : {"ftpprogress 0", "reboot ok"}) {
            ASSERT_EQ(bed().Device().ModuleKnob(knob), "");
        }
        // What the user asks for. Address, user and directory differ from the module's values set
        // below, while file and time-out are equal; that difference decides which "set ftp"
        // commands are expected.
        fields.ssid = u"Kavana Kod Mosta";
        fields.phrase = u"tajna lozinka";
        fields.host = u"192.168.7.20:2121";
        fields.user = u"fwuser";
        fields.pass = u"fwpass";
        fields.file = u"wifly-EZX.img";
        fields.dir = u"firmware";
        fields.timeout = 5;
        // As the panel read it from the factory-fresh module.
        moduleFtp.strAddr = u"0.0.0.0";
        moduleFtp.strUser = u"roving";
        moduleFtp.strDir = u"public";
        moduleFtp.strFile = u"wifly-EZX.img";
        moduleFtp.nTimer = 5;
    }
    static ModuleTestbed& bed() { return *TestbedEnvironment::testbed; }
    void Knob(const char* knob) { ASSERT_EQ(bed().Device().ModuleKnob(knob), ""); }

    // The phase is recorded before the test's own hook is called, so a hook can change the
    // emulator exactly as a phase starts. `end` is taken after the return, failed or not, to close
    // the last phase.
    bool Run() {
        FirmwareUpdate update(channel, moduleFtp);
        update.onPhase = [this](int phase) {
            phaseStart[phase] = Clock::now();
            phases.push_back(phase);
            // Most tests set no hook, and calling an empty std::function throws.
            if (onPhase) {
                onPhase(phase);
            }
        };
        const bool ok = update.UpdateFirmware(fields, message, detail);
        end = Clock::now();
        return ok;
    }
    // If `toPhase` never began, the time runs to the end of the update, so a failing phase can be
    // measured too. `fromPhase` must have begun: the map would otherwise insert a zero time and
    // the result would be meaningless.
    double Seconds(int fromPhase, int toPhase) {
        const auto to = phaseStart.count(toPhase) ? phaseStart[toPhase] : end;
        return std::chrono::duration<double>(to - phaseStart[fromPhase]).count();
    }
    // The module's input from the first occurrence of `first` on.
    std::vector<std::string> InputFrom(const std::string& first) {
        // Leaves out the opening of direct mode that comes before the first setting. The text has
        // to equal a whole entry; if none does, the result is empty.
        const std::vector<std::string> input = bed().ModuleInput();
        const auto at = std::find(input.begin(), input.end(), first);
        return std::vector<std::string>(at, input.end());
    }

    ModuleChannel channel{bed().Link()};
    UpdateFields fields;
    FtpSettings moduleFtp;
    // Only a view, so it owns no text; `detail` is a string of its own because it carries what the
    // module answered.
    std::u16string_view message;
    std::u16string detail;
    std::vector<int> phases;
    std::map<int, Clock::time_point> phaseStart;
    Clock::time_point end;
    // Called at the start of each phase, after the time was noted. PhaseFailureE2eTest uses it to
    // disturb the module in the middle of a run.
    std::function<void(int)> onPhase;
};

TEST_F(FirmwareUpdateE2eTest, FullUpdateRunsFivePhasesInOrder) {
    ASSERT_TRUE(Run()) << std::string(message.begin(), message.end());
    EXPECT_TRUE(message.empty());
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 4, 5}));
    const std::vector<std::string> expected = {
        "set ip dhcp 1\\r", "set wlan ssid Kavana$Kod$Mosta\\r", "set wlan pass tajna$lozinka\\r",
        "join Kavana$Kod$Mosta\\r",
        // only what differs from the module's values: the file and the time-out do not
        "set ftp addr 192.168.7.20\\r", "set ftp remote 2121\\r", "set ftp user fwuser\\r",
        "set ftp pass fwpass\\r", "set ftp dir firmware\\r", "save\\r", "ftp update\\r",
        "reboot\\r",
        // reopened: the module lost its command mode in the restart
        "$$$", "\\r", "ver\\r", "set ip dhcp 1\\r", "set wlan join 1\\r",
        "set wlan ssid Kavana$Kod$Mosta\\r", "set wlan pass tajna$lozinka\\r", "save\\r",
        "join Kavana$Kod$Mosta\\r"};
    // The first command occurs twice in the list. InputFrom starts at its first occurrence, so
    // both halves of the update are compared.
    EXPECT_EQ(InputFrom("set ip dhcp 1\\r"), expected);
    // Direct mode is quit once, for the reopening after the restart. The second opening stays in
    // place after the update, which the last check of this test confirms.
    EXPECT_EQ(bed().CountInLog(module_test::kQuitHex), 1);
    // The saved values are read, not the current ones, so a setting that was sent but never stored
    // would be noticed. The network name comes back with its blanks: the "$" is used on the way to
    // the module alone.
    EXPECT_EQ(bed().Device().ModuleSetting("saved ftp addr"), "192.168.7.20");
    EXPECT_EQ(bed().Device().ModuleSetting("saved ftp remote"), "2121");
    EXPECT_EQ(bed().Device().ModuleSetting("saved wlan ssid"), "Kavana Kod Mosta");
    EXPECT_TRUE(bed().Link().m_module.m_bDirectMode);
}

// Real firmware: echo, the prompt with a blank after it, and an image fetched over 3 s.
TEST_F(FirmwareUpdateE2eTest, RealFirmwareWithSlowTransfer) {
    Knob("style real");
    Knob("ftpprogress 3000");
    Knob("chunk 16 5");
    ASSERT_TRUE(Run()) << std::string(message.begin(), message.end());
    // The fetch takes 3 s, so a shorter phase 3 would mean that the update moved on before the
    // image had arrived, for example at the first prompt.
    EXPECT_GE(Seconds(3, 4), 3.0);
    EXPECT_EQ(bed().Device().ModuleSetting("saved ftp user"), "fwuser");
}

// One way for the update to fail and all that should be seen of it. `knobs` are set before the
// run, `knobAtPhase` during it.
struct FailureCase {
    const char* name;
    std::vector<std::string> knobs;
    // Phases count from 1, so 0 never matches and the hook does nothing.
    int atPhase;  // a knob set as this phase starts (0: none)
    std::string knobAtPhase;
    std::u16string host;
    std::u16string message;
    std::u16string detailPart;  // in the detail; empty: no detail
    std::string lastInput;      // the last command the module got
};
// GoogleTest finds this function by the argument's type and uses it to print the parameter;
// without it the struct would be shown as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PhaseFailureE2eTest : public FirmwareUpdateE2eTest,
                            public testing::WithParamInterface<FailureCase> {};

// Runs the update once for each case of the table below and checks what the user is told as well
// as what the module was sent last.
TEST_P(PhaseFailureE2eTest, StopsWithItsMessageAndDetail) {
    const FailureCase& c = GetParam();
    for (const std::string& knob : c.knobs) {
        ASSERT_EQ(bed().Device().ModuleKnob(knob), "");
    }
    if (!c.host.empty()) {
        fields.host = c.host;
    }
    // Capturing by reference is fine here, as the hook runs within Run() while `c` exists. An
    // ASSERT in the lambda leaves the lambda alone: the failure is recorded and the update goes
    // on.
    onPhase = [&](int phase) {
        if (phase == c.atPhase) {
            ASSERT_EQ(bed().Device().ModuleKnob(c.knobAtPhase), "");
        }
    };
    EXPECT_FALSE(Run());
    EXPECT_EQ(std::u16string(message), c.message);
    if (c.detailPart.empty()) {
        EXPECT_TRUE(detail.empty()) << std::string(detail.begin(), detail.end());
    } else {
        EXPECT_NE(detail.find(c.detailPart), std::u16string::npos)
            << std::string(detail.begin(), detail.end());
        // The module ends its lines with a carriage return, which must not reach the text shown to
        // the user.
        EXPECT_EQ(detail.find(u'\r'), std::u16string::npos);
    }
    // back() on an empty vector is undefined, so an empty input has to stop the test first.
    ASSERT_FALSE(bed().ModuleInput().empty());
    // The last command shows where the update stopped. After a failed transfer it is "ftp
    // update\r", so no restart was sent.
    EXPECT_EQ(bed().ModuleInput().back(), c.lastInput);
}

// The cases follow the order of the update. "10.1:21" has the form of an address and so gets as
// far as the module, which refuses it; no further FTP setting follows. In the last case the module
// falls silent as phase 5 starts, after the reopening in phase 4, so the first command of the
// final join is the one left without an answer.
INSTANTIATE_TEST_SUITE_P(Phases, PhaseFailureE2eTest,
                         testing::Values(FailureCase{"JoinFails",
                                                     {"join fail"},
                                                     0,
                                                     "",
                                                     u"",
                                                     u"Initial WiFi join failed !",
                                                     u"FAILED",
                                                     "join Kavana$Kod$Mosta\\r"},
                                         // The failure arrives after the prompt.
                                         FailureCase{"RealFirmwareJoinFails",
                                                     {"style real", "join fail"},
                                                     0,
                                                     "",
                                                     u"",
                                                     u"Initial WiFi join failed !",
                                                     u"FAILED",
                                                     "join Kavana$Kod$Mosta\\r"},
                                         FailureCase{"ModuleRefusesAddress",
                                                     {},
                                                     0,
                                                     "",
                                                     u"10.1:21",
                                                     u"FTP parameters set and save failed !",
                                                     u"ERR: Bad Addr",
                                                     "set ftp addr 10.1\\r"},
                                         FailureCase{"FtpError",
                                                     {"ftp fail"},
                                                     0,
                                                     "",
                                                     u"",
                                                     u"FTP update failed !",
                                                     u"FTP ERR",
                                                     "ftp update\\r"},
                                         FailureCase{"NotAnImage",
                                                     {"ftp badimage"},
                                                     0,
                                                     "",
                                                     u"",
                                                     u"FTP update failed !",
                                                     u"UPDATE FAIL=3",
                                                     "ftp update\\r"},
                                         FailureCase{"NoReadyAfterReboot",
                                                     {"reboot noready"},
                                                     0,
                                                     "",
                                                     u"",
                                                     u"FTP update OK, but WiFi reboot failed !",
                                                     u"*Reboot*",
                                                     "reboot\\r"},
                                         FailureCase{"SilentAfterRestart",
                                                     {},
                                                     5,
                                                     "silent on",
                                                     u"",
                                                     u"FTP update OK, but final WiFi join failed !",
                                                     u"",
                                                     "set ip dhcp 1\\r"}));

TEST_F(FirmwareUpdateE2eTest, ReopeningAfterRebootFailsWithItsOwnMessage) {
    std::optional<meshwarden::WifiMessage> open;
    // Direct mode is opened and kept before command 193 is made to fail. The first phases can then
    // use the open connection, and the failure is met at the reopening after the restart. Set the
    // other way round, this opening would be the one to fail.
    ASSERT_TRUE(test_support::OpenKept(channel, open));
    bed().Device().FailCommand(193, true);
    EXPECT_FALSE(Run());
    EXPECT_EQ(std::u16string(message),
              u"WiFi Module initial diagnostic failed !\nPlease check the Device connection and "
              u"enter the Service mode.");
    // The reopening belongs to phase 4, so phase 5 is never announced.
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 4}));
}

// "FTP OK" without "UPDATE OK": the update passes once the clock limit (time-out + 8 s) is
// reached. A module that only says it is connecting fails once the first read's budget is spent.
TEST_F(FirmwareUpdateE2eTest, FtpOkWithoutUpdateOkPassesAtTheClockLimit) {
    Knob("ftp noupdateok");
    ASSERT_TRUE(Run()) << std::string(message.begin(), message.end());
    // The limit is 13 s here: the 5 s time-out set in SetUp plus 8.
    const double phase3 = Seconds(3, 4);
    EXPECT_GE(phase3, 13.0);
    // One more read of at most 40 empty reads after the limit, and generous room.
    EXPECT_LT(phase3, 13.0 + 4.0 + 6.0);
}

TEST_F(FirmwareUpdateE2eTest, UpdateThatNeverSaysFtpOkFails) {
    Knob("ftp hang");
    EXPECT_FALSE(Run());
    EXPECT_EQ(std::u16string(message), u"FTP update failed !");
    // The detail holds what the module did say, which tells the user how far the transfer got.
    EXPECT_NE(detail.find(u"FTP connecting to 192.168.7.20"), std::u16string::npos);
    // Refused after the first read's budget (60 empty reads), well before the 13 s clock limit
    // that an update saying "FTP OK" would wait for.
    EXPECT_GE(Seconds(3, 4), 5.5);
    // At a tenth of a second each, 60 empty reads take about 6 s. The bounds of 5.5 and 12.5 s
    // enclose that and stay below the 13 s limit, so the two ways of giving up cannot be confused.
    EXPECT_LT(Seconds(3, 4), 12.5);
}

TEST_F(FirmwareUpdateE2eTest, HostNameRefusedBeforeAnythingIsSent) {
    // Unlike the "10.1" of the failure table, which the module itself refuses, a host name is
    // turned down by the update before its first phase.
    fields.host = u"ftp.example.com:21";
    EXPECT_FALSE(Run());
    EXPECT_EQ(std::u16string(message), u"WiFi Wrong FTP address !");
    EXPECT_TRUE(detail.empty());
    EXPECT_TRUE(phases.empty());
    // Only the opening of direct mode reached the module.
    EXPECT_EQ(bed().ModuleInput(), (std::vector<std::string>{"$$$", "\\r", "ver\\r"}));
}

// The command line's update: fields from the module, then the profile, then the options; the
// secrets from the environment or standard input.
class UpdateCommandE2eTest : public FirmwareUpdateE2eTest {
  protected:
    // The rewind is required and not a convenience: a stream that was written to must be
    // repositioned before it is read. `c` is an int so that EOF differs from every byte value.
    std::string ReadAll(std::FILE* file) {
        std::rewind(file);
        std::string text;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
            text.push_back(char(c));
        }
        return text;
    }
    // Takes the path of the real command line: the arguments are parsed, `input` plays standard
    // input and `env` the environment, and the output is collected in stdoutText and stderrText.
    // The result is the exit code.
    int RunCommand(const std::vector<std::string>& args, const std::string& input,
                   std::map<std::string, std::string> env) {
        meshwarden::UpdateOptions options;
        std::string error;
        EXPECT_TRUE(meshwarden::ParseUpdateOptions(args, options, error)) << error;
        std::fputs(input.c_str(), in);
        // After writing, the position is at the end of the file; without going back the command
        // would read nothing.
        std::rewind(in);
        // The map is moved into the lambda so that the pointers it hands out remain valid while
        // the command runs. A missing name gives a null pointer, as getenv() does.
        meshwarden::UpdateIo io{in, out, err, [env = std::move(env)](const char* name) mutable {
                                    auto it = env.find(name);
                                    return it == env.end() ? nullptr : it->second.c_str();
                                }};
        // Custom and built-in profile differ in every field but the file and the time-out, so a
        // command sent to the module shows which profile it came from. The file name depends on
        // `known` instead.
        const meshwarden::ProfileSource profiles{
            {}, [this](bool custom, bool known) {
                if (custom && customProfile) {
                    return *customProfile;
                }
                return meshwarden::ProfileFields{custom ? "10.9.8.7:21" : "0.0.0.0:21",
                                                 custom ? "testing" : "roving",
                                                 custom ? "profile-pw" : "vendor-pw",
                                                 known ? "wifly-EZX.img" : "wifly-GSX.img",
                                                 custom ? "testing_writable/WiFly" : "public",
                                                 25};
            }};
        // `stop` is empty unless a test sets it, so the command normally runs to its end.
        const int code = meshwarden::RunUpdateCommand(bed().Link(), options, profiles, io, stop);
        stdoutText = ReadAll(out);
        stderrText = ReadAll(err);
        return code;
    }
    // Closing a file made by tmpfile() also deletes it. Each test gets new ones, as the fixture is
    // built anew for it.
    void TearDown() override {
        for (std::FILE* file : {in, out, err}) {
            std::fclose(file);
        }
    }
    // The rows the update wrote, newest first, from a record of the case's own.
    std::vector<record::ServiceRow> Rows() {
        record::Failure failure;
        const auto opened = record::ServiceRecord::Open(record::DatabaseFile(), false, failure);
        return opened ? opened->Rows({}, failure) : std::vector<record::ServiceRow>{};
    }
    // The custom profile in place of the usual one.
    std::optional<meshwarden::ProfileFields> customProfile;
    meshwarden::LinkChannel::StopFn stop;
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::string stdoutText;
    std::string stderrText;
};

// Shows which source wins. The profile supplies user and directory, --host replaces the profile's
// address, and the two lines of standard input are the network's passphrase and then the FTP
// password, which replaces the one in the profile.
TEST_F(UpdateCommandE2eTest, ProfileThenOptionsThenSecrets) {
    const int code = RunCommand({"--ssid", "Kavana Kod Mosta", "--profile", "custom", "--host",
                                 "192.168.7.20", "--timeout", "10", "--ftp-password-stdin"},
                                "tajna lozinka\nstdin-ftp-pw\n", {});
    EXPECT_EQ(code, meshwarden::kExitOk) << stderrText;
    // Long commands reach the module in several 32-byte transfers: search the whole input.
    std::string input;
    for (const std::string& piece : bed().ModuleInput()) {
        input += piece;
    }
    // The time-out of 10 reaches the module as 80, eight units for each one given.
    for (const char* sent : {"set wlan pass tajna$lozinka\\r", "set ftp addr 192.168.7.20\\r",
                             "set ftp user testing\\r", "set ftp pass stdin-ftp-pw\\r",
                             "set ftp dir testing_writable/WiFly\\r", "set ftp timer 80\\r"}) {
        EXPECT_NE(input.find(sent), std::string::npos) << sent;
    }
    for (int phase = 1; phase <= 5; ++phase) {
        EXPECT_NE(stderrText.find("Phase " + std::to_string(phase) + "/5"), std::string::npos)
            << stderrText;
    }
    // The progress lines went to standard error, so a script that reads standard output gets this
    // one line.
    EXPECT_EQ(stdoutText, "Firmware update done.\n");
    EXPECT_EQ(stderrText.find("stdin-ftp-pw"), std::string::npos);
    // The command line leaves nothing open, unlike FirmwareUpdate by itself: direct mode is quit
    // once around the restart and once more at the end.
    EXPECT_FALSE(bed().Link().m_module.m_bDirectMode);
    EXPECT_EQ(bed().CountInLog(module_test::kQuitHex), 2);
}

// The custom profile without a stored password says which one it uses instead, in the chosen
// language. The profile's host name ends the update right after the note.
TEST_F(UpdateCommandE2eTest, CustomProfileWithoutStoredPasswordSaysWhichIsUsed) {
    const struct {
        uint16_t language;
        std::string shippedPass;
        std::string note;
    } cases[] = {
        {shell::kLanguageEnglish, "",
         "No FTP password is stored for the custom profile: the module's own password is used.\n"},
        {shell::kLanguageEnglish, "shipped-pw",
         "No FTP password is stored for the custom profile: the profile's shipped default "
         "password is used.\n"},
        {shell::kLanguageCroatian, "",
         "Za prilagođeni profil nije spremljena FTP lozinka: koristi se vlastita lozinka "
         "modula.\n"},
        {shell::kLanguageCroatian, "shipped-pw",
         "Za prilagođeni profil nije spremljena FTP lozinka: koristi se isporučena zadana "
         "lozinka profila.\n"},
    };
    // The language is a global that later tests in this process read too, so the old value is put
    // back after the loop.
    const uint16_t language = g_wLanguage;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        g_wLanguage = c.language;
        // The last member is false here: no password of the user's own is stored. The test of the
        // escaped fields below sets it to true.
        customProfile = meshwarden::ProfileFields{
            "ftp.example.com", "testing", c.shippedPass, "wifly-GSX.img", "public", 25, false};
        // The files are reused by all cases of this test. Pending output is flushed, the content
        // is cut off and the position is set back, in this order; otherwise stderrText would still
        // hold the notes of earlier cases, or a gap of zero bytes where they stood.
        for (std::FILE* file : {in, out, err}) {
            ASSERT_EQ(std::fflush(file), 0);
            ASSERT_EQ(ftruncate(fileno(file), 0), 0);
            std::rewind(file);
        }
        EXPECT_EQ(RunCommand({"--ssid", "Gosti", "--profile", "custom"}, "", {}),
                  meshwarden::kExitFailure);
        EXPECT_NE(stderrText.find(c.note), std::string::npos) << stderrText;
    }
    g_wLanguage = language;
}

TEST_F(UpdateCommandE2eTest, FailurePrintsMessageAndDetail) {
    Knob("ftp fail");
    const int code = RunCommand({"--ssid", "Gosti", "--host", "10.0.0.1"}, "",
                                {{"MESHWARDEN_FTP_PASSWORD", "env-ftp-pw"}});
    EXPECT_EQ(code, meshwarden::kExitFailure);
    // The message comes first, then an empty line, then the module's own words as the detail.
    EXPECT_NE(stderrText.find("FTP update failed !\n\nFTP connecting to 10.0.0.1\nFTP ERR"),
              std::string::npos)
        << stderrText;
    // No profile: the module's own user and directory were kept, so nothing was set for them.
    const std::vector<std::string> input = bed().ModuleInput();
    // Compares the beginning of each line, so a user or directory command with any value would be
    // counted.
    EXPECT_EQ(std::count_if(input.begin(), input.end(),
                            [](const std::string& line) {
                                return line.rfind("set ftp user", 0) == 0 ||
                                       line.rfind("set ftp dir", 0) == 0;
                            }),
              0);
}

}  // namespace

namespace {

// A pass-through the last operation kept open (as the dialog keeps it between operations) is
// closed by every way out of the update, a stop before the device answered included.
TEST_F(UpdateCommandE2eTest, StopBeforeTheDeviceClosesAKeptDirectMode) {
    std::optional<meshwarden::WifiMessage> message;
    {
        // The block ends the guard's life before the update runs. Keep() makes the guard leave
        // direct mode open when it is destroyed; the check after the block confirms that the
        // starting state was really reached.
        meshwarden::DirectModeGuard kept = channel.OpenDirectMode(message);
        ASSERT_TRUE(kept);
        kept.Keep();
    }
    ASSERT_TRUE(bed().Device().DirectModeOpen());
    // Asks to stop from the very first question on, so the command gives up before it gets to the
    // device.
    stop = [] { return true; };
    EXPECT_EQ(RunCommand({"--ssid", "Gosti", "--host", "10.0.0.1"}, "",
                         {{"MESHWARDEN_FTP_PASSWORD", "env-ftp-pw"}}),
              meshwarden::kExitFailure);
    // Both sides are checked: the emulated device has left direct mode, and the library's own flag
    // agrees with it.
    EXPECT_FALSE(bed().Device().DirectModeOpen());
    EXPECT_FALSE(bed().Link().m_module.m_bDirectMode);
}

// The FTP fields come from the module or a profile file: shown by the terminal's rule. The row
// keeps the host alone, never the user or the password with it.
TEST_F(UpdateCommandE2eTest, FtpFieldsShownEscapedAndTheRowKeepsNoSecret) {
    // mkdtemp() writes the chosen name over the X's, so the pattern must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/update-record-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string home = pattern;
    // Set before the command runs, so that the row is written to a new folder and can be the only
    // one there. The other variable is cleared so that a value from the calling shell plays no
    // part.
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    unsetenv("TALVORIN_RECORD");
    // The user holds a terminal sequence that would set the window title, and the directory the
    // UTF-8 bytes of the right-to-left override, U+202E. A hex escape in a literal takes every hex
    // digit that follows; here "]", "u" and "g" end it.
    customProfile = meshwarden::ProfileFields{"10.9.8.7:21",
                                              "fw\x1B]0;owned\x07user",
                                              "profile-pw",
                                              "wifly-EZX.img",
                                              "dir\xE2\x80\xAEgpj",
                                              25,
                                              true};
    Knob("ftp fail");
    EXPECT_EQ(RunCommand({"--ssid", "Gosti", "--profile", "custom"}, "",
                         {{"MESHWARDEN_PASSPHRASE", "tajna-wifi"}}),
              meshwarden::kExitFailure);
    // Two things are needed: the raw bytes are gone, and the next check finds them written out as
    // visible text, so nothing was silently dropped.
    EXPECT_EQ(stderrText.find('\x1B'), std::string::npos) << stderrText;
    EXPECT_EQ(stderrText.find("\xE2\x80\xAE"), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find("user fw\\x1B]0;owned\\x07user, file wifly-EZX.img, directory "
                              "dir\\xE2\\x80\\xAEgpj"),
              std::string::npos)
        << stderrText;
    const std::vector<record::ServiceRow> rows = Rows();
    // Stops the test before rows[0] is used on an empty vector, and shows that one update writes
    // one row even when it fails.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ftpHost, "10.9.8.7:21");
    EXPECT_EQ(rows[0].outcome, record::kOutcomeFailed);
    // The message is among these fields because it could repeat what the module was sent; neither
    // the FTP password nor the network's passphrase may appear in any of the five.
    for (const std::string& field :
         {rows[0].ftpHost, rows[0].ftpDir, rows[0].ftpFile, rows[0].message, rows[0].ssid}) {
        EXPECT_EQ(field.find("profile-pw"), std::string::npos) << field;
        EXPECT_EQ(field.find("tajna-wifi"), std::string::npos) << field;
    }
    // Done last, since Rows() above needed the folder and the variable that names it.
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(home);
}

}  // namespace

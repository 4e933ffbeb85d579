// The update's sequence against a scripted module: which commands go out, in which order, and
// which message and detail each failure gives. The clock limit of phase 3 is tested end to end.
#include "meshwarden/update/firmware_update.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/meshwarden/fake_module_link.h"
#include "tests/support/recording_ui.h"

namespace {

using namespace meshwarden;
using testing_link::FakeModuleLink;

// `Answer` puts this behind its text. It also explains the `\n<4.41>` at the end of many expected
// details, where CR LF has become a single LF.
const std::string kPrompt = "\r\n<4.41>";

// A module that forgets command mode when it restarts, as the real one does; `rebootLosesProbe`
// also makes the device's diagnostic fail afterwards.
class RebootingModule : public FakeModuleLink {
  public:
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override {
        const std::string text(reinterpret_cast<const char*>(buffer), std::size_t(length));
        // The changes are made before forwarding, yet the answer to `reboot\r` itself is still
        // queued by the base class. The reboot therefore looks successful, and it is the next two
        // framed commands that return -1.
        if (text == "reboot\r" && rebootLosesProbe) {
            answers.erase("ver\r");
            results.assign({-1, -1});
        }
        return FakeModuleLink::WriteRaw(buffer, length);
    }
    bool rebootLosesProbe = false;
};

// Text and prompt form one chunk, so a single raw read with enough capacity returns the complete
// reply.
std::vector<std::string> Answer(const std::string& text) {
    return {text + kPrompt};
}

// Answers are looked up by the exact text written, CR included, so a command that differs in one
// character meets silence. Spaces travel as `$`, which turns `my net` into `my$net`. The join and
// update replies are split into several chunks to make the code under test keep reading: the join
// prompt arrives before its outcome, and the update prints dots before its result.
void ScriptHealthyModule(FakeModuleLink& fake) {
    fake.answers["ver\r"] = Answer("wifly-EZX Ver: 4.41 Build: r1057 on RN-171");
    for (const char* set :
         {"set ip dhcp 1\r", "set wlan join 1\r", "set wlan ssid my$net\r",
          "set wlan pass pass$word\r", "set ftp addr 10.0.0.5\r", "set ftp remote 2121\r",
          "set ftp user anon\r", "set ftp pass ftppw\r", "set ftp dir fw\r",
          "set ftp filename wifly-EZX.img\r", "set ftp timer 40\r"}) {
        fake.answers[set] = Answer("AOK");
    }
    fake.answers["save\r"] = Answer("Storing in config");
    fake.answers["join my$net\r"] = {"<4.41>", "\r\nAssociated!\r\nDHCP: Start\r\nIP=10.0.0.9\r\n"};
    fake.answers["ftp update\r"] = {"FTP connecting to 10.0.0.5\r\nFTP file=1:", "....",
                                    "\r\nFTP OK.\r\nUPDATE OK\r\n"};
    fake.answers["reboot\r"] = {"*Reboot*\r\nwifly-EZX Ver: 4.41\r\n*READY*\r\n", "DHCP=ON\r\n"};
}

// The values are chosen to need conversion: spaces in the SSID and passphrase become `$`, the host
// splits into an address and port 2121, and the timeout of 5 goes out as `set ftp timer 40`, eight
// times the field.
UpdateFields Fields() {
    UpdateFields f;
    f.ssid = u"my net";
    f.phrase = u"pass word";
    f.host = u"10.0.0.5:2121";
    f.user = u"anon";
    f.pass = u"ftppw";
    f.file = u"wifly-EZX.img";
    f.dir = u"fw";
    f.timeout = 5;
    return f;
}

class FirmwareUpdateTest : public testing::Test {
  protected:
    // The module starts with an address, port and timer that differ from `Fields()`, so a full run
    // has to send each FTP setting. Tests that want a setting skipped overwrite `module` before
    // calling `Run`.
    void SetUp() override {
        link.m_pLink = &fake;
        ScriptHealthyModule(fake);
        module.strAddr = u"0.0.0.0";
        module.nPort = 21;
        module.nTimer = 25;
    }
    // The fake logs raw writes and framed commands in one list. Only entries starting with `raw `
    // are kept, with those four characters removed, so framed diagnostics do not disturb the
    // expected order.
    std::vector<std::string> Written() const {
        std::vector<std::string> raw;
        for (const std::string& entry : fake.log) {
            if (entry.rfind("raw ", 0) == 0) {
                raw.push_back(entry.substr(4));
            }
        }
        return raw;
    }
    // Each call uses a new `FirmwareUpdate`, but `phases`, `message` and `detail` belong to the
    // fixture, so a test can inspect them after the updater is gone.
    bool Run(const UpdateFields& fields) {
        FirmwareUpdate update(channel, module);
        update.onPhase = [this](int phase) { phases.push_back(phase); };
        return update.UpdateFirmware(fields, message, detail);
    }

    // Declaration order matters: `channel` is built from a reference to `link`, so `link` must
    // come first, and `link` holds a pointer to `fake`, which is declared earlier and so outlives
    // it.
    RebootingModule fake;
    LinkChannel link;
    ModuleChannel channel{link};
    FtpSettings module;
    // Both start with a marker text, so a test expecting them empty proves that the update cleared
    // them.
    std::u16string_view message = u"stale";
    std::u16string detail = u"stale";
    std::vector<int> phases;
};

TEST_F(FirmwareUpdateTest, FullUpdateSendsFivePhasesInOrder) {
    ASSERT_TRUE(Run(Fields()));
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(detail.empty());
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 4, 5}));
    const std::vector<std::string> expected = {
        "ver\r",
        // phase 1
        "set ip dhcp 1\r", "set wlan ssid my$net\r", "set wlan pass pass$word\r", "join my$net\r",
        // phase 2: everything differs from the module's factory values
        "set ftp addr 10.0.0.5\r", "set ftp remote 2121\r", "set ftp user anon\r",
        "set ftp pass ftppw\r", "set ftp dir fw\r", "set ftp filename wifly-EZX.img\r",
        "set ftp timer 40\r", "save\r",
        // phase 3
        "ftp update\r",
        // phase 4: out of direct mode and in again; the module answers the probe
        "reboot\r", "QUITTT", "ver\r",
        // phase 5
        "set ip dhcp 1\r", "set wlan join 1\r", "set wlan ssid my$net\r",
        "set wlan pass pass$word\r", "save\r", "join my$net\r"};
    EXPECT_EQ(Written(), expected);
    EXPECT_TRUE(link.m_module.m_bDirectMode);
}

// When the module already holds the wanted values, phase 2 shrinks to its `save\r`. `nTimer` is
// compared in the field's own unit, so 5 here matches the field although 40 would go over the
// wire.
TEST_F(FirmwareUpdateTest, EqualValuesSendOnlySave) {
    module.strAddr = u"10.0.0.5";
    module.nPort = 2121;
    module.strUser = u"anon";
    module.strPass = u"ftppw";
    module.strDir = u"fw";
    module.strFile = u"wifly-EZX.img";
    module.nTimer = 5;
    UpdateFields fields = Fields();
    fields.phrase.clear();
    ASSERT_TRUE(Run(fields));
    const std::vector<std::string> written = Written();
    // Finds the first join, the one in phase 1; the final join of phase 5 has the same text. The
    // check below it must be fatal because the iterator is dereferenced next.
    const auto joinAt = std::find(written.begin(), written.end(), "join my$net\r");
    ASSERT_NE(joinAt, written.end());
    EXPECT_EQ(*(joinAt + 1), "save\r");
    EXPECT_EQ(*(joinAt + 2), "ftp update\r");
    EXPECT_EQ(std::count(written.begin(), written.end(), "set wlan pass pass$word\r"), 0);
}

// `command` is the full text with its CR, since it serves both as the key in the fake's answers
// and as the expected last write.
struct FailureCase {
    const char* name;
    std::string command;              // whose answer is replaced
    std::vector<std::string> answer;  // the replacement
    std::u16string_view message;
    std::u16string detail;
    std::vector<int> phases;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Reuses the fixture's healthy module, so each case changes a single answer and everything before
// the failing step behaves normally.
class PhaseFailureTest : public FirmwareUpdateTest,
                         public testing::WithParamInterface<FailureCase> {};

TEST_P(PhaseFailureTest, StopsWithMessageAndDetail) {
    const FailureCase& c = GetParam();
    // Replaces the answer for the whole run. A command sent in more than one phase gets the bad
    // answer each time, so the expected phases also show in which of them it is fatal.
    fake.answers[c.command] = c.answer;
    EXPECT_FALSE(Run(Fields()));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(phases, c.phases);
    // Nothing after the failing command.
    EXPECT_EQ(Written().back(), c.command);
}

// Details keep the text received so far, with CR LF reduced to LF and the final line break
// dropped: `FTP connecting\r\nFTP ERR\r\n` becomes `FTP connecting\nFTP ERR`. A silent module
// gives an empty detail. An update needs both `FTP OK` and `UPDATE OK`, so `UPDATE OK` alone
// fails. In `FinalDhcpRefused` the same command is already refused in phase 1, where that is
// tolerated; only phase 5 treats it as an error.
INSTANTIATE_TEST_SUITE_P(
    Phases, PhaseFailureTest,
    testing::Values(FailureCase{"SsidRefused",
                                "set wlan ssid my$net\r",
                                Answer("ERR: Bad Args"),
                                kJoinFailed,
                                u"ERR: Bad Args\n<4.41>",
                                {1}},
                    FailureCase{"JoinFailed",
                                "join my$net\r",
                                Answer("Auto-Assoc my net chan=0 mode=NONE FAILED"),
                                kJoinFailed,
                                u"Auto-Assoc my net chan=0 mode=NONE FAILED\n<4.41>",
                                {1}},
                    FailureCase{"JoinSilent", "join my$net\r", {}, kJoinFailed, u"", {1}},
                    // Real firmware: the prompt at once, the outcome after it.
                    FailureCase{"JoinFailsAfterThePrompt",
                                "join my$net\r",
                                {"join my$net\r\n<4.41> ", "",
                                 "\r\nAuto-Assoc my net chan=0 mode=NONE FAILED\r\n"},
                                kJoinFailed,
                                u"join my$net\n<4.41> \nAuto-Assoc my net chan=0 mode=NONE FAILED",
                                {1}},
                    FailureCase{"FtpAddrRefused",
                                "set ftp addr 10.0.0.5\r",
                                Answer("ERR: Bad Addr"),
                                kFtpParametersFailed,
                                u"ERR: Bad Addr\n<4.41>",
                                {1, 2}},
                    FailureCase{"SaveFailed",
                                "save\r",
                                Answer("ERR: CMD Fail"),
                                kFtpParametersFailed,
                                u"ERR: CMD Fail\n<4.41>",
                                {1, 2}},
                    FailureCase{"UpdateRefusedAtOnce",
                                "ftp update\r",
                                {"FTP connecting\r\nFTP ERR\r\n"},
                                kFtpUpdateFailed,
                                u"FTP connecting\nFTP ERR",
                                {1, 2, 3}},
                    FailureCase{"FtpErrAfterFtpOk",
                                "ftp update\r",
                                {"FTP connecting\r\nFTP OK.\r\n", "FTP ERR\r\n"},
                                kFtpUpdateFailed,
                                u"FTP connecting\nFTP OK.\nFTP ERR",
                                {1, 2, 3}},
                    FailureCase{"UpdateFailsLater",
                                "ftp update\r",
                                {"FTP connecting\r\nFTP OK.\r\n", "UPDATE FAIL=3\r\n"},
                                kFtpUpdateFailed,
                                u"FTP connecting\nFTP OK.\nUPDATE FAIL=3",
                                {1, 2, 3}},
                    FailureCase{"UpdateWithoutFtpOk",
                                "ftp update\r",
                                {"UPDATE OK\r\n"},
                                kFtpUpdateFailed,
                                u"UPDATE OK",
                                {1, 2, 3}},
                    FailureCase{"RebootWithoutReady",
                                "reboot\r",
                                {"*Reboot*\r\n"},
                                kRebootFailed,
                                u"*Reboot*",
                                {1, 2, 3, 4}},
                    FailureCase{"FinalDhcpRefused",
                                "set ip dhcp 1\r",
                                Answer("ERR: ?-Cmd"),
                                kFinalJoinFailed,
                                u"ERR: ?-Cmd\n<4.41>",
                                {1, 2, 3, 4, 5}}));

// The reboot succeeds and reopening the module fails. The message is then that of the failed
// opening, not `kRebootFailed`, and the last raw write is `QUITTT` because the framed diagnostic
// fails before `ver\r` is sent again.
TEST_F(FirmwareUpdateTest, ReopeningAfterRebootGivesItsOwnMessage) {
    fake.rebootLosesProbe = true;
    EXPECT_FALSE(Run(Fields()));
    EXPECT_EQ(message,
              u"WiFi Module initial diagnostic failed !\nPlease check the Device connection "
              u"and enter the Service mode.");
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Written().back(), "QUITTT");
}

TEST_F(FirmwareUpdateTest, FinalJoinOutcomeDoesNotMatter) {
    // Built here instead of through `Run`, which would install its own `onPhase`; `phases`
    // therefore stays empty in this test.
    FirmwareUpdate update(channel, module);
    update.onPhase = [this](int phase) {
        // Phase 1 sends the same join text and must succeed, so the answer is swapped only when
        // phase 5 is announced. This relies on the callback running before that phase's commands
        // are sent.
        if (phase == 5) {
            fake.answers["join my$net\r"] = Answer("Disconn from my net,AUTH-ERR");
        }
    };
    EXPECT_TRUE(update.UpdateFirmware(Fields(), message, detail));
    EXPECT_TRUE(message.empty());
    EXPECT_EQ(Written().back(), "join my$net\r");
}

// `phrase` comes last and has a default, so cases that are not about the passphrase can leave it
// out.
struct PreparationCase {
    const char* name;
    std::u16string ssid;
    std::u16string host;
    std::u16string_view message;
    std::u16string phrase = u"pass word";
};
void PrintTo(const PreparationCase& c, std::ostream* os) {
    *os << c.name;
}

class PreparationTest : public FirmwareUpdateTest,
                        public testing::WithParamInterface<PreparationCase> {};

// The single `ver\r` shows the order: the module is opened first, then the fields are checked, and
// a refusal comes before phase 1 is announced. That is why both `phases` and `detail` must be
// empty.
TEST_P(PreparationTest, RefusedBeforeAnythingIsSent) {
    const PreparationCase& c = GetParam();
    UpdateFields fields = Fields();
    fields.ssid = c.ssid;
    fields.host = c.host;
    fields.phrase = c.phrase;
    EXPECT_FALSE(Run(fields));
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(detail.empty());
    EXPECT_TRUE(phases.empty());
    EXPECT_EQ(Written(), std::vector<std::string>{"ver\r"});
}

// A host must be a numeric address, so a name is refused even with a valid port, and so is the
// broadcast address. CR ends a module command, so one inside the SSID would split it in two. In
// `pass\x7Fword` the escape ends at 7F because `w` is not a hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(
    Fields, PreparationTest,
    testing::Values(
        PreparationCase{"EmptySsid", u"", u"10.0.0.5", u"WiFi SSID is empty !"},
        PreparationCase{"HostName", u"my net", u"ftp.example.com:21", u"WiFi Wrong FTP address !"},
        PreparationCase{"Broadcast", u"my net", u"255.255.255.255", u"WiFi Wrong FTP address !"},
        PreparationCase{"CrInSsid", u"my net\rsave", u"10.0.0.5",
                        u"Invalid character in the SSID or passphrase !"},
        PreparationCase{"DelInPassphrase", u"my net", u"10.0.0.5",
                        u"Invalid character in the SSID or passphrase !", u"pass\x7Fword"}));

// With no answer to `ver\r`, the outcome rests on the framed commands. They return 0, but the
// response text is `FAIL`, and the expected message shows that a zero result alone does not count
// as a healthy module.
TEST_F(FirmwareUpdateTest, OpenFailureGivesItsMessage) {
    fake.answers.erase("ver\r");
    fake.results.assign({0, 0});
    fake.response = "FAIL";
    EXPECT_FALSE(Run(Fields()));
    EXPECT_EQ(message, u"WiFi Module error detected !");
    EXPECT_TRUE(phases.empty());
}

TEST_F(FirmwareUpdateTest, ControlCharacterInAFieldIsNeverSent) {
    UpdateFields fields = Fields();
    // The CR would turn the file name into a second command, `reboot`. The refusal carries the
    // same message as a phase 2 failure, so the empty `phases` is what tells the two apart.
    fields.file = u"x.img\rreboot";
    EXPECT_FALSE(Run(fields));
    EXPECT_EQ(message, kFtpParametersFailed);
    // Refused before the network is joined: only the opening reached the module.
    EXPECT_EQ(Written(), std::vector<std::string>{"ver\r"});
    EXPECT_TRUE(phases.empty());
}

// Forwards panel calls to a `RecordingUi`, so control changes land in one ordered log. `SetText`
// and `SetFieldText` both store into the same text map, and a `timeout` still at -1 means that it
// was never set.
class PanelRecorder : public FtpPanelUi {
  public:
    bool IsEnabled(int id) override { return ui.IsEnabled(id); }
    void SetEnabled(int id, bool enabled) override { ui.SetEnabled(id, enabled); }
    void SetText(int id, std::u16string_view text) override { ui.SetText(id, text); }
    void CloseProgress() override { ui.CloseProgress(); }
    void SetFieldText(int id, std::u16string_view text) override { ui.SetText(id, text); }
    void SetTimeout(int seconds) override { timeout = seconds; }
    testing_ui::RecordingUi ui;
    int timeout = -1;
};

// Follows one settings reply to the panel: address and port appear as a single host text, the
// version loses its angle brackets, and the module's timer of 40 is shown as 5 (40 / 8).
TEST_F(FirmwareUpdateTest, PanelInitShowsVersionAndModuleSettings) {
    fake.answers["get ftp\r"] = Answer(
        "FTP=208.109.78.34:21\r\nFile=wifly-EZX.img\r\nUser=roving\r\nPass=Pass123\r\n"
        "Dir=public\r\nTimeout=40\r\nFTP_mode=0x0");
    testing_ui::RecordingUi mainUi;
    mainUi.disabled[kIdProfileList] = true;  // someone else holds it: stays disabled
    PanelRecorder panel;
    FtpSettings read;
    FtpPanelInit(channel, mainUi, panel, read);
    EXPECT_EQ(panel.ui.text[kIdFtpFirmware], u"Firmware :   4.41");
    EXPECT_EQ(panel.ui.text[kIdFtpHost], u"208.109.78.34:21");
    EXPECT_EQ(panel.ui.text[kIdFtpPass], u"Pass123");
    EXPECT_EQ(panel.timeout, 5);
    EXPECT_EQ(read.strUser, u"roving");
    // Only control 1001 is disabled and enabled again. The profile list was disabled beforehand,
    // so it must not appear here; enabling it would undo someone else's lock.
    EXPECT_EQ(mainUi.log,
              (std::vector<std::string>{"disable 1001", "enable 1001", "close progress"}));
    EXPECT_EQ(panel.ui.log.front(), "disable 1056");
    EXPECT_EQ(panel.ui.log.back(), "enable 1061");
}

TEST_F(FirmwareUpdateTest, GetFtpSettingsRefusesErrorReply) {
    fake.answers["get ftp\r"] = Answer("ERR: ?-Cmd");
    link.m_module.SetModuleVersion("<4.41>");
    FtpSettings read;
    std::string reply;
    EXPECT_FALSE(GetFtpSettings(channel, nullptr, read, reply));
    EXPECT_TRUE(read.strAddr.empty());
    fake.writeLimit = 3;
    EXPECT_FALSE(GetFtpSettings(channel, nullptr, read, reply));
}

}  // namespace

// Scan, Save and Test WiFi through libkobri.so and the emulated module, checked in the module's
// traffic log.

#include <gtest/gtest.h>

#include <memory>

#include "meshwarden/wifi/network_text.h"
#include "meshwarden/wifi/wifi_operations.h"
#include "tests/integration/module_testbed_env.h"
#include "tests/meshwarden/recording_wifi_ui.h"

namespace {

using meshwarden::WifiOperations;
using module_test::kQuitHex;
using module_test::ModuleTestbed;
using module_test::TestbedEnvironment;
using testing_ui::RecordingWifiUi;
using namespace meshwarden;

// Drives the WiFi dialog's operations against the shared emulated module, with a recording UI in
// place of the dialog. A test fills ui.text as a user would, calls a handler on ops, then checks
// three places: what the UI recorded, which lines the module received, and which settings it
// saved. The testbed outlives each test, so SetUp resets it, while ui and ops are new every time.
class WifiOperationsE2eTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(TestbedEnvironment::testbed, nullptr);
        bed().Reset();
        // The link object is shared between tests too, so the flag an earlier test left set is
        // cleared here.
        bed().Link().m_bConnected = false;
        ui.text[kIdAuthMode] = AuthModeText(u"");
    }
    static ModuleTestbed& bed() { return *TestbedEnvironment::testbed; }

    // The dialog's double-click on list line `index`.
    void DoubleClick(std::size_t index) {
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_LT(index, ui.list.size());
        const NetworkChoice choice = ParseNetworkLine(ui.list[index]);
        ui.text[kIdSsid] = choice.ssid;
        ui.text[kIdAuthMode] = AuthModeText(choice.security);
        // The key is derived at the moment of the click, so a test that wants one must set
        // kIdPhrase before calling DoubleClick. With another mode or an empty phrase the key field
        // is cleared.
        ui.text[kIdWepKey] = IsWepAuthMode(ui.text[kIdAuthMode]) && !ui.text[kIdPhrase].empty()
                                 ? DeriveWepKey(ui.text[kIdPhrase])
                                 : u"";
    }
    // What the module was sent since the last mark, without the opening's own lines.
    std::vector<std::string> SentAfterOpening() {
        std::vector<std::string> sent = bed().ModuleInput();
        // Searches from the back for the last "ver" line. The base() of a reverse iterator points
        // one past the element found, so for {"ver\\r", "save\\r"} the result is {"save\\r"}.
        // Without a "ver" line everything is returned. The log spells a carriage return as a
        // backslash and an r, hence the doubled backslash.
        const auto ver = std::find(sent.rbegin(), sent.rend(), "ver\\r");
        return ver == sent.rend() ? sent : std::vector<std::string>(ver.base(), sent.end());
    }

    // Declared before ops, which is constructed with it.
    RecordingWifiUi ui;
    // Calls bed() while the fixture is being constructed, before SetUp, so the environment must
    // have created the testbed by then.
    WifiOperations ops{bed().Link(), ui};
};

TEST_F(WifiOperationsE2eTest, ScanDoubleClickSaveSendsTheSequence) {
    // OnScan returns false after a successful scan as well; success shows in the empty error list
    // and the filled network list.
    EXPECT_FALSE(ops.OnScan());
    EXPECT_TRUE(ui.errors.empty());
    ASSERT_EQ(ui.list.size(), 5u);
    EXPECT_EQ(ui.captions[0], u"Scanning for available WiFi networks ...");
    ui.text[kIdPhrase] = u"tajna lozinka";
    DoubleClick(1);  // "Kavana Kod Mosta", MIXED
    EXPECT_EQ(ui.text[kIdSsid], u"Kavana Kod Mosta");
    EXPECT_EQ(ui.text[kIdAuthMode], u"Auth. Mode:   MIXED");
    // Drops the scan's traffic, so that ModuleInput() below holds Save's lines alone. No "ver"
    // line is expected among them, as Save goes on in the session the scan opened.
    bed().ClearLog();
    ASSERT_TRUE(ops.OnSave(ui.Network())) << (ui.errors.empty() ? "" : "error box");
    EXPECT_EQ(bed().ModuleInput(),
              (std::vector<std::string>{"set ip dhcp 1\\r", "set wlan join 1\\r",
                                        "set wlan ssid Kavana$Kod$Mosta\\r",
                                        "set wlan pass tajna$lozinka\\r", "save\\r"}));
    // Blanks travel as "$" in the commands, yet the module must end up with the real blanks in its
    // saved settings.
    EXPECT_EQ(bed().Device().ModuleSetting("saved wlan ssid"), "Kavana Kod Mosta");
    EXPECT_EQ(bed().Device().ModuleSetting("saved wlan pass"), "tajna lozinka");
    EXPECT_EQ(ui.errorsOverProgress, 0);

    // Scan with direct mode left open by Save: "QUITTT" first.
    bed().ClearLog();
    EXPECT_FALSE(ops.OnScan());
    const std::vector<std::string> log = bed().Log();
    const auto quit = std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.find(kQuitHex) != std::string::npos;
    });
    // rfind with position 0 matches only at the start of the line, so this is a prefix test.
    const auto firstFrame = std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("OUT 0x03  10:", 0) == 0;
    });
    // A missing quit line would give end(), which the order check below could not tell apart from
    // a position.
    ASSERT_NE(quit, log.end());
    EXPECT_LT(quit, firstFrame);

    // Then Test WiFi: the passphrase, DHCP, join, ping, leave.
    bed().ClearLog();
    EXPECT_TRUE(ops.OnTestWiFi(ui.Network()));
    EXPECT_EQ(
        bed().ModuleInput(),
        (std::vector<std::string>{"set wlan pass tajna$lozinka\\r", "set ip dhcp 1\\r",
                                  "join Kavana$Kod$Mosta\\r", "ping localhost 2\\r", "leave\\r"}));
    EXPECT_TRUE(ui.errors.empty());
}

TEST_F(WifiOperationsE2eTest, WepNetworkSendsTheDerivedKey) {
    ASSERT_FALSE(ops.OnScan());
    // Set before the double-click, because DoubleClick derives the WEP key from it.
    ui.text[kIdPhrase] = u"abc";
    DoubleClick(2);  // Skladiste, WEP
    ASSERT_EQ(ui.text[kIdWepKey], u"EFEFEEDAE197ED614B582E1490");
    bed().ClearLog();
    ASSERT_TRUE(ops.OnSave(ui.Network()));
    // Index 3 is the place where the first test sees "set wlan pass"; for a WEP network the key
    // command stands there instead.
    EXPECT_EQ(bed().ModuleInput()[3], "set wlan key EFEFEEDAE197ED614B582E1490\\r");
    EXPECT_EQ(bed().Device().ModuleSetting("saved wlan key"), "EFEFEEDAE197ED614B582E1490");
    bed().ClearLog();
    EXPECT_TRUE(ops.OnTestWiFi(ui.Network()));
    EXPECT_EQ(bed().ModuleInput()[0], "set wlan key EFEFEEDAE197ED614B582E1490\\r");
}

TEST_F(WifiOperationsE2eTest, OpenNetworkWithoutPassphraseGoesStraightToSave) {
    // The blanks around the name must be trimmed before it is sent, otherwise they would show up
    // as "$". With no phrase there is no "set wlan pass" line.
    ui.text[kIdSsid] = u" Gosti ";
    ASSERT_TRUE(ops.OnSave(ui.Network()));
    // No scan came before, so Save had to open direct mode itself and those lines are cut off.
    const std::vector<std::string> sent = SentAfterOpening();
    EXPECT_EQ(sent, (std::vector<std::string>{"set ip dhcp 1\\r", "set wlan join 1\\r",
                                              "set wlan ssid Gosti\\r", "save\\r"}));
}

// Real firmware prints the failure after its prompt; the follow-up read holds it.
TEST_F(WifiOperationsE2eTest, TestWithAFailingJoinSendsNoPingAndNoLeave) {
    for (const char* style : {"style plain", "style real"}) {
        SCOPED_TRACE(style);
        bed().Reset();
        // Both passes use the same ui, and the check for exactly one error below would otherwise
        // count the first pass's message.
        ui.errors.clear();
        bed().Device().ModuleKnob(style);
        bed().Device().ModuleKnob("join fail");
        ui.text[kIdSsid] = u"Gosti";
        EXPECT_FALSE(ops.OnTestWiFi(ui.Network()));
        const std::vector<std::string> sent = SentAfterOpening();
        EXPECT_EQ(sent, (std::vector<std::string>{"set ip dhcp 1\\r", "join Gosti\\r"}));
        // The message, then the module's own words on why.
        ASSERT_EQ(ui.errors.size(), 1u);
        // Another prefix test: the fixed message and a blank line must come first, with the
        // module's text after them.
        EXPECT_EQ(ui.errors[0].rfind(u"WiFi connection test failed !\n\n", 0), 0u);
        EXPECT_NE(ui.errors[0].find(u"Auto-Assoc Gosti chan=0 mode=NONE FAILED"),
                  std::u16string::npos);
        EXPECT_EQ(ui.errorsOverProgress, 0);
    }
}

TEST_F(WifiOperationsE2eTest, TestWithBlanksOnlyDoesNothing) {
    ui.text[kIdSsid] = u"   ";
    // Refused silently, with no UI entry and no traffic, whereas Save answers blanks with "WiFi
    // SSID is empty !".
    EXPECT_FALSE(ops.OnTestWiFi(ui.Network()));
    EXPECT_TRUE(ui.log.empty());
    EXPECT_TRUE(bed().Log().empty());
}

TEST_F(WifiOperationsE2eTest, RealFirmwareAndFourXScan) {
    bed().Device().ModuleKnob("style real");
    bed().Device().ModuleKnob("scanformat 4x");
    ASSERT_FALSE(ops.OnScan());
    // The other scan format must give the same five networks in the same order, so that index 1
    // still selects the same one.
    ASSERT_EQ(ui.list.size(), 5u);
    DoubleClick(1);
    EXPECT_EQ(ui.text[kIdSsid], u"Kavana Kod Mosta");
    EXPECT_EQ(ui.text[kIdAuthMode], u"Auth. Mode:   MIXED");
    // Setting the phrase after the click is fine here: the network is MIXED, and only WEP derives
    // a key from it.
    ui.text[kIdPhrase] = u"x";
    ASSERT_TRUE(ops.OnSave(ui.Network()));
    EXPECT_EQ(bed().Device().ModuleSetting("saved wlan ssid"), "Kavana Kod Mosta");
    EXPECT_TRUE(ops.OnTestWiFi(ui.Network()));
}

TEST_F(WifiOperationsE2eTest, ConsoleModeListsTheReply) {
    // As with OnScan, false does not mean failure; the listed reply is what counts.
    EXPECT_FALSE(ops.OnConsoleCommand(u"get ftp"));
    EXPECT_EQ(ui.captions[0], u"Execute WiFi command ...");
    ASSERT_FALSE(ui.list.empty());
    EXPECT_EQ(ui.list[0], u"FTP=0.0.0.0:21");
}

// One way for an operation to fail: knob prepares the module, run fills in the dialog and calls
// the handler, and message is the text expected before the first blank line of the error box.
struct FailureCase {
    const char* name;
    std::function<void(devsim::Device&)> knob;
    std::function<bool(WifiOperations&, RecordingWifiUi&)> run;
    std::u16string message;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the shared fixture along, so SetUp resets the testbed before every case and the knob then
// acts on a fresh module.
class WifiFailureTest : public WifiOperationsE2eTest,
                        public testing::WithParamInterface<FailureCase> {};

TEST_P(WifiFailureTest, ShowsItsMessageAfterTheProgressWindow) {
    GetParam().knob(bed().Device());
    EXPECT_FALSE(GetParam().run(ops, ui));
    // The message, and under it the module's last reply when there was one: never a secret.
    ASSERT_EQ(ui.errors.size(), 1u);
    const std::u16string& shown = ui.errors[0];
    // Cuts at the first blank line. A single line break, as in the diagnostic message, stays in,
    // and without a blank line find gives npos and the whole text is compared.
    EXPECT_EQ(shown.substr(0, shown.find(u"\n\n")), GetParam().message);
    // SavePhraseRefused sends a phrase of 65 "p" characters, so a run of them in the box would
    // mean the passphrase was shown.
    EXPECT_EQ(shown.find(u"pppp"), std::u16string::npos) << std::string(shown.begin(), shown.end());
    EXPECT_EQ(ui.errorsOverProgress, 0);
    // A failed operation must leave the buttons usable again.
    EXPECT_FALSE(ui.disabled[kIdSave]);
    EXPECT_FALSE(ui.disabled[kIdExit]);
}

// OnScan's result says nothing about success, so it is ignored and a fixed false satisfies the
// test's check; the message decides.
bool Scan(WifiOperations& ops, RecordingWifiUi&) {
    ops.OnScan();
    return false;
}
// Captures by value, since the returned function is stored in a FailureCase and runs long after
// these arguments are gone. For WEP the key is given directly as four digits, against the 26 of a
// derived one, so that the module refuses it.
auto SaveWith(std::u16string ssid, std::u16string phrase, std::u16string word = u"") {
    return [=](WifiOperations& ops, RecordingWifiUi& ui) {
        ui.text[kIdSsid] = ssid;
        ui.text[kIdPhrase] = phrase;
        ui.text[kIdAuthMode] = AuthModeText(word);
        ui.text[kIdWepKey] = word == u"WEP" ? u"0123" : u"";
        return ops.OnSave(ui.Network());
    };
}
auto TestWith(std::u16string ssid) {
    return [=](WifiOperations& ops, RecordingWifiUi& ui) {
        ui.text[kIdSsid] = ssid;
        return ops.OnTestWiFi(ui.Network());
    };
}
// For cases where the dialog's input alone causes the failure.
void Nothing(devsim::Device&) {}
void Module(devsim::Device& d, const char* knob) {
    d.ModuleKnob(knob);
}

// The lengths sit just past a limit: 33 characters is one more than the 32 bytes an SSID may have.
// TestAuthError needs no knob, because Skladiste is the WEP network and TestWith supplies no key.
// The case names become part of the test names, so they must be unique and contain no blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, WifiFailureTest,
    testing::Values(
        FailureCase{"ScanDiagnostic", [](devsim::Device& d) { d.FailCommand(193, true); }, Scan,
                    u"WiFi Module initial diagnostic failed !\nPlease check the Device connection "
                    u"and enter the Service mode."},
        FailureCase{"ScanModuleError", [](devsim::Device& d) { d.SetDiagnosticText("F"); }, Scan,
                    u"WiFi Module error detected !"},
        FailureCase{"ScanOpenFails", [](devsim::Device& d) { d.FailCommand(213, true); }, Scan,
                    u"Failed to open direct mode !"},
        FailureCase{
            "ScanErrInAnSsid",
            [](devsim::Device& d) { d.ModuleKnob("networks " + std::string(TEST_NETWORKS_ERR)); },
            Scan, u"WiFi networks scan failed !"},
        FailureCase{"SaveSsidEmpty", Nothing, SaveWith(u"  ", u""), u"WiFi SSID is empty !"},
        FailureCase{"SaveSsidTooLong", Nothing, SaveWith(std::u16string(33, u's'), u""),
                    u"WiFi SSID set failed !"},
        FailureCase{"SavePhraseRefused", Nothing, SaveWith(u"Gosti", std::u16string(65, u'p')),
                    u"WiFi Phrase set failed !"},
        FailureCase{"SaveWepKeyRefused", Nothing, SaveWith(u"Skladiste", u"abc", u"WEP"),
                    u"WiFi WEP Key set failed !"},
        FailureCase{"SaveOpenFails", [](devsim::Device& d) { d.FailCommand(213, true); },
                    SaveWith(u"Gosti", u""), u"Failed to open direct mode !"},
        FailureCase{"TestAuthError", Nothing, TestWith(u"Skladiste"),
                    u"WiFi connection test failed !"},
        FailureCase{"TestOpenFails", [](devsim::Device& d) { d.SetDiagnosticText("F"); },
                    TestWith(u"Gosti"), u"WiFi Module error detected !"},
        FailureCase{"TestSilentModule", [](devsim::Device& d) { Module(d, "silent on"); },
                    TestWith(u"Gosti"), u"Failed to open direct mode !"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

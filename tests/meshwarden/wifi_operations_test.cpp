// The operations' failure paths that need no module: a missing driver, an absent device, a
// direct mode that cannot be closed, a module that refuses DHCP. The module's own failures are
// in the end-to-end tests.

#include "meshwarden/wifi/wifi_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "meshwarden/cli/console_ui.h"
#include "meshwarden/wifi/network_text.h"
#include "shell/text/byte_text.h"
#include "shell/text/language.h"
#include "tests/meshwarden/fake_module_link.h"
#include "tests/meshwarden/recording_wifi_ui.h"
#include "tests/support/language.h"

namespace {

using namespace meshwarden;
using testing_link::FakeModuleLink;
using testing_ui::RecordingWifiUi;

// Sets up a complete form: an SSID, no passphrase, and the authentication label in its "n/a" form.
// ops is built from link and ui and must be declared after them.
class OperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        link.m_pLink = &fake;
        ui.text[kIdSsid] = u"Gosti";
        ui.text[kIdAuthMode] = AuthModeText(u"");
    }
    FakeModuleLink fake;
    LinkChannel link;
    RecordingWifiUi ui;
    WifiOperations ops{link, ui};
};

TEST_F(OperationsTest, TestWithoutDriverFailsWithoutTouchingAnything) {
    link.m_pLink = nullptr;
    EXPECT_FALSE(ops.OnTestWiFi(ui.Network()));
    EXPECT_EQ(ui.errors, (std::vector<std::u16string>{u"WiFi connection test failed !"}));
    EXPECT_TRUE(fake.log.empty());
    EXPECT_EQ(ui.errorsOverProgress, 0);
}

TEST_F(OperationsTest, AbsentDevice) {
    fake.connected = false;
    EXPECT_FALSE(ops.OnSave(ui.Network()));
    ops.OnScan();
    EXPECT_EQ(ui.errors, (std::vector<std::u16string>{u"Device not connected or busy !",
                                                      u"WiFi Device not connected or busy !"}));
    EXPECT_TRUE(fake.log.empty());
    EXPECT_EQ(ui.errorsOverProgress, 0);
    EXPECT_FALSE(ui.disabled[kIdScan]);
    EXPECT_FALSE(ui.disabled[kIdSave]);
}

TEST_F(OperationsTest, ScanThatCannotCloseTheDirectMode) {
    link.m_module.m_bDirectMode = true;
    fake.writeLimit = 3;
    ops.OnScan();
    EXPECT_EQ(ui.errors, (std::vector<std::u16string>{
                             u"Failed to Close WiFi direct mode !\n\nThe device may still be in "
                             u"pass-through: run meshwarden-cli status."}));
    EXPECT_EQ(fake.written, "QUITTT");
    EXPECT_TRUE(link.m_module.m_bDirectMode);
}

TEST_F(OperationsTest, DhcpRefusedIsAnUnknownError) {
    link.m_module.m_bDirectMode = true;
    link.m_module.SetModuleVersion("<4.41>");
    fake.answers["set ip dhcp 1\r"] = {"ERR: Bad Args\r\n<4.41>"};
    EXPECT_FALSE(ops.OnSave(ui.Network()));
    // No message of its own: "Unknown Error !", with the module's reply under it.
    EXPECT_EQ(ui.errors,
              (std::vector<std::u16string>{u"Unknown Error !\n\nERR: Bad Args\n<4.41>"}));
    EXPECT_EQ(fake.written, "set ip dhcp 1\r");
}

TEST_F(OperationsTest, SaveFailsTwice) {
    link.m_module.m_bDirectMode = true;
    link.m_module.SetModuleVersion("<4.41>");
    fake.answers["set ip dhcp 1\r"] = {"AOK\r\n<4.41>"};
    fake.answers["set wlan join 1\r"] = {"AOK\r\n<4.41>"};
    fake.answers["set wlan ssid Gosti\r"] = {"AOK\r\n<4.41>"};
    fake.answers["save\r"] = {"ERR: CMD Fail\r\n<4.41>"};
    EXPECT_FALSE(ops.OnSave(ui.Network()));
    EXPECT_EQ(ui.errors, (std::vector<std::u16string>{
                             u"WiFi Save configuration failed !\n\nERR: CMD Fail\n<4.41>"}));
    EXPECT_EQ(fake.written, "set ip dhcp 1\rset wlan join 1\rset wlan ssid Gosti\rsave\rsave\r");
}

// Real firmware echoes each command, secrets included: the detail under the message keeps the
// module's words and masks the secret.
TEST_F(OperationsTest, FailureDetailMasksTheEchoedSecret) {
    link.m_module.m_bDirectMode = true;
    link.m_module.SetModuleVersion("<4.41>");
    fake.answers["set ip dhcp 1\r"] = {"AOK\r\n<4.41>"};
    fake.answers["set wlan join 1\r"] = {"AOK\r\n<4.41>"};
    fake.answers["set wlan ssid Gosti\r"] = {"AOK\r\n<4.41>"};
    fake.answers["set wlan pass tajna$1\r"] = {
        "set wlan pass tajna$1\r\nERR: 2-Many Args\r\n<4.41>"};
    ui.text[kIdPhrase] = u"tajna 1";
    EXPECT_FALSE(ops.OnSave(ui.Network()));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0],
              u"WiFi Phrase set failed !\n\nset wlan pass ****\nERR: 2-Many Args\n<4.41>");

    // Test: the passphrase goes out before the join; a failed join's echo is shown, the
    // passphrase nowhere.
    ui.errors.clear();
    fake.answers["set wlan pass tajna$1\r"] = {"set wlan pass tajna$1\r\nAOK\r\n<4.41>"};
    fake.answers["join Gosti\r"] = {"join Gosti tajna 1\r\n<4.41> ", "", "FAILED\r\n"};
    EXPECT_FALSE(ops.OnTestWiFi(ui.Network()));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0], u"WiFi connection test failed !\n\njoin Gosti ****\n<4.41> FAILED");
}

// A name listed from bytes that are not UTF-8 cannot be sent as shown: refused, nothing sent.
TEST_F(OperationsTest, NameThatIsNotTextIsRefused) {
    link.m_module.m_bDirectMode = true;
    link.m_module.SetModuleVersion("<4.41>");
    for (const std::u16string& ssid : {shell::BytesToWide("Ka\xE8"
                                                          "ana"),
                                       std::u16string(u"Ka\uFFFDana")}) {
        ui.errors.clear();
        ui.text[kIdSsid] = ssid;
        EXPECT_FALSE(ops.OnSave(ui.Network()));
        EXPECT_FALSE(ops.OnTestWiFi(ui.Network()));
        EXPECT_EQ(ui.errors, (std::vector<std::u16string>(
                                 2,
                                 u"The network's name is not valid UTF-8 text, so it cannot be "
                                 u"sent to the module as shown.")));
    }
    EXPECT_EQ(fake.written, "");
}

// The identity the driver reports: the first register until `g_movedAfter` raw writes went out,
// then the one the cable was moved to.
const FakeModuleLink* g_writes = nullptr;
std::size_t g_movedAfter = 0;
int32_t MovingIdentity(KobriDeviceIdentity* identity) {
    *identity = KobriDeviceIdentity{};
    const std::size_t writes = static_cast<std::size_t>(
        std::count_if(g_writes->log.begin(), g_writes->log.end(),
                      [](const std::string& line) { return line.rfind("raw ", 0) == 0; }));
    const bool moved = g_movedAfter > 0 && writes >= g_movedAfter;
    std::snprintf(identity->serial, sizeof(identity->serial), "%s",
                  moved ? "DEVSIM0002" : "DEVSIM0001");
    return 1;
}

// The cable moved to another register during a Save: "save" never goes out and the box names
// both devices; the same for Test before its ping.
TEST_F(OperationsTest, AnotherDeviceBeforeTheLastStepStops) {
    link.m_module.m_bDirectMode = true;
    link.m_module.SetModuleVersion("<4.41>");
    link.m_pfnIdentity = MovingIdentity;
    g_writes = &fake;
    g_movedAfter = 2;
    for (const char* command :
         {"set ip dhcp 1\r", "set wlan join 1\r", "set wlan ssid Gosti\r", "join Gosti\r"}) {
        fake.answers[command] = {"AOK\r\n<4.41>"};
    }
    EXPECT_FALSE(ops.OnSave(ui.Network()));
    const std::u16string said =
        u"The device changed during the operation: it began in DEVSIM0001 and is now DEVSIM0002. "
        u"It stopped there: start it again on the device meant.";
    EXPECT_EQ(ui.errors, std::vector<std::u16string>{said});
    EXPECT_EQ(fake.written, "set ip dhcp 1\rset wlan join 1\rset wlan ssid Gosti\r");
    EXPECT_EQ(ops.Device().Start(), "DEVSIM0001");
    EXPECT_EQ(ops.Device().ChangedTo(), "DEVSIM0002");

    fake.log.clear();
    fake.written.clear();
    ui.errors.clear();
    EXPECT_FALSE(ops.OnTestWiFi(ui.Network()));
    EXPECT_EQ(ui.errors, std::vector<std::u16string>{said});
    EXPECT_EQ(fake.written.find("ping"), std::string::npos) << fake.written;

    g_movedAfter = 0;
    fake.log.clear();
    fake.written.clear();
    ui.errors.clear();
    fake.answers["save\r"] = {"AOK\r\n<4.41>"};
    EXPECT_TRUE(ops.OnSave(ui.Network())) << testing::PrintToString(ui.errors);
    EXPECT_TRUE(ops.Device().ChangedTo().empty());
    g_writes = nullptr;
}

// The device went away during the operation: the message stays, the detail says why.
TEST_F(OperationsTest, DetachDuringSaveSaysTheDeviceWasDisconnected) {
    link.m_module.m_bDirectMode = true;
    link.m_module.SetModuleVersion("<4.41>");
    fake.answers["set ip dhcp 1\r"] = {testing_link::kReadError};
    fake.disconnectOnReadError = true;
    EXPECT_FALSE(ops.OnSave(ui.Network()));
    EXPECT_EQ(ui.errors,
              (std::vector<std::u16string>{u"Unknown Error !\n\nThe device was disconnected."}));
    EXPECT_FALSE(link.m_module.m_bDirectMode);
}

// A control byte in a value would end its command early and make the rest a command of its own.
TEST_F(OperationsTest, ControlCharactersAreRefusedBeforeAnythingIsSent) {
    const struct {
        const char* name;
        bool save;
        std::u16string ssid;
        std::u16string phrase;
        std::u16string word;
        uint16_t language;
        std::u16string message;
        std::u16string wepKey = {};  // what the dialog derived from the passphrase
    } cases[] = {
        {"SaveCrInSsid", true, u"Gosti\rset ftp user evil", u"", u"", shell::kLanguageEnglish,
         u"Invalid character in the SSID or passphrase !"},
        {"SaveCrInPassphrase", true, u"Gosti", u"secret\rsave", u"WPA2PSK",
         shell::kLanguageCroatian, u"Neispravan znak u SSID-u ili zaporci !"},
        {"SaveDelInPassphrase", true, u"Gosti",
         u"se\x7F"
         u"cret",
         u"", shell::kLanguageEnglish, u"Invalid character in the SSID or passphrase !"},
        {"TestTabInSsid", false, u"Gos\tti", u"", u"", shell::kLanguageEnglish,
         u"Invalid character in the SSID or passphrase !"},
        {"TestEscInPassphrase", false, u"Gosti",
         u"a\x1B"
         u"b",
         u"", shell::kLanguageCroatian, u"Neispravan znak u SSID-u ili zaporci !"},
        {"SaveCrInWepKey", true, u"Gosti", u"abc", u"WEP", shell::kLanguageEnglish,
         u"Invalid character in the SSID or passphrase !", u"EFEFEEDAE1\rsave"},
        {"TestCrInWepKey", false, u"Gosti", u"abc", u"WEP", shell::kLanguageEnglish,
         u"Invalid character in the SSID or passphrase !", u"EFEFEEDAE1\rsave"},
    };
    test_support::LanguageScope language;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        language.Set(c.language);
        RecordingWifiUi fresh;
        WifiOperations operations{link, fresh};
        fresh.text[kIdSsid] = c.ssid;
        fresh.text[kIdPhrase] = c.phrase;
        fresh.text[kIdWepKey] = c.wepKey;
        fresh.text[kIdAuthMode] = AuthModeText(c.word);
        fake.log.clear();
        EXPECT_FALSE(c.save ? operations.OnSave(fresh.Network())
                            : operations.OnTestWiFi(fresh.Network()));
        EXPECT_EQ(fresh.errors, std::vector<std::u16string>{c.message});
        EXPECT_EQ(fresh.errorsOverProgress, 0);
        EXPECT_TRUE(fake.log.empty());
        EXPECT_FALSE(fresh.disabled[kIdSave]);
    }
}

// Real firmware prints its prompt right after "join" and the failure seconds later: the test
// reads on and stops there, without ping and leave.
TEST_F(OperationsTest, JoinThatFailsAfterThePromptEndsTheTest) {
    link.m_module.m_bDirectMode = true;
    link.m_module.SetModuleVersion("<4.41>");
    fake.answers["set ip dhcp 1\r"] = {"AOK\r\n<4.41> "};
    for (const char* outcome :
         {"Auto-Assoc Gosti chan=0 mode=NONE FAILED\r\n", "Disconn from Gosti,AUTH-ERR\r\n"}) {
        SCOPED_TRACE(outcome);
        fake.written.clear();
        ui.errors.clear();
        fake.answers["join Gosti\r"] = {"join Gosti\r\n<4.41> ", "", outcome};
        EXPECT_FALSE(ops.OnTestWiFi(ui.Network()));
        EXPECT_EQ(fake.written, "set ip dhcp 1\rjoin Gosti\r");
        EXPECT_EQ(ui.errors, std::vector<std::u16string>{
                                 u"WiFi connection test failed !\n\njoin Gosti\n<4.41> " +
                                 std::u16string(outcome, outcome + std::strlen(outcome) - 2)});
    }
}

}  // namespace

// The operations' failure paths that need no module: a missing driver, an absent device, a
// pass-through that cannot be closed, a module that refuses DHCP. The module's own failures are
// in the end-to-end tests.

#include "meshwarden/wifi/wifi_operations.h"

#include <gtest/gtest.h>

#include "meshwarden/cli/console_ui.h"
#include "meshwarden/wifi/network_text.h"
#include "shell/language.h"
#include "tests/meshwarden/fake_module_link.h"
#include "tests/meshwarden/recording_wifi_ui.h"

namespace {

using namespace meshwarden;
using testing_link::FakeModuleLink;
using testing_ui::RecordingWifiUi;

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
    EXPECT_FALSE(ops.OnTestWiFi());
    EXPECT_EQ(ui.errors, (std::vector<std::u16string>{u"WiFi connection test failed !"}));
    EXPECT_TRUE(fake.log.empty());
    EXPECT_EQ(ui.errorsOverProgress, 0);
}

TEST_F(OperationsTest, AbsentDevice) {
    fake.connected = false;
    EXPECT_FALSE(ops.OnSave());
    ops.OnScan(MODE_SCAN);
    EXPECT_EQ(ui.errors, (std::vector<std::u16string>{u"Device not connected or busy !",
                                                      u"WiFi Device not connected or busy !"}));
    EXPECT_TRUE(fake.log.empty());
    EXPECT_EQ(ui.errorsOverProgress, 0);
    EXPECT_FALSE(ui.disabled[kIdScan]);
    EXPECT_FALSE(ui.disabled[kIdSave]);
}

TEST_F(OperationsTest, ScanThatCannotCloseThePassThrough) {
    link.m_bDirectMode = true;
    fake.writeLimit = 3;
    ops.OnScan(MODE_SCAN);
    EXPECT_EQ(ui.errors, (std::vector<std::u16string>{u"Failed to Close WiFi direct mode !"}));
    EXPECT_EQ(fake.written, "QUITTT");
    EXPECT_TRUE(link.m_bDirectMode);
}

TEST_F(OperationsTest, DhcpRefusedIsAnUnknownError) {
    link.m_bDirectMode = true;
    link.SetModuleVersion("<4.41>");
    fake.answers["set ip dhcp 1\r"] = {"ERR: Bad Args\r\n<4.41>"};
    EXPECT_FALSE(ops.OnSave());
    // No message of its own: the error box shows "Unknown Error !" for an empty text.
    EXPECT_EQ(ui.errors, (std::vector<std::u16string>{u""}));
    EXPECT_EQ(fake.written, "set ip dhcp 1\r");
    std::FILE* sink = std::tmpfile();
    ConsoleUi console(sink);
    console.ShowError(ui.errors[0]);
    EXPECT_EQ(console.LastError(), u"Unknown Error !");
    std::fclose(sink);
}

TEST_F(OperationsTest, SaveFailsTwice) {
    link.m_bDirectMode = true;
    link.SetModuleVersion("<4.41>");
    fake.answers["set ip dhcp 1\r"] = {"AOK\r\n<4.41>"};
    fake.answers["set wlan join 1\r"] = {"AOK\r\n<4.41>"};
    fake.answers["set wlan ssid Gosti\r"] = {"AOK\r\n<4.41>"};
    fake.answers["save\r"] = {"ERR: CMD Fail\r\n<4.41>"};
    EXPECT_FALSE(ops.OnSave());
    EXPECT_EQ(ui.errors, (std::vector<std::u16string>{u"WiFi Save configuration failed !"}));
    EXPECT_EQ(fake.written, "set ip dhcp 1\rset wlan join 1\rset wlan ssid Gosti\rsave\rsave\r");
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_wLanguage = c.language;
        RecordingWifiUi fresh;
        WifiOperations operations{link, fresh};
        fresh.text[kIdSsid] = c.ssid;
        fresh.text[kIdPhrase] = c.phrase;
        fresh.text[kIdWepKey] = c.wepKey;
        fresh.text[kIdAuthMode] = AuthModeText(c.word);
        fake.log.clear();
        EXPECT_FALSE(c.save ? operations.OnSave() : operations.OnTestWiFi());
        EXPECT_EQ(fresh.errors, std::vector<std::u16string>{c.message});
        EXPECT_EQ(fresh.errorsOverProgress, 0);
        EXPECT_TRUE(fake.log.empty());
        EXPECT_FALSE(fresh.disabled[kIdSave]);
    }
    g_wLanguage = shell::kLanguageEnglish;
}

// Real firmware prints its prompt right after "join" and the failure seconds later: the test
// reads on and stops there, without ping and leave.
TEST_F(OperationsTest, JoinThatFailsAfterThePromptEndsTheTest) {
    link.m_bDirectMode = true;
    link.SetModuleVersion("<4.41>");
    fake.answers["set ip dhcp 1\r"] = {"AOK\r\n<4.41> "};
    for (const char* outcome :
         {"Auto-Assoc Gosti chan=0 mode=NONE FAILED\r\n", "Disconn from Gosti,AUTH-ERR\r\n"}) {
        SCOPED_TRACE(outcome);
        fake.written.clear();
        ui.errors.clear();
        fake.answers["join Gosti\r"] = {"join Gosti\r\n<4.41> ", "", outcome};
        EXPECT_FALSE(ops.OnTestWiFi());
        EXPECT_EQ(fake.written, "set ip dhcp 1\rjoin Gosti\r");
        EXPECT_EQ(ui.errors, std::vector<std::u16string>{u"WiFi connection test failed !"});
    }
}

}  // namespace

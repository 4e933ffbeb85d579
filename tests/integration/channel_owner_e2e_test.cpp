// The module channel has one owner at a time, and the device is not left in direct mode:
// operations that meet on the channel, the update's end, an unplug, and module output that was
// still on its way when direct mode closed. Through libkobri.so and the emulated device.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "meshwarden/update/firmware_update.h"
#include "meshwarden/wifi/network_text.h"
#include "meshwarden/wifi/wifi_operations.h"
#include "tests/integration/module_testbed_env.h"
#include "tests/meshwarden/recording_wifi_ui.h"
#include "tests/support/open_kept.h"

namespace {

using module_test::kQuitHex;
using module_test::ModuleTestbed;
using module_test::TestbedEnvironment;
using testing_ui::RecordingWifiUi;
using namespace meshwarden;

// The update panel as its settings reader sees it.
class PanelRecorder : public FtpPanelUi {
  public:
    bool IsEnabled(int) override { return true; }
    void SetEnabled(int, bool) override {}
    void SetText(int id, std::u16string_view text) override { fields[id] = std::u16string(text); }
    void CloseProgress() override {}
    void SetFieldText(int id, std::u16string_view text) override {
        fields[id] = std::u16string(text);
    }
    void SetTimeout(int) override {}
    std::map<int, std::u16string> fields;
};

class ChannelOwnerE2eTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(TestbedEnvironment::testbed, nullptr);
        bed().Reset();
        bed().Link().m_bConnected = false;
        ui.text[kIdSsid] = u"Gosti";
        ui.text[kIdAuthMode] = AuthModeText(u"");
    }
    void TearDown() override {
        // No test leaves the device in direct mode for the next one to trip over.
        bed().Link().DirectMode().Close();
    }
    static ModuleTestbed& bed() { return *TestbedEnvironment::testbed; }

    RecordingWifiUi ui;
    WifiOperations ops{bed().Link(), ui};
};

// Test WiFi clicked while the update panel's reader opens direct mode and reads the module's
// FTP settings: the test waits for the reader, and the two conversations do not interleave.
TEST_F(ChannelOwnerE2eTest, ReaderAndTestWifiTakeTurns) {
    bed().Device().ModuleKnob("delay 50");
    ModuleChannel readerChannel(bed().Link());
    RecordingWifiUi mainUi;
    PanelRecorder panel;
    FtpSettings read;
    std::atomic<bool> readerDone{false};
    std::thread reader([&] {
        FtpPanelInit(readerChannel, mainUi, panel, read);
        readerDone = true;
    });
    // The reader is under way once its first write reached the device.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bed().CountInLog("OUT 0x03") == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool passed = false;
    std::thread test([&] { passed = ops.OnTestWiFi(ui.Network()); });
    test.join();
    reader.join();
    ASSERT_TRUE(readerDone);

    EXPECT_TRUE(passed);
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(read.strUser, u"roving");
    EXPECT_EQ(panel.fields[kIdFtpUser], u"roving");
    // The reader's conversation ends before the test's begins.
    const std::vector<std::string> sent = bed().ModuleInput();
    const auto getFtp = std::find(sent.begin(), sent.end(), "get ftp\\r");
    const auto dhcp = std::find(sent.begin(), sent.end(), "set ip dhcp 1\\r");
    ASSERT_NE(getFtp, sent.end());
    ASSERT_NE(dhcp, sent.end());
    EXPECT_LT(getFtp, dhcp);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "$$$"), 1);
}

// After an update attempt the dialog is rebuilt; whatever the outcome, "QUITTT" goes out first
// and the device's direct mode is closed.
TEST_F(ChannelOwnerE2eTest, UpdateAttemptClosesTheDirectModeBeforeTheRebuild) {
    for (const std::u16string ssid : {u"", u"Gosti"}) {
        SCOPED_TRACE(ssid.empty() ? "failed update" : "good update");
        bed().ClearLog();
        FtpSettings moduleFtp;
        ModuleChannel channel(bed().Link());
        ops.m_update = [&](std::u16string_view& message, std::u16string& detail) {
            UpdateFields fields;
            fields.ssid = ssid;
            fields.host = u"192.168.7.20:21";
            FirmwareUpdate update(channel, moduleFtp);
            return update.UpdateFirmware(fields, message, detail);
        };
        EXPECT_TRUE(ops.OnUpdate());  // the dialog is to be rebuilt
        EXPECT_FALSE(bed().Device().DirectModeOpen());
        EXPECT_FALSE(bed().Link().m_module.m_bDirectMode);
        EXPECT_GE(bed().CountInLog(kQuitHex), 1);
    }
    EXPECT_EQ(ui.errors, (std::vector<std::u16string>{u"WiFi SSID is empty !"}));
}

// Unplugged and plugged in again with direct mode believed open: the write that finds no
// device makes the channel forget it, so the next Save opens direct mode afresh instead
// of talking to a device whose direct mode is closed.
TEST_F(ChannelOwnerE2eTest, UnplugForgetsTheDirectMode) {
    ASSERT_TRUE(ops.OnSave(ui.Network()));
    ASSERT_TRUE(bed().Link().m_module.m_bDirectMode);
    ASSERT_EQ(bed().Knob("detach"), "");
    ASSERT_TRUE(bed().WaitConnected(false));
    EXPECT_FALSE(ops.OnSave(ui.Network()));  // nothing to save to
    EXPECT_FALSE(bed().Link().m_module.m_bDirectMode);
    bed().Device().PortReset();
    ASSERT_EQ(bed().Knob("attach"), "");
    ASSERT_TRUE(bed().WaitConnected(true));
    ASSERT_FALSE(bed().Device().DirectModeOpen());

    bed().ClearLog();
    ui.errors.clear();
    EXPECT_TRUE(ops.OnSave(ui.Network()));
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_TRUE(bed().Device().DirectModeOpen());
    const std::vector<std::string> sent = bed().ModuleInput();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "save\\r"), sent.end());
}

// Module output still on its way when "QUITTT" closed direct mode. The device drops it;
// with the emulator's knob it arrives anyway, as the answer to the next opening's version
// probe, which believes it: the Save that follows talks into the closed direct mode, fails on
// its first command's silence, and the next Scan (which always closes and reopens) works.
TEST_F(ChannelOwnerE2eTest, StaleModuleOutputAfterQuit) {
    for (const bool keepStale : {false, true}) {
        SCOPED_TRACE(keepStale ? "kept" : "dropped");
        bed().Reset();
        bed().Link().m_bConnected = true;
        ui.errors.clear();
        bed().Device().SetKeepStaleModuleOutput(keepStale);
        ModuleChannel channel(bed().Link());
        std::optional<WifiMessage> message;
        ASSERT_TRUE(test_support::OpenKept(channel, message));
        bed().Device().ModuleKnob("delay 300");
        ASSERT_EQ(channel.WriteText("ver\r"), 4);
        ASSERT_TRUE(bed().Link().DirectMode().Close());  // before the module's answer is due
        bed().Device().ModuleKnob("delay 0");

        EXPECT_EQ(ops.OnSave(ui.Network()), !keepStale);
        if (keepStale) {
            EXPECT_EQ(ui.errors, (std::vector<std::u16string>{u""}));  // "Unknown Error !"
            ui.errors.clear();
            ops.OnScan();
            EXPECT_TRUE(ui.errors.empty());
            EXPECT_EQ(ui.list.size(), 5u);
        } else {
            EXPECT_TRUE(ui.errors.empty());
        }
        EXPECT_TRUE(bed().Device().DirectModeOpen());
    }
}

}  // namespace

#include "quillmount/device/device_link.h"

#include <gtest/gtest.h>

#include <vector>

#include "quillmount/messages.h"
#include "shell/text/language.h"
#include "tests/support/language.h"
#include "tests/support/recording_ui.h"

namespace {

using quillmount::DeviceLink;
using testing_ui::RecordingUi;

// obx_test_connection stand-in: answers from a script, the last answer repeating.
std::vector<int> g_answers;
int g_calls = 0;
int ScriptedTestConnection() {
    const int answer =
        g_answers.empty()
            ? 0
            : g_answers[std::min<std::size_t>(std::size_t(g_calls), g_answers.size() - 1)];
    ++g_calls;
    return answer;
}
int UnusedRequest(uint16_t, const char*, char*, uint8_t*) {
    return -1;
}

int g_libraryStandIn;

// The library loaded but without the exports the wait polls: no look, and the status says no
// device rather than no library. The wait's other cases run through both programs' bindings in
// tests/shell/device_wait_test.cpp.
TEST(WaitForDeviceTest, ExportMissingIsNoDeviceWithoutALook) {
    g_calls = 0;
    g_answers = {1};
    g_hObxLibrary = &g_libraryStandIn;
    test_support::LanguageScope language;
    language.Set(shell::kLanguageEnglish);
    for (const bool requestBound : {false, true}) {
        SCOPED_TRACE(requestBound ? "test connection missing" : "both missing");
        DeviceLink link;
        if (requestBound) {
            link.m_pfnRequest = UnusedRequest;
        }
        RecordingUi ui;
        EXPECT_FALSE(link.WaitForDevice(ui));
        EXPECT_EQ(ui.text[quillmount::kIdStatus], u"Device not connected or busy !");
    }
    EXPECT_EQ(g_calls, 0);
    g_hObxLibrary = nullptr;
}

class DeviceSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls = 0;
        g_answers = {1};
        g_hObxLibrary = &g_libraryStandIn;
        link.m_pfnTestConnection = ScriptedTestConnection;
        link.m_pfnRequest = UnusedRequest;
    }
    void TearDown() override { g_hObxLibrary = nullptr; }
    DeviceLink link;
    RecordingUi ui;
};

TEST_F(DeviceSearchTest, HoldsOnlyEnabledButtonsAndClosesProgressBeforeGivingThemBack) {
    ui.disabled[quillmount::kIdAddRoot] = true;  // someone else's: must stay disabled
    link.DeviceSearch(ui);
    const std::vector<std::string> expected = {"disable 1",      "disable 1000", "text 1012",
                                               "close progress", "enable 1",     "enable 1000"};
    EXPECT_EQ(ui.log, expected);
    EXPECT_TRUE(ui.disabled[quillmount::kIdAddRoot]);
}

TEST_F(DeviceSearchTest, ConnectedDialogMakesNoFurtherCall) {
    link.DeviceSearch(ui);
    link.DeviceSearch(ui);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(ui.text[quillmount::kIdStatus], u"Device connected.");
}

TEST_F(DeviceSearchTest, StopEndsTheWaitBeforeTheNextPoll) {
    g_answers = {0};
    int asked = 0;
    link.DeviceSearch(ui, [&] { return ++asked > 3; });
    EXPECT_EQ(g_calls, 3);
    EXPECT_EQ(ui.text[quillmount::kIdStatus], u"Device not connected or busy !");
    EXPECT_FALSE(ui.disabled[quillmount::kIdSave]);
}

TEST(LoadObxLibraryTest, MissingLibraryLeavesExportsNull) {
    DeviceLink link;
    EXPECT_EQ(link.LoadObxLibrary("libobx_interface_absent.so"), nullptr);
    EXPECT_EQ(link.m_pfnTestConnection, nullptr);
    EXPECT_EQ(link.m_pfnRequest, nullptr);
}

// Both tables are indexed by the same enum; a text left out of one would shift every later
// message of that language onto the wrong situation.
TEST(LoaderMessagesTest, PairsKeepTheirPositions) {
    using quillmount::LoaderMessage;
    using quillmount::MessageOf;
    EXPECT_EQ(MessageOf(LoaderMessage::OpenClientFailed).croatian,
              u"Neuspiješan zahtjev Certifiakt Klijenta !");
    EXPECT_EQ(MessageOf(LoaderMessage::ErrorCaption).croatian, u"Error Message");
    EXPECT_EQ(MessageOf(LoaderMessage::LibraryNotFound).croatian,
              u"OBX DLL biblioteka nije pronađena !");
    EXPECT_EQ(MessageOf(LoaderMessage::LoadRootCaption).english, u"Unesi Glavni Certifikat");
    EXPECT_EQ(MessageOf(LoaderMessage::RootPemFilter).croatian, u"PEM Certificates (*.pem)");
}

}  // namespace

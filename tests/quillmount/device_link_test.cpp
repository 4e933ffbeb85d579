#include "quillmount/store/device_link.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "platform/time.h"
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

struct WaitCase {
    const char* name;
    bool libraryLoaded;
    bool exportsBound;
    std::vector<int> answers;
    uint16_t language;
    bool connected;
    int calls;
    std::u16string status;
};

// Test names show the case, not its bytes.
void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class WaitForDeviceTest : public ::testing::TestWithParam<WaitCase> {
  protected:
    void SetUp() override {
        g_calls = 0;
        g_answers = GetParam().answers;
        g_hObxLibrary = GetParam().libraryLoaded ? &g_libraryStandIn : nullptr;
        language.Set(GetParam().language);
        if (GetParam().exportsBound) {
            link.m_pfnTestConnection = ScriptedTestConnection;
            link.m_pfnRequest = UnusedRequest;
        }
    }
    void TearDown() override { g_hObxLibrary = nullptr; }
    test_support::LanguageScope language;
    DeviceLink link;
    RecordingUi ui;
};

TEST_P(WaitForDeviceTest, PollsUntilAnswerAndShowsStatus) {
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(link.WaitForDevice(ui), GetParam().connected);
    const uint32_t elapsed = platform::TickCount() - start;
    EXPECT_EQ(g_calls, GetParam().calls);
    EXPECT_EQ(ui.text[quillmount::kIdStatus], GetParam().status);
    // Each poll sleeps 40 ms first; generous above, since the machine may be busy.
    EXPECT_GE(int64_t(elapsed), int64_t(GetParam().calls) * 40 - 5);
    EXPECT_LT(int64_t(elapsed), int64_t(GetParam().calls) * 40 + 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForDeviceTest,
    ::testing::Values(
        WaitCase{"LibraryMissing", false, false, {}, 9, false, 0, u"OBX DLL library not found !"},
        WaitCase{"LibraryMissingCroatian",
                 false,
                 false,
                 {},
                 26,
                 false,
                 0,
                 u"OBX DLL biblioteka nije pronađena !"},
        WaitCase{"ExportMissing", true, false, {}, 9, false, 0, u"Device not connected or busy !"},
        WaitCase{"ThirdAnswerFinds", true, true, {0, 0, 1}, 9, true, 3, u"Device connected."},
        WaitCase{"FoundCroatian", true, true, {5}, 26, true, 1, u"Uređaj povezan."},
        WaitCase{"NegativeIsNoDevice", true, true, {-1, 1}, 9, true, 2, u"Device connected."},
        WaitCase{"GivesUpAfter200",
                 true,
                 true,
                 {0},
                 26,
                 false,
                 200,
                 u"Uređaj nije povezan ili je zauzet !"}),
    [](const auto& info) { return std::string(info.param.name); });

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

// The library says the device is held by another program: the status gets a line of our own,
// in the dialog's language; a library that cannot tell (no export) or says no leaves one line.
TEST(DeviceBusyTest, StatusSaysWhyNoDeviceWasFound) {
    struct Case {
        const char* name;
        PFN_OBX_DEVICE_BUSY busy;
        uint16_t language;
        std::u16string status;
    };
    const std::vector<Case> cases = {
        {"busy", [] { return 1; }, shell::kLanguageEnglish,
         u"Device not connected or busy !\nThe device is in use by another program."},
        {"busyCroatian", [] { return 1; }, shell::kLanguageCroatian,
         u"Uređaj nije povezan ili je zauzet !\nUređaj koristi drugi program."},
        {"notBusy", [] { return 0; }, shell::kLanguageEnglish, u"Device not connected or busy !"},
        {"noExport", nullptr, shell::kLanguageEnglish, u"Device not connected or busy !"},
    };
    test_support::LanguageScope language;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls = 0;
        g_answers = {0};
        g_hObxLibrary = &g_libraryStandIn;
        language.Set(c.language);
        DeviceLink link;
        link.m_pfnTestConnection = ScriptedTestConnection;
        link.m_pfnRequest = UnusedRequest;
        link.m_pfnDeviceBusy = c.busy;
        RecordingUi ui;
        int asked = 0;
        EXPECT_FALSE(link.WaitForDevice(ui, [&] { return ++asked > 1; }));
        EXPECT_EQ(ui.text[quillmount::kIdStatus], c.status);
    }
    g_hObxLibrary = nullptr;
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

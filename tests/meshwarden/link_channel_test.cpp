#include "meshwarden/device/link_channel.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "meshwarden/messages.h"
#include "shell/text/language.h"
#include "tests/support/language.h"
#include "tests/support/recording_ui.h"

namespace {

using meshwarden::DirectModeGuard;
using meshwarden::LinkChannel;
using testing_ui::RecordingUi;

class FakeLink : public iKOBRI {
  public:
    // Gives the scripted answers in order and then repeats the last one, so {false} never connects
    // and {false, false, true} connects on the third poll. An empty script answers false.
    bool IsConnected() override {
        const bool answer = polls < int(answers.size()) ? answers[std::size_t(polls)]
                                                        : (!answers.empty() && answers.back());
        ++polls;
        return answer;
    }
    int32_t SendCommand(uint16_t, const char*) override { return -1; }
    const char* GetResponse(int32_t* length) override {
        if (length != nullptr) {
            *length = 0;
        }
        return "";
    }
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override {
        // All bytes offered are recorded even when the returned count is smaller, so a short write
        // still shows the full message that was attempted.
        written.append(reinterpret_cast<const char*>(buffer), std::size_t(length));
        return writeLimit < 0 ? length : std::min(length, writeLimit);
    }
    int32_t ReadRaw(uint8_t*, int32_t) override { return 0; }

    std::vector<bool> answers;
    int polls = 0;
    std::string written;
    // Negative means that every write is accepted whole.
    int32_t writeLimit = -1;
};

// What the operations add to their own not-connected message; the wait itself runs through
// both programs' bindings in tests/shell/device_wait_test.cpp.
TEST(LinkBusyTest, BusyNoteSaysWhyNoDeviceWasFound) {
    struct Case {
        const char* name;
        PFN_IKOBRI_DEVICE_BUSY busy;
        uint16_t language;
        std::u16string note;
    };
    const std::vector<Case> cases = {
        {"busy", [] { return 1; }, shell::kLanguageEnglish,
         u"\nThe device is in use by another program."},
        {"busyCroatian", [] { return 1; }, shell::kLanguageCroatian,
         u"\nUređaj koristi drugi program."},
        {"notBusy", [] { return 0; }, shell::kLanguageEnglish, u""},
        {"noExport", nullptr, shell::kLanguageEnglish, u""},
    };
    test_support::LanguageScope language;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        language.Set(c.language);
        LinkChannel channel;
        channel.m_pfnDeviceBusy = c.busy;
        EXPECT_EQ(channel.BusyNote(), c.note);
    }
}

TEST(LinkSearchTest, HoldsScanAndSaveThenClosesProgress) {
    FakeLink link;
    link.answers = {true};
    LinkChannel channel;
    channel.m_pLink = &link;
    RecordingUi ui;
    // Save is already disabled before the search. It must add no log entry for that button and
    // must not enable it at the end, as the search only gives back what it took.
    ui.disabled[meshwarden::kIdSave] = true;
    channel.DeviceSearch(ui);
    const std::vector<std::string> expected = {"disable 1001", "text 1022", "enable 1001",
                                               "close progress"};
    EXPECT_EQ(ui.log, expected);
    EXPECT_TRUE(ui.disabled[meshwarden::kIdSave]);
}

TEST(LinkSearchTest, StopEndsTheWaitBeforeTheNextPoll) {
    FakeLink link;
    link.answers = {false};
    LinkChannel channel;
    channel.m_pLink = &link;
    RecordingUi ui;
    int asked = 0;
    // The stop question comes before each poll: it answers false twice, letting two polls through,
    // and true the third time, so no third poll is made.
    channel.DeviceSearch(ui, [&] { return ++asked > 2; });
    EXPECT_EQ(link.polls, 2);
    EXPECT_FALSE(channel.m_bConnected);
}

struct CloseCase {
    const char* name;
    bool bound;
    bool open;
    int32_t writeLimit;
    bool closed;  // what Close reports
    const char* written;
    bool openAfter;  // a close that went out short leaves the state open, so Exit tries again
};

// Test names show the case, not its bytes.
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class DirectModeGuardTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(DirectModeGuardTest, ClosesAnOpenDirectModeAndReportsShortWrites) {
    const CloseCase& c = GetParam();
    FakeLink link;
    link.writeLimit = c.writeLimit;
    LinkChannel channel;
    channel.m_pLink = c.bound ? &link : nullptr;
    channel.m_module.m_bDirectMode = c.open;
    {
        DirectModeGuard guard = channel.DirectMode();
        EXPECT_EQ(guard.Close(), c.closed);
        EXPECT_EQ(link.written, c.written);
        EXPECT_EQ(channel.m_module.m_bDirectMode, c.openAfter);
        link.written.clear();
        link.writeLimit = -1;
    }
    // One try per guard; the next guard tries again what is still open.
    EXPECT_EQ(link.written, "");
    EXPECT_EQ(channel.DirectMode().Close(), c.bound);
    EXPECT_EQ(link.written, c.bound && c.openAfter ? "QUITTT" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectModeGuardTest,
    ::testing::Values(CloseCase{"Complete", true, true, -1, true, "QUITTT", false},
                      CloseCase{"Short", true, true, 5, false, "QUITTT", true},
                      CloseCase{"NothingWritten", true, true, 0, false, "QUITTT", true},
                      CloseCase{"NoDriver", false, true, -1, false, "", true},
                      CloseCase{"NotOpen", true, false, -1, true, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DirectModeGuardTest, KeptStaysOpenAndLeaveWritesWhateverTheState) {
    FakeLink link;
    LinkChannel channel;
    channel.m_pLink = &link;
    channel.m_module.m_bDirectMode = true;
    {
        DirectModeGuard guard = channel.DirectMode();
        guard.Keep();
    }
    EXPECT_EQ(link.written, "");
    EXPECT_TRUE(channel.m_module.m_bDirectMode);
    {
        DirectModeGuard first = channel.DirectMode();
        DirectModeGuard moved = std::move(first);
    }
    EXPECT_EQ(link.written, "QUITTT");  // once: the moved-from guard closes nothing
    EXPECT_FALSE(channel.m_module.m_bDirectMode);
    link.written.clear();
    EXPECT_TRUE(channel.DirectMode().Leave());
    EXPECT_EQ(link.written, "QUITTT");
    EXPECT_FALSE(channel.m_module.m_bDirectMode);
}

TEST(LinkBindTest, MissingDriverLeavesNoLink) {
    LinkChannel channel;
    // The library does not exist, so loading fails and the pointer must stay null, the state the
    // other operations treat as no driver.
    channel.Bind("libkobri_absent.so");
    EXPECT_EQ(channel.m_pLink, nullptr);
}

// Both tables are indexed by the same enum; a text left out of one would shift every later
// message of that language onto the wrong situation.
TEST(WifiMessagesTest, PairsKeepTheirPositions) {
    using meshwarden::MessageOf;
    using meshwarden::WifiMessage;
    // The checked entries are spread over the enum, so a text missing before one of them changes
    // what is found there. The Croatian text for AdvancedMode is expected in English.
    EXPECT_EQ(MessageOf(WifiMessage::ErrorCaption).croatian, u"Poruka o pogrešci");
    EXPECT_EQ(MessageOf(WifiMessage::Default).croatian, u"Tvornička postavka");
    EXPECT_EQ(MessageOf(WifiMessage::DeviceNotConnected).croatian,
              u"Uređaj nije povezan ili je zauzet !");
    EXPECT_EQ(MessageOf(WifiMessage::WrongFtpAddress).english, u"WiFi Wrong FTP address !");
    EXPECT_EQ(MessageOf(WifiMessage::AdvancedMode).croatian, u"Advanced Mode");
}

}  // namespace

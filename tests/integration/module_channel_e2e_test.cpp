// The configurator's module channel through libkobri.so and the emulated device over USB/IP.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tests/integration/module_testbed_env.h"
#include "tests/support/open_kept.h"

namespace {

using meshwarden::ModuleChannel;
using meshwarden::WifiMessage;
using module_test::kQuitHex;
using module_test::ModuleTestbed;
using module_test::TestbedEnvironment;
using Clock = std::chrono::steady_clock;

// Each case runs against the one testbed of the process, reset in SetUp, so nothing a case changes
// in the device, the module or the link's state reaches the next. The channel works on the
// testbed's own link, which is why cases can read and force m_module through bed().Link().
class ModuleChannelE2eTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(TestbedEnvironment::testbed, nullptr);
        bed().Reset();
    }
    static ModuleTestbed& bed() { return *TestbedEnvironment::testbed; }
    ModuleChannel channel{bed().Link()};
};

TEST_F(ModuleChannelE2eTest, FreshModuleOpensThroughDiagnosticAndDirectMode) {
    // Filled beforehand so that the check below proves a successful open clears the message, not
    // just that it leaves an empty one alone.
    std::optional<WifiMessage> message = WifiMessage::UnknownError;
    // Frames are compared as a difference, so those of earlier cases on the shared device do not
    // count.
    const int frames = bed().Device().FramesReceived();
    ASSERT_TRUE(test_support::OpenKept(channel, message));
    EXPECT_FALSE(message);
    EXPECT_EQ(bed().Device().FramesReceived() - frames, 2);  // 193 and 213
    EXPECT_TRUE(bed().Link().m_module.m_bDirectMode);
    EXPECT_EQ(bed().Link().m_module.ModuleVersion(), "<4.41>");
    EXPECT_TRUE(bed().Link().m_module.m_bKnownModule);
    // The log writes a carriage return as a backslash and an r, hence the doubled backslashes.
    // "$$$" carries no line end and is an entry of its own.
    EXPECT_EQ(bed().ModuleInput(), (std::vector<std::string>{"$$$", "\\r", "ver\\r"}));
    EXPECT_EQ(bed().CountInLog(kQuitHex), 0);

    // A module already in command mode answers the probe: no framed command at all.
    bed().Link().m_module.m_bDirectMode = false;
    const int before = bed().Device().FramesReceived();
    ASSERT_TRUE(test_support::OpenKept(channel, message));
    EXPECT_EQ(bed().Device().FramesReceived(), before);
    EXPECT_EQ(bed().Link().m_module.ModuleVersion(), "<4.41>");

    std::string reply;
    ASSERT_TRUE(
        channel.SendModuleCommand("ver\r", &reply, 40, channel.Link().m_module.ModuleVersion()));
    EXPECT_EQ(reply, "wifly-EZX Ver: 4.41 Build: r1057, Jan 17 2014 10:23:54 on RN-171\r\n<4.41>");
}

// One way for the open to fail: knob prepares the device before the open, and quits is the number
// of traffic log lines expected to hold QUITTT. A failing 193 expects two, a refused 213 none.
struct OpenFailure {
    const char* name;
    std::function<void(devsim::Device&)> knob;
    WifiMessage message;
    int quits;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const OpenFailure& c, std::ostream* os) {
    *os << c.name;
}

class OpenFailureTest : public ModuleChannelE2eTest,
                        public testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, ReportsItsMessage) {
    GetParam().knob(bed().Device());
    std::optional<WifiMessage> message;
    EXPECT_FALSE(test_support::OpenKept(channel, message));
    EXPECT_EQ(message, GetParam().message);
    EXPECT_EQ(bed().CountInLog(kQuitHex), GetParam().quits);
    // All three failures come before the text exchange, so the module itself must have been sent
    // nothing.
    EXPECT_TRUE(bed().ModuleInput().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    testing::Values(
        OpenFailure{"DiagnosticFails", [](devsim::Device& d) { d.FailCommand(193, true); },
                    WifiMessage::DiagnosticFailed, 2},
        OpenFailure{"DiagnosticWithoutP", [](devsim::Device& d) { d.SetDiagnosticText("FAIL"); },
                    WifiMessage::ModuleError, 2},
        OpenFailure{"DirectModeRefusedTwice", [](devsim::Device& d) { d.FailCommand(213, true); },
                    WifiMessage::OpenDirectFailed, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleChannelE2eTest, LowerCaseDiagnosticPasses) {
    bed().Device().SetDiagnosticText("pass");
    std::optional<WifiMessage> message;
    EXPECT_TRUE(test_support::OpenKept(channel, message));
}

// The message is the same as for a refused 213. What tells the two apart is m_bDirectMode, which
// stays true here because the pass-through did open and just the module's answer is missing.
TEST_F(ModuleChannelE2eTest, SilentModuleFailsAfterDirectModeOpened) {
    bed().Device().ModuleKnob("silent on");
    std::optional<WifiMessage> message;
    EXPECT_FALSE(test_support::OpenKept(channel, message));
    EXPECT_EQ(message, WifiMessage::OpenDirectFailed);
    EXPECT_TRUE(bed().Link().m_module.m_bDirectMode);  // 213 succeeded
}

TEST_F(ModuleChannelE2eTest, RealFirmwareSetExchangeEndsAtThePrompt) {
    bed().Device().ModuleKnob("style real");
    std::optional<WifiMessage> message;
    ASSERT_TRUE(test_support::OpenKept(channel, message));
    EXPECT_EQ(bed().Link().m_module.ModuleVersion(), "<4.41>");
    std::string reply;
    const auto start = Clock::now();
    ASSERT_TRUE(channel.SendModuleCommand("set ip dhcp 1\r", &reply, 40,
                                          channel.Link().m_module.ModuleVersion()));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // This style echoes the command and puts a blank after the prompt; both belong to the reply.
    // The time limit then shows that the prompt ended the wait and not the budget of 40.
    EXPECT_EQ(reply, "set ip dhcp 1\r\nAOK\r\n<4.41> ");
    EXPECT_LT(ms, 1000);  // the budget alone would be 4 s
}

TEST_F(ModuleChannelE2eTest, ChunkedSlowRepliesAreCollectedWhole) {
    std::optional<WifiMessage> message;
    ASSERT_TRUE(test_support::OpenKept(channel, message));
    // Set after the open, so just the exchange under test is delayed and split.
    bed().Device().ModuleKnob("delay 150");
    bed().Device().ModuleKnob("chunk 7 60");
    std::string reply;
    ASSERT_TRUE(
        channel.SendModuleCommand("ver\r", &reply, 40, channel.Link().m_module.ModuleVersion()));
    EXPECT_EQ(reply, "wifly-EZX Ver: 4.41 Build: r1057, Jan 17 2014 10:23:54 on RN-171\r\n<4.41>");
}

// 31 NAKs make the driver give up on one request (result 2); the next attempt opens the
// pass-through, and the module's answer to "$$$" must not be lost to the failed exchange's read.
TEST_F(ModuleChannelE2eTest, RawReplyAfterAFailedFramedExchangeArrivesWhole) {
    iKOBRI* link = bed().Link().m_pLink;
    ASSERT_EQ(link->SendCommand(193, ""), 0);
    // Armed after the 193 so that the NAKs hit the 213 that follows. OpenKept is not used here,
    // because its own "$$$" would take the answer this case is about.
    bed().Device().NakNextFrames(31);
    EXPECT_EQ(link->SendCommand(213, ""), 2);
    ASSERT_EQ(link->SendCommand(213, ""), 0);
    std::string reply;
    ASSERT_TRUE(channel.SendModuleCommand("$$$", &reply, 20, "$$$"));
    EXPECT_EQ(reply, "CMD\r\n");
}

TEST_F(ModuleChannelE2eTest, ConsoleVersion) {
    std::optional<WifiMessage> message;
    ASSERT_TRUE(test_support::OpenKept(channel, message));
    // The reply comes back cut at its line ends, with the prompt as the last line although no line
    // end follows it.
    const std::vector<std::u16string> lines = channel.SendConsoleCommand(u"ver");
    EXPECT_EQ(lines,
              (std::vector<std::u16string>{
                  u"wifly-EZX Ver: 4.41 Build: r1057, Jan 17 2014 10:23:54 on RN-171", u"<4.41>"}));
}

}  // namespace

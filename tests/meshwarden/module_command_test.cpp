#include "meshwarden/module/module_command.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "meshwarden/module/module_channel.h"
#include "tests/meshwarden/fake_module_link.h"

namespace {

using namespace meshwarden;
using testing_link::FakeModuleLink;
using testing_link::kReadError;

TEST(ValueCommandTest, RefusesEveryControlByteAndNothingElse) {
    // Goes through all 256 byte values: 0x00 to 0x1F and 0x7F are refused, 33 in all. Bytes from
    // 0x80 up must pass, or UTF-8 names could not be sent. The byte sits between two letters, so
    // trimming the ends could not hide it.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string value = std::string("a") + char(byte) + "b";
        const bool control = byte < 0x20 || byte == 0x7F;
        const std::optional<std::string> command = ValueCommand("set wlan ssid", value);
        EXPECT_EQ(IsPlainValue(value), !control) << byte;
        if (control) {
            EXPECT_EQ(command, std::nullopt) << byte;
        } else {
            EXPECT_EQ(command, "set wlan ssid " + value + "\r") << byte;
        }
    }
    // An empty value is accepted, and the blank after the command word stays.
    EXPECT_EQ(ValueCommand("join", ""), "join \r");
}

struct JoinCase {
    const char* name;
    std::vector<std::string> chunks;
    bool joined;
    std::string reply;
};
void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.name;
}

class JoinNetworkTest : public testing::TestWithParam<JoinCase> {
  protected:
    void SetUp() override {
        link.m_module.SetModuleVersion("<4.41>");
        link.m_pLink = &fake;
    }
    FakeModuleLink fake;
    LinkChannel link;
    ModuleChannel channel{link};
};

TEST_P(JoinNetworkTest, JudgesTheFirstReplyWithItsFollowUp) {
    const JoinCase& c = GetParam();
    fake.answers["join Gosti\r"] = c.chunks;
    std::string reply = "stale";
    EXPECT_EQ(JoinNetwork(channel, "join Gosti\r", 60, reply), c.joined);
    EXPECT_EQ(reply, c.reply);
    // The follow-up only reads: the join command must have gone out once.
    EXPECT_EQ(fake.written, "join Gosti\r");
}

const std::string kPrompt = "join Gosti\r\n<4.41> ";
// The chunks, then `count` failed reads (60: every try of the follow-up read).
std::vector<std::string> WithReadErrors(std::vector<std::string> chunks, int count) {
    chunks.insert(chunks.end(), std::size_t(count), kReadError);
    return chunks;
}

const std::string kJoined = "Associated!\r\nDHCP: Start\r\nIP=192.168.1.57:2000\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinNetworkTest,
    testing::Values(JoinCase{"DhcpInTheFirstReply", {kJoined + "<4.41>"}, true, kJoined + "<4.41>"},
                    JoinCase{"DhcpInTheFollowUp", {kPrompt, "", kJoined}, true, kPrompt + kJoined},
                    JoinCase{"FailedInTheFollowUp",
                             {kPrompt, "", "Auto-Assoc Gosti chan=0 mode=NONE FAILED\r\n"},
                             false,
                             kPrompt + "Auto-Assoc Gosti chan=0 mode=NONE FAILED\r\n"},
                    JoinCase{"AuthErrInTheFollowUp",
                             {kPrompt, "", "Disconn from Gosti,AUTH-ERR\r\n"},
                             false,
                             kPrompt + "Disconn from Gosti,AUTH-ERR\r\n"},
                    JoinCase{"ErrInTheFirstReply",
                             {"ERR: 2-Many Args\r\n<4.41>"},
                             false,
                             "ERR: 2-Many Args\r\n<4.41>"},
                    JoinCase{"NoFirstReply", {}, false, ""},
                    // Every read after the prompt fails: the device is gone, not joined.
                    JoinCase{"ReadErrorsInTheFollowUp", WithReadErrors({kPrompt, ""}, 60), false,
                             kPrompt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleCommandTest, BlanksBecomeDollars) {
    EXPECT_EQ(meshwarden::BlanksToDollars("Kavana Kod  Mosta"), "Kavana$Kod$$Mosta");
    EXPECT_EQ(meshwarden::BlanksToDollars("my home net"), "my$home$net");
    EXPECT_EQ(meshwarden::BlanksToDollars(""), "");
}

}  // namespace

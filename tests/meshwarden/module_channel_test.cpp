#include "meshwarden/module/module_channel.h"
#include "tests/support/open_kept.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/meshwarden/fake_module_link.h"

namespace {

using meshwarden::LinkChannel;
using meshwarden::ModuleChannel;
using meshwarden::WifiMessage;
using testing_link::FakeModuleLink;
using testing_link::kReadError;

// The order of the members matters: channel is built from link, and link points at fake, so fake
// has to be declared first and destroyed last. A test that needs a missing driver sets m_pLink
// back to null.
class ChannelTest : public ::testing::Test {
  protected:
    void SetUp() override { link.m_pLink = &fake; }
    FakeModuleLink fake;
    LinkChannel link;
    ModuleChannel channel{link};
};

// One scripted read. tries is the budget of fruitless reads, while reads is the total number of
// calls expected, so reads is normally larger than tries when the budget runs out after data has
// come in.
struct ReadCase {
    const char* name;
    std::vector<std::string> chunks;
    int tries;
    std::string token;
    std::string reply;
    int reads;
    bool result;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Without it a failing case would be shown as a dump of bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadModuleReplyTest : public ChannelTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadModuleReplyTest, CollectsUntilTokenOrBudget) {
    const ReadCase& c = GetParam();
    fake.reads.assign(c.chunks.begin(), c.chunks.end());
    // The old text must be gone afterwards: SilentModule expects an empty reply, not "stale".
    std::string reply = "stale";
    EXPECT_EQ(channel.ReadModuleReply(reply, c.tries, c.token), c.result);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(fake.readCalls, c.reads);
}

// Once the token ends the reply, the next quiet read stops the call: TokenAtTheEnd takes one chunk
// and one quiet read, 2 of a budget of 40. Otherwise quiet reads use up the budget, and data does
// not refill it: "a", quiet, "b", quiet is 4 reads with 2 tries, and "c" is never fetched. A
// failed read costs a try too, but the result is false only if it was the last read. The long
// chunk has 206 bytes, so it needs reads of 128 and 78 and then a quiet one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadModuleReplyTest,
    ::testing::Values(
        ReadCase{"TokenAtTheEnd", {"AOK\r\n<4.41>"}, 40, "<4.41>", "AOK\r\n<4.41>", 2, true},
        ReadCase{"TokenFollowedByBlank",
                 {"AOK\r\n", "<4.41> "},
                 40,
                 "<4.41>",
                 "AOK\r\n<4.41> ",
                 3,
                 true},
        ReadCase{"TokenInTheMiddle", {"<4.41> more"}, 5, "<4.41>", "<4.41> more", 6, true},
        ReadCase{"TokenEqualToReply", {"<4.41>"}, 5, "<4.41>", "<4.41>", 6, true},
        ReadCase{
            "DataAfterTokenIsKept", {"x<4.41>", "late", ""}, 40, "<4.41>", "x<4.41>late", 3, true},
        ReadCase{"TokenSeenStaysSet",
                 {"x<4.41>", "late", "", "never"},
                 40,
                 "<4.41>",
                 "x<4.41>late",
                 3,
                 true},
        ReadCase{"BudgetCountsOverTheWholeCall", {"a", "", "b", "", "c"}, 2, "", "ab", 4, true},
        ReadCase{"NoTokenRunsTheBudget", {"AOK"}, 3, "", "AOK", 4, true},
        ReadCase{"SilentModule", {}, 20, "", "", 20, true},
        ReadCase{"ReadErrorLast", {"AOK", kReadError}, 1, "<4.41>", "AOK", 2, false},
        ReadCase{"ReadErrorThenQuiet", {"AOK", kReadError}, 2, "", "AOK", 3, true},
        ReadCase{"ChunkUpToItsFirstNul", {std::string("ab\0cd", 5)}, 1, "", "ab", 2, true},
        ReadCase{"LongChunkIn128ByteReads",
                 {std::string(200, 'x') + "<4.41>"},
                 1,
                 "<4.41>",
                 std::string(200, 'x') + "<4.41>",
                 3,
                 true},
        ReadCase{"CmdEndsTheCommandModeRead", {"CMD\r\n"}, 20, "$$$", "CMD\r\n", 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// tag and known describe the link after the module was really asked. A tag of "<old>" means that
// the stored version must not have been touched.
struct VersionCase {
    const char* name;
    std::string answer;
    bool result;
    std::string tag;
    bool known;
};
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class QueryModuleVersionTest : public ChannelTest,
                               public ::testing::WithParamInterface<VersionCase> {};

TEST_P(QueryModuleVersionTest, AsksAndParses) {
    const VersionCase& c = GetParam();
    fake.answers["ver\r"] = {c.answer};
    link.m_module.SetModuleVersion("<old>");
    std::string reply;
    EXPECT_EQ(channel.QueryModuleVersion(reply, 3, false), c.result);
    EXPECT_EQ(fake.written, "ver\r");
    EXPECT_EQ(link.m_module.ModuleVersion(), c.tag);
    EXPECT_EQ(link.m_module.m_bKnownModule, c.known);
}

// Parse-only judges nothing: even an error reply is taken apart and the query succeeds.
TEST_P(QueryModuleVersionTest, ParseOnlySendsNothing) {
    const VersionCase& c = GetParam();
    link.m_module.SetModuleVersion("<old>");
    std::string reply = c.answer;
    EXPECT_TRUE(channel.QueryModuleVersion(reply, 0, true));
    EXPECT_EQ(fake.written, "");
    EXPECT_EQ(fake.readCalls, 0);
    if (c.result) {
        EXPECT_EQ(link.m_module.ModuleVersion(), c.tag);
        EXPECT_EQ(link.m_module.m_bKnownModule, c.known);
    }
}

// A reply without a usable tag still succeeds and keeps the old version; only an error or silence
// makes the query fail. TagAtPositionZero shows that a line break ahead of the tag does not count
// as text before it. The tag and the known flag are independent: the RN-131 reply stores "<2.32>"
// but leaves the module unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryModuleVersionTest,
    ::testing::Values(VersionCase{"Rn171", "wifly-EZX Ver: 4.41 Build: r1057 on RN-171\r\n<4.41>",
                                  true, "<4.41>", true},
                      VersionCase{"RealStyle", "ver\r\nwifly-EZX Ver 4.00.1 on RN-XV\r\n<4.00> ",
                                  true, "<4.00>", true},
                      VersionCase{"TagAtPositionZero", "\r\n<4.41>\r\n", true, "<old>", false},
                      VersionCase{"TagOfTwoCharacters", "v<>", true, "<>", false},
                      VersionCase{"NoTag", "WiFly Ver 2.23 on 131C83", true, "<old>", false},
                      VersionCase{"UnknownModule", "wifly-GSX Ver 2.32 on RN-131\r\n<2.32>", true,
                                  "<2.32>", false},
                      VersionCase{"Error", "ERR: ?-Cmd\r\n<4.41>", false, "<old>", false},
                      VersionCase{"Silent", "", false, "<old>", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit lets 2 of the 4 bytes of "ver\r" through. The reply is emptied even though no read
// takes place, so a caller cannot mistake older text for an answer.
TEST_F(ChannelTest, ShortWriteFailsWithoutReading) {
    fake.writeLimit = 2;
    std::string reply = "stale";
    EXPECT_FALSE(channel.SendModuleCommand("ver\r", &reply, 40, ""));
    EXPECT_EQ(reply, "");
    EXPECT_EQ(fake.readCalls, 0);
}

TEST_F(ChannelTest, OpenWithoutDriverTouchesNothing) {
    link.m_pLink = nullptr;
    link.m_module.SetModuleVersion("<4.41>");
    std::optional<WifiMessage> message;
    EXPECT_FALSE(test_support::OpenKept(channel, message));
    EXPECT_EQ(message, WifiMessage::LibraryNotFound);
    EXPECT_EQ(fake.log.size(), 0u);
    EXPECT_EQ(link.m_module.ModuleVersion(), "<4.41>");
}

TEST_F(ChannelTest, OpenWhenAlreadyOpenDoesNothing) {
    link.m_module.m_bDirectMode = true;
    std::optional<WifiMessage> message = WifiMessage::OpenDirectFailed;
    EXPECT_TRUE(test_support::OpenKept(channel, message));
    EXPECT_FALSE(message);
    EXPECT_TRUE(fake.log.empty());
}

struct ConsoleCase {
    const char* name;
    std::u16string typed;
    std::string sent;
    std::vector<std::string> chunks;
    // -1 sets no limit. A smaller count than the command's length makes the write come up short,
    // though the fake still records the whole command.
    int32_t writeLimit;
    std::vector<std::u16string> lines;
};
void PrintTo(const ConsoleCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds first, then the given number of quiet reads, then last. The two extra slots are the ends,
// and the untouched strings between them are empty, which the fake plays as reads without data: 50
// gives 52 chunks.
std::vector<std::string> WithEmptyReads(const std::string& first, int empty,
                                        const std::string& last) {
    std::vector<std::string> chunks(std::size_t(empty) + 2);
    chunks.front() = first;
    chunks.back() = last;
    return chunks;
}

class ConsoleTest : public ChannelTest, public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(ConsoleTest, SendsAndLists) {
    const ConsoleCase& c = GetParam();
    fake.answers[c.sent] = c.chunks;
    fake.writeLimit = c.writeLimit;
    EXPECT_EQ(channel.SendConsoleCommand(c.typed), c.lines);
    EXPECT_EQ(fake.written, c.sent);
}

// Failures come back as a line of text in the list, not as a separate result. A blank command
// sends nothing and lists nothing, and a reply that opens with a line break also gives an empty
// list, without the "No WiFi response." line. For "ftp update" the channel reads past the first
// quiet spell, because the outcome arrives well after the "connecting" line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleTest,
    ::testing::Values(
        ConsoleCase{"Version",
                    u"ver",
                    "ver\r",
                    {"wifly-EZX on RN-171\r\n<4.41>"},
                    -1,
                    {u"wifly-EZX on RN-171", u"<4.41>"}},
        ConsoleCase{"TrailingBlanksTrimmed",
                    u"get ftp",
                    "get ftp\r",
                    {"FTP=1.2.3.4:21  \r\n"},
                    -1,
                    {u"FTP=1.2.3.4:21"}},
        ConsoleCase{"Empty", u"  ", "", {}, -1, {}},
        ConsoleCase{"NoResponse", u"exit\\0", "exit", {}, -1, {u"No WiFi response."}},
        ConsoleCase{"ShortWrite", u"ver", "ver\r", {}, 1, {u"Failed to send WiFi request !"}},
        ConsoleCase{"ReplyBeginsWithLineBreak", u"scan", "scan\r", {"\r\nSCAN:Found 0"}, -1, {}},
        ConsoleCase{"FtpWaitsForMore",
                    u"ftp update",
                    "ftp update\r",
                    {"FTP connecting to 1.2.3.4\r\n", "", "", "", "FTP OK.\r\nUPDATE OK"},
                    -1,
                    {u"FTP connecting to 1.2.3.4", u"FTP OK.", u"UPDATE OK"}},
        // The first read's budget is spent before the outcome: only the follow-up gets it.
        ConsoleCase{"FtpOutcomeAfterTheFirstBudget",
                    u"ftp update",
                    "ftp update\r",
                    WithEmptyReads("FTP connecting to 1.2.3.4\r\n", 50, "FTP OK.\r\n"),
                    -1,
                    {u"FTP connecting to 1.2.3.4", u"FTP OK."}},
        ConsoleCase{"Utf8Line", u"x", "x\r", {"Kavana \xC4\x90uro\r\n"}, -1, {u"Kavana Đuro"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

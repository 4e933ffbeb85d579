/*
 * Pins down how replies from the module and commands typed at the console are read as text: when a
 * reply is complete, whether it reports an error, which lines and version tag it holds, and what
 * is masked before it is shown. The tests are tables of inputs and expected results that go
 * through the functions without a link or a device, and no state passes between rows. The token
 * table runs each row as a test of its own. The other tables loop inside one test with EXPECT, so
 * a failing row does not hide the rows after it.
 */
#include "meshwarden/module/module_reply.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace meshwarden;

// One row of the token table. The name becomes part of the test's name, so it has to be unique and
// made of letters, digits or underscores.
struct TokenCase {
    const char* name;
    std::string reply;
    std::string token;
    bool ends;
};
// GoogleTest finds this by argument lookup and prints the row's name for the parameter instead of
// its raw bytes.
void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.name;
}

class TokenRuleTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenRuleTest, DecidesWhetherTheReplyIsComplete) {
    EXPECT_EQ(ReplyEndsWithToken(GetParam().reply, GetParam().token), GetParam().ends);
}

// The token has to close the reply, with at most blanks or CR LF after it; a tab or further text
// means more is coming. A reply that is nothing but the token is not complete, and an empty token
// never matches. The token "$$$" is special: a reply ending in "CMD" completes it as well, while
// "CMD" does nothing for "END:".
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenRuleTest,
    ::testing::Values(TokenCase{"AtTheEnd", "AOK\r\n<4.41>", "<4.41>", true},
                      TokenCase{"InTheMiddle", "AOK <4.41> more", "<4.41>", false},
                      TokenCase{"EqualToTheReply", "<4.41>", "<4.41>", false},
                      TokenCase{"EqualFollowedByBlank", "<4.41> ", "<4.41>", false},
                      TokenCase{"FollowedByBlank", "AOK\r\n<4.41> ", "<4.41>", true},
                      TokenCase{"FollowedByCrLf", "x\r\nEND:\r\n", "END:", true},
                      TokenCase{"FollowedByTab", "x\r\nEND:\t", "END:", false},
                      TokenCase{"FollowedByText", "x\r\nEND: y", "END:", false},
                      TokenCase{"NoToken", "AOK\r\n<4.41>", "", false},
                      TokenCase{"CommandModeAnswer", "CMD\r\n", "$$$", true},
                      TokenCase{"CommandModeAnswerAlone", "CMD", "$$$", true},
                      TokenCase{"CommandModeEcho", "x$$$", "$$$", true},
                      TokenCase{"CmdOnlyForDollars", "CMD\r\n", "END:", false},
                      TokenCase{"CmdNotAtTheEnd", "CMD\r\nERR", "$$$", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty reply counts as an error, since the module said nothing. The error words are
// case-sensitive: "FAILED" is one, "failed" is not. The module names are too, so "rn-171" is not
// known, and RN-131 is not among the accepted ones.
TEST(ReplyChecksTest, ErrorsAndKnownModules) {
    const struct {
        std::string reply;
        bool error;
        bool known;
    } cases[] = {
        {"", true, false},
        {"AOK\r\n<4.41>", false, false},
        {"ERR: ?-Cmd", true, false},
        {"Auto-Assoc x chan=0 mode=NONE FAILED", true, false},
        {"err failed", false, false},
        {"wifly-EZX Ver: 4.41 on RN-171", false, true},
        {"on RN-174\r\n", false, true},
        {"RN-XV", false, true},
        {"on rn-171 RN-131", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsModuleError(c.reply), c.error) << c.reply;
        EXPECT_EQ(IsKnownModule(c.reply), c.known) << c.reply;
    }
}

// CR and LF each end a line and a run of them counts as one break, so "a\r\r\n\n\nb" gives two
// lines and no empty ones. A reply that begins with a break gives no lines at all.
TEST(SplitReplyLinesTest, Table) {
    const struct {
        std::string reply;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n<4.41>", {"a", "b", "<4.41>"}},
        {"a\r\r\n\n\nb", {"a", "b"}},
        {"\r\na\r\nb", {}},
        {"", {}},
        {"one", {"one"}},
        {"a\rb\nc", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitReplyLines(c.reply), c.lines) << c.reply;
    }
}

// Surrounding blanks are dropped and one CR is added. The two typed characters backslash and r at
// the end stand for that CR, so it is not doubled; backslash and 0 at the end suppress it, as
// "$$$" needs. Elsewhere in the line they are sent as typed. Input with nothing left sends
// nothing, not even a CR.
TEST(ConsoleCommandBytesTest, LineEndings) {
    const struct {
        std::u16string typed;
        std::string sent;
    } cases[] = {
        {u"ver", "ver\r"},
        {u"  get ftp \t\r\n", "get ftp\r"},
        {u"ver\\r", "ver\r"},
        {u"$$$\\0", "$$$"},
        {u"a\\rb", "a\\rb\r"},
        {u"a\\rb\\r", "a\\rb\\r\r"},  // only the first "\r" counts, and it is not at the end
        {u"a\\0b\\0", "a\\0b\\0\r"},
        {u"", ""},
        {u" \t ", ""},
        {u"\\0", ""},
        {u"set wlan ssid Kavana Đuro", "set wlan ssid Kavana \xC4\x90uro\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConsoleCommandBytes(c.typed), c.sent);
    }
}

// The search for "<" starts at the second character, so a reply that is only "<4.41>" has no tag.
// Without a closing ">" the result is empty.
TEST(VersionTagTest, TagAfterTheFirstCharacterOnly) {
    const struct {
        std::string reply;
        std::string tag;
    } cases[] = {
        {"wifly-EZX Ver: 4.41 on RN-171\r\n<4.41>", "<4.41>"},
        {"<4.41>", ""},
        {"x<>", "<>"},
        {"no tag here", ""},
        {"x<", ""},
        {"x<4.41", ""},
        {"ver\r\nwifly Ver 2.23\r\n<2.23> ", "<2.23>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionTagOf(c.reply), c.tag) << c.reply;
    }
}

}  // namespace

namespace {

// The module echoes each command: what a secret verb carries, and each known secret, is masked;
// the module's own words stay.
TEST(MaskSecretsTest, Table) {
    // A mask covers everything from the verb's argument to the next CR or LF, so two words become
    // one "****". A listed secret is also found with its blank written as "$": "tajna 1" masks
    // "tajna$1". An empty entry in the list must be passed over, and "Bypass=" must not be taken
    // for "Pass=".
    const struct {
        const char* reply;
        std::vector<std::string> secrets;
        const char* masked;
    } cases[] = {
        {"set ftp pass hunter2 topsecret\r\nERR: 2-Many Args\r\n<4.41> ",
         {},
         "set ftp pass ****\r\nERR: 2-Many Args\r\n<4.41> "},
        {"set wlan pass tajna$1\r\nAOK", {}, "set wlan pass ****\r\nAOK"},
        {"SET WLAN KEY 0123456789ABCDEF\nAOK", {}, "SET WLAN KEY ****\nAOK"},
        {"set wlan phrase x y\rset ftp pass z", {}, "set wlan phrase ****\rset ftp pass ****"},
        {"join Gosti tajna 1\r\nFAILED", {"tajna 1"}, "join Gosti ****\r\nFAILED"},
        {"join Gosti tajna$1", {"tajna 1"}, "join Gosti ****"},
        {"set wlan ssid Gosti\r\nAOK", {"", "other"}, "set wlan ssid Gosti\r\nAOK"},
        {"set ftp pass", {}, "set ftp pass"},  // no argument: nothing to hide
        // The secret fields "get ftp" and "get wlan" list; other fields stay.
        {"FTP=10.0.0.1:21\r\nUser=roving\r\nPass=Pass123\r\nDir=public",
         {},
         "FTP=10.0.0.1:21\r\nUser=roving\r\nPass=****\r\nDir=public"},
        {"SSID=Gosti\nPassphrase=tajna 1\nKey=0123\n",
         {},
         "SSID=Gosti\nPassphrase=****\nKey=****\n"},
        {"Pass=\r\nBypass=x", {}, "Pass=\r\nBypass=x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskSecrets(c.reply, c.secrets), c.masked) << c.reply;
    }
    // The detail is masked without a list of secrets, then its lines are joined by a single LF;
    // the empty line and the trailing blank go.
    EXPECT_EQ(ReplyDetail("set ftp pass hunter2 topsecret\r\n\r\nERR: 2-Many Args\r\n<4.41> "),
              u"set ftp pass ****\nERR: 2-Many Args\n<4.41>");
}

}  // namespace

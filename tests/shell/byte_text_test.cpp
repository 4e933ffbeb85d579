#include "shell/text/byte_text.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/terminal/terminal_text.h"

namespace {

// A name from the air in CP1250, one in UTF-8, and control bytes: the bytes come back as they
// were, the window shows U+FFFD for what is not UTF-8, the terminal \xNN.
TEST(ByteTextTest, KeepsTheBytesAndShowsThemEachWay) {
    const struct {
        std::string bytes;
        std::u16string window;
        std::string terminal;
        bool undecodable;
    } cases[] = {
        {"Ka\xE8"
         "ana",
         u"Ka\uFFFDana", "Ka\\xE8ana", true},
        {"Kafi\xC4\x87", u"Kafić", "Kafić", false},
        {"Esc\x1B[31mRED", u"Esc\x1B[31mRED", "Esc\\x1B[31mRED", false},
        {"a\\b", u"a\\b", "a\\x5Cb", false},
        {"\xC4", u"\uFFFD", "\\xC4", true},  // a cut sequence
        {"\xF0\x9F\x93\xB6", u"\U0001F4F6", "\xF0\x9F\x93\xB6", false},
        {"", u"", "", false},
    };
    for (const auto& c : cases) {
        const std::u16string wide = shell::BytesToWide(c.bytes);
        EXPECT_EQ(shell::WideToBytes(wide), c.bytes) << c.terminal;
        EXPECT_EQ(shell::KeptBytesAsReplacement(wide), c.window) << c.terminal;
        EXPECT_EQ(shell::ShowControlCharacters(shell::WideToBytes(wide)), c.terminal);
        EXPECT_EQ(shell::HoldsUndecodable(wide), c.undecodable) << c.terminal;
        // The same question of the bytes a field hands down: one answer either way.
        EXPECT_EQ(shell::HoldsUndecodable(shell::WideToBytes(wide)), c.undecodable) << c.terminal;
    }
    EXPECT_TRUE(shell::HoldsUndecodable(u"typed \uFFFD"));
    EXPECT_TRUE(shell::HoldsUndecodable(std::string_view("typed \xEF\xBF\xBD")));
    EXPECT_FALSE(shell::HoldsUndecodable(std::string_view("Kavana \xC4\x8Cok")));
}

TEST(ByteTextTest, LinesStayLines) {
    EXPECT_EQ(shell::ShowControlCharactersByLine("Scan failed !\n\nERR\x1B[2J\r\n<4.41>"),
              "Scan failed !\n\nERR\\x1B[2J\\x0D\n<4.41>");
    EXPECT_EQ(shell::ShowControlCharactersByLine("\n"), "\n");
}

}  // namespace

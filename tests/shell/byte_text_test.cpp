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

// The one rule for outside text on a terminal: every character that moves the cursor, changes
// the colours or reorders the line is shown as the bytes it is; letters of any script stay.
TEST(ByteTextTest, TerminalRuleEscapesEveryControlAndReordering) {
    const struct {
        const char* name;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"C0", "a\x07" "b\x1B", "a\\x07b\\x1B"},
        {"DEL", "a\x7F", "a\\x7F"},
        {"C1 as a byte (CSI)",
         "\x9B"
         "31m",
         "\\x9B31m"},
        {"C1 in UTF-8 (CSI)",
         "\xC2\x9B"
         "31m",
         "\\xC2\\x9B31m"},
        {"C1 in UTF-8 (NEL, last)", "\xC2\x85\xC2\x9F", "\\xC2\\x85\\xC2\\x9F"},
        {"right-to-left override", "CN=\xE2\x80\xAEgpj.exe", "CN=\\xE2\\x80\\xAEgpj.exe"},
        {"left-to-right embedding", "\xE2\x80\xAA", "\\xE2\\x80\\xAA"},
        {"pop directional formatting", "\xE2\x80\xAC", "\\xE2\\x80\\xAC"},
        {"left-to-right isolate", "\xE2\x81\xA6", "\\xE2\\x81\\xA6"},
        {"pop directional isolate", "\xE2\x81\xA9", "\\xE2\\x81\\xA9"},
        {"left-to-right mark", "\xE2\x80\x8E", "\\xE2\\x80\\x8E"},
        {"right-to-left mark", "\xE2\x80\x8F", "\\xE2\\x80\\x8F"},
        {"Arabic letter mark", "\xD8\x9C", "\\xD8\\x9C"},
        // Their neighbours are text.
        {"no-break space and letters", "\xC2\xA0\xC5\xBE\xD8\xB9", "\xC2\xA0\xC5\xBE\xD8\xB9"},
        {"zero-width joiner, en dash", "\xE2\x80\x8D\xE2\x80\x93", "\xE2\x80\x8D\xE2\x80\x93"},
        {"word joiner, invisible times", "\xE2\x81\xA0\xE2\x81\xA2", "\xE2\x81\xA0\xE2\x81\xA2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::ShowControlCharacters(c.bytes), c.shown) << c.name;
        EXPECT_EQ(shell::ShowControlCharactersByLine(c.bytes), c.shown) << c.name;
    }
}

TEST(ByteTextTest, LinesStayLines) {
    EXPECT_EQ(shell::ShowControlCharactersByLine("Scan failed !\n\nERR\x1B[2J\r\n<4.41>"),
              "Scan failed !\n\nERR\\x1B[2J\\x0D\n<4.41>");
    EXPECT_EQ(shell::ShowControlCharactersByLine("\n"), "\n");
}

}  // namespace

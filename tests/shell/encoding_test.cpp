/*
 * Pins down the conversion between UTF-16 and bytes, in UTF-8 and in single-byte code pages.
 * Tables of cases feed parameterized tests, and a helper catches standard error so that the debug
 * line of a failed conversion can be compared too. Input that cannot be decoded gives empty text
 * and a trace, while characters that merely have no counterpart are replaced and the rest is kept.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/text/encoding.h"
#include "tests/support/environment.h"

namespace {

using shell::MbyteToWide;
using shell::WideToMbyte;

// Runs `action` with debug output switched on and returns what it wrote to standard error.
template <typename Action>
std::string DebugTraceOf(Action action) {
    test_support::SetEnv("TALVORIN_DEBUG", "1");
    // Empties the buffer first, so that earlier output goes to the real standard error and not
    // into the capture.
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    // Keeps a second descriptor to the real standard error, the only way back once dup2 has
    // replaced it.
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    action();
    // Flushed while the redirection still stands, or buffered text would miss the capture.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    test_support::UnsetEnv("TALVORIN_DEBUG");
    std::string text;
    // The redirected descriptor shares its file position with the capture, which therefore stands
    // at the end of what was written.
    std::rewind(capture);
    // An int, so that a byte of 0xFF stays distinct from EOF.
    for (int c; (c = std::fgetc(capture)) != EOF;) {
        text.push_back(char(c));
    }
    std::fclose(capture);
    return text;
}

struct Utf8Case {
    const char* name;
    std::u16string wide;
    std::string utf8;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Utf8Case& c, std::ostream* out) {
    *out << c.name;
}

class TextUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(TextUtf8Test, WideToMbyteGivesUtf8AndBack) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(WideToMbyte(c.wide), c.utf8);
    EXPECT_EQ(MbyteToWide(c.utf8), c.wide);
}

// The cases run through every UTF-8 length from one to four bytes and the edges around the
// surrogates. U+1F512 is two units in UTF-16 and four bytes, F0 9F 94 92, in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextUtf8Test,
    ::testing::Values(
        Utf8Case{"Empty", u"", ""}, Utf8Case{"Ascii", u"OIB 123", "OIB 123"},
        Utf8Case{"Croatian", u"Tvornička",
                 "Tvorni\xC4\x8D"
                 "ka"},
        Utf8Case{"ThreeBytes", u"Cijena-€", "Cijena-\xE2\x82\xAC"},
        Utf8Case{"Cyrillic", u"Пароль", "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"},
        Utf8Case{"SurrogatePair", u"\U0001F512", "\xF0\x9F\x94\x92"},
        Utf8Case{"LastBmpAndFirstAstral", u"\uFFFD\U00010000", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        Utf8Case{"HighestCodePoint", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nine characters, of which only č takes two bytes.
TEST(TextUtf8Test, CroatianWordIsTenBytesOfUtf8) {
    EXPECT_EQ(WideToMbyte(u"Tvornička").size(), 10u);
}

// Each stray half becomes one U+FFFD, written EF BF BD. A low half before a high one is no pair,
// so it gives two. The literal is split before "b" because b is a hex digit and would be read into
// the escape.
TEST(TextUtf8Test, LoneSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(WideToMbyte(std::u16string{u'a', char16_t(0xD83D), u'b'}),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(WideToMbyte(std::u16string{char16_t(0xDC00), char16_t(0xD800)}),
              "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The length of 5 is given explicitly; built from the literal alone, the view would already stop
// at the NUL and prove nothing.
TEST(TextUtf8Test, InputEndsAtItsFirstNul) {
    EXPECT_EQ(WideToMbyte(std::u16string_view(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(MbyteToWide(std::string_view("ab\0cd", 5)), u"ab");
}

struct InvalidCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const InvalidCase& c, std::ostream* out) {
    *out << c.name;
}

class TextInvalidUtf8Test : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(TextInvalidUtf8Test, GivesEmptyTextAndTrace) {
    // Starts out non-empty, so the empty result has to come from the conversion.
    std::u16string result = u"x";
    const std::string trace = DebugTraceOf([&] { result = MbyteToWide(GetParam().bytes); });
    EXPECT_EQ(result, u"");
    EXPECT_EQ(trace, "Error in function MbyteToWide, MultiByteToWideChar failed to convert !\n");
}

// One bad sequence voids the whole text, including the good letters before it. C0 AF spells the
// slash 0x2F in two bytes where one is due, ED A0 80 would decode to the surrogate D800, and F4 90
// 80 80 to 0x110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(Sequences, TextInvalidUtf8Test,
                         ::testing::Values(InvalidCase{"LoneLeadByte", "Tvorni\xC4"},
                                           InvalidCase{"LeadByteBeforeAscii", "\xC4k"},
                                           InvalidCase{"StrayContinuation", "a\x80"},
                                           InvalidCase{"OverlongSlash", "\xC0\xAF"},
                                           InvalidCase{"OverlongThreeBytes", "\xE0\x80\xAF"},
                                           InvalidCase{"OverlongFourBytes", "\xF0\x80\x80\xAF"},
                                           InvalidCase{"Surrogate", "\xED\xA0\x80"},
                                           InvalidCase{"AboveUnicode", "\xF4\x90\x80\x80"},
                                           InvalidCase{"CutThreeByte", "\xE2\x82"},
                                           InvalidCase{"Latin1", "\xE9t\xE9"},
                                           InvalidCase{"FiveByteForm", "\xF8\x88\x80\x80\x80"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Empty input also gives empty text, so the missing trace is what tells it from a failure.
TEST(TextInvalidUtf8Test, ValidAndEmptyInputLeaveNoTrace) {
    EXPECT_EQ(DebugTraceOf([] { MbyteToWide("Tvorni\xC4\x8Dka"); }), "");
    EXPECT_EQ(DebugTraceOf([] { MbyteToWide(""); }), "");
}

struct CodePageCase {
    const char* name;
    unsigned codePage;
    std::u16string wide;
    std::string bytes;
};

void PrintTo(const CodePageCase& c, std::ostream* out) {
    *out << c.name;
}

class TextCodePageTest : public ::testing::TestWithParam<CodePageCase> {};

// Checked in one direction only, since a character replaced by a question mark cannot be brought
// back.
TEST_P(TextCodePageTest, ConvertsEachCharacterToOneByte) {
    const CodePageCase& c = GetParam();
    EXPECT_EQ(WideToMbyte(c.wide, c.codePage), c.bytes);
}

// A character the page lacks becomes one question mark and not a similar letter: č in 1252 does
// not turn into c. A surrogate pair counts as one character, so the four units of the astral case
// give three bytes. The UTF-8 number takes the same path but may give several bytes per character.
INSTANTIATE_TEST_SUITE_P(
    Characters, TextCodePageTest,
    ::testing::Values(CodePageCase{"CroatianCInCp1250", 1250, u"č", "\xE8"},
                      CodePageCase{"CroatianLettersInCp1250", 1250, u"ČĆŽŠĐčćžšđ",
                                   "\xC8\xC6\x8E\x8A\xD0\xE8\xE6\x9E\x9A\xF0"},
                      CodePageCase{"EuroInCp1250", 1250, u"€", "\x80"},
                      CodePageCase{"LatinInCp1252", 1252, u"Lozinka-é", "Lozinka-\xE9"},
                      CodePageCase{"EuroInCp1252", 1252, u"Cijena-€", "Cijena-\x80"},
                      CodePageCase{"MissingFromCp1252", 1252, u"Lozinka-č", "Lozinka-?"},
                      CodePageCase{"CyrillicInCp1252", 1252, u"Пароль", "??????"},
                      CodePageCase{"AstralIsOneCharacter", 1252, u"a\U0001F512b", "a?b"},
                      CodePageCase{"LoneSurrogate", 1252, std::u16string{u'a', char16_t(0xDFFF)},
                                   "a?"},
                      CodePageCase{"Utf8ByNumber", shell::kCodePageUtf8, u"č", "\xC4\x8D"},
                      CodePageCase{"Empty", 1250, u"", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With no such page there is nothing to replace characters from, so the whole conversion fails,
// unlike a missing character.
TEST(TextCodePageTest, UnknownCodePageGivesEmptyTextAndTrace) {
    std::string result = "x";
    const std::string trace = DebugTraceOf([&] { result = WideToMbyte(u"abc", 99999); });
    EXPECT_EQ(result, "");
    EXPECT_EQ(trace, "Error in function WideToMbyte, WideCharToMultiByte failed to convert !\n");
}

}  // namespace

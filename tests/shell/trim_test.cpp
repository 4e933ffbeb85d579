#include "shell/text/trim.h"

#include <gtest/gtest.h>

namespace {

TEST(TextHelpersTest, TrimTakesOnlyTheNamedSetFromBothEnds) {
    EXPECT_EQ(shell::Trim(" \tx y\r\n"), "x y");
    EXPECT_EQ(shell::Trim(" \r\n\t"), "");
    EXPECT_EQ(shell::Trim(""), "");
    // Vertical tab and form feed are white space to the certificate loader only.
    EXPECT_EQ(shell::Trim("\v x \f"), "\v x \f");
    EXPECT_EQ(shell::Trim("\v x \f", shell::kWhiteSpace), "x");
    EXPECT_EQ(shell::TrimRight("  x \r\n"), "  x");
    // Bytes of a UTF-8 sequence are never trimmed.
    EXPECT_EQ(shell::Trim("\xC4\x90 "), "\xC4\x90");
}

TEST(TextHelpersTest, WideTextTrimsTheSameAsciiSet) {
    EXPECT_EQ(shell::Trim(u"\t Đ \r\n"), u"Đ");
    EXPECT_EQ(shell::TrimRight(u"a 06 -4 WEP  "), u"a 06 -4 WEP");
    // U+2009 and U+0A20 are not blanks, nor confused with ASCII by their low byte.
    EXPECT_EQ(shell::Trim(u"\u2009x\u0A20"), u"\u2009x\u0A20");
    EXPECT_EQ(shell::Trim(u"\v\f", shell::kWhiteSpace), u"");
}

}  // namespace

#include <gtest/gtest.h>

#include "shell/text/language.h"
#include "tests/support/language.h"

namespace {

class TextLanguageTest : public ::testing::TestWithParam<std::pair<uint16_t, bool>> {
  protected:
    void TearDown() override { test_support::ResetLanguage(); }
};

TEST_P(TextLanguageTest, OnlyCroatianPicksTheCroatianText) {
    const shell::MessagePair pair{u"Default", u"Tvornička postavka"};
    const auto [language, croatian] = GetParam();
    g_wLanguage = language;
    EXPECT_EQ(shell::PickText(pair), croatian ? pair.croatian : pair.english);
}

INSTANTIATE_TEST_SUITE_P(Languages, TextLanguageTest,
                         ::testing::Values(std::pair<uint16_t, bool>{9, false},
                                           std::pair<uint16_t, bool>{26, true},
                                           std::pair<uint16_t, bool>{0, false},
                                           std::pair<uint16_t, bool>{27, false},
                                           std::pair<uint16_t, bool>{0x041A, false}));

// Each mark of the picked text gets its value, whatever the order of the marks; a mark without a
// value stays, and a value that holds a mark is not filled again.
TEST(FillTextTest, FillsTheMarksOfThePickedText) {
    const struct {
        shell::MessagePair pair;
        uint16_t language;
        std::initializer_list<std::u16string_view> values;
        std::u16string_view filled;
    } cases[] = {
        {{u"began in %1, now %2.", u"počeo u %1, sada %2."},
         9,
         {u"A", u"B"},
         u"began in A, now B."},
        {{u"began in %1, now %2.", u"sada %2, počeo u %1."},
         26,
         {u"A", u"B"},
         u"sada B, počeo u A."},
        {{u"no mark", u"bez oznake"}, 9, {u"A"}, u"no mark"},
        {{u"%1 and %2", u"%1 i %2"}, 9, {u"%2", u"X"}, u"%2 and X"},
        {{u"only %1", u"samo %1"}, 9, {}, u"only %1"},
    };
    for (const auto& c : cases) {
        const test_support::LanguageScope scope(c.language);
        EXPECT_EQ(shell::FillText(c.pair, c.values), c.filled);
    }
}

TEST(TextLanguageDefaultTest, ProcessStartsInEnglish) {
    EXPECT_EQ(g_wLanguage, shell::kLanguageEnglish);
}

}  // namespace

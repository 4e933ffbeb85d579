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

TEST(TextLanguageDefaultTest, ProcessStartsInEnglish) {
    EXPECT_EQ(g_wLanguage, shell::kLanguageEnglish);
}

}  // namespace

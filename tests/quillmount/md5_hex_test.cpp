#include <gtest/gtest.h>

#include <string>

#include "quillmount/certificates/md5_hex.h"

namespace {

struct Md5Case {
    std::string input;
    const char* digest;
};

void PrintTo(const Md5Case& c, std::ostream* out) {
    *out << '"' << c.input << '"';
}

class Md5HexTest : public ::testing::TestWithParam<Md5Case> {};

// The test suite of RFC 1321, appendix A.5, in upper case.
TEST_P(Md5HexTest, MatchesRfc1321) {
    EXPECT_EQ(quillmount::Md5Hex(GetParam().input), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5HexTest,
    ::testing::Values(
        Md5Case{"", "D41D8CD98F00B204E9800998ECF8427E"},
        Md5Case{"a", "0CC175B9C0F1B6A831C399E269772661"},
        Md5Case{"abc", "900150983CD24FB0D6963F7D28E17F72"},
        Md5Case{"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        Md5Case{"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        Md5Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                "D174AB98D277D9F5A5611C2C9F419D9F"},
        Md5Case{"1234567890123456789012345678901234567890123456789012345678901234567890123456"
                "7890",
                "57EDF4A22BE3C955AC49DA2E2107B67A"}));

TEST(Md5HexBytesTest, CoversEmbeddedNulAndNothingPastTheLength) {
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(quillmount::Md5Hex(withNul), "70350F6027BCE3713F6B76473084309B");
    EXPECT_EQ(quillmount::Md5Hex(std::string_view("abcdef", 3)), quillmount::Md5Hex("abc"));
}

}  // namespace

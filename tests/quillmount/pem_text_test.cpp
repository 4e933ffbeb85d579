#include <gtest/gtest.h>

#include <string>

#include "quillmount/certificates/pem_text.h"

namespace {

using quillmount::PemToText;

struct PemCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PemCase& c, std::ostream* out) {
    *out << c.name;
}

class PemToTextTest : public ::testing::TestWithParam<PemCase> {};

TEST_P(PemToTextTest, Normalises) {
    const PemCase& c = GetParam();
    std::string output = "left over from before";
    PemToText(c.input.data(), std::ptrdiff_t(c.input.size()), output);
    EXPECT_EQ(output, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PemToTextTest,
    ::testing::Values(
        PemCase{"LinesWithBlankLine", "A\nB\n\nC\n", "A\r\nB\r\nC\r\n"},
        PemCase{"OpenSslPem",
                "-----BEGIN CERTIFICATE-----\nMIIB\nAQAB\n-----END CERTIFICATE-----\n",
                "-----BEGIN CERTIFICATE-----\r\nMIIB\r\nAQAB\r\n-----END CERTIFICATE-----\r\n"},
        PemCase{"RunOfBlankLines", "A\n\n\n\nB", "A\r\nB\r\n"},
        PemCase{"TrimmedBothEnds", " \t\r\n\nA\nB\n \t\r\n", "A\r\nB\r\n"},
        PemCase{"CrLfTextOnlyTrimmed", "\r\n A\r\nB\r\n\r\nC\r\n\r\n", "A\r\nB\r\n\r\nC"},
        PemCase{"OneCrLfKeepsStrayLf", "A\nB\r\nC\n", "A\nB\r\nC"},
        PemCase{"SingleLineOnlyTrimmed", "  MIIB  \t", "MIIB"},
        PemCase{"BlankInsideLineKept", "A B\n \nC", "A B\r\n \r\nC\r\n"},
        PemCase{"LoneCrIsNotALineEnd", "A\rB\nC", "A\rB\r\nC\r\n"},
        PemCase{"NulEndsTheText", std::string("A\nB\n\0C\nD", 8), "A\r\nB\r\n"},
        PemCase{"OnlyWhiteSpace", " \r\n\t\n ", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct AbsentCase {
    const char* name;
    const char* bytes;
    std::ptrdiff_t length;
};

void PrintTo(const AbsentCase& c, std::ostream* out) {
    *out << c.name;
}

class PemToTextAbsentTest : public ::testing::TestWithParam<AbsentCase> {};

TEST_P(PemToTextAbsentTest, GivesEmptyText) {
    const AbsentCase& c = GetParam();
    std::string output = "old";
    PemToText(c.bytes, c.length, output);
    EXPECT_EQ(output, "");
}

INSTANTIATE_TEST_SUITE_P(AbsentOrEmpty, PemToTextAbsentTest,
                         ::testing::Values(AbsentCase{"NullBytes", nullptr, 5},
                                           AbsentCase{"ZeroLength", "A\nB", 0},
                                           AbsentCase{"NegativeLength", "A\nB", -3},
                                           AbsentCase{"NulFirst", "\0A\nB", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PemToTextEdgeTest, ReadsNoFurtherThanTheLength) {
    const char bytes[] = "A\nB\nC\n";
    std::string output;
    PemToText(bytes, 3, output);
    EXPECT_EQ(output, "A\r\nB\r\n");
}

}  // namespace

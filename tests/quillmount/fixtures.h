/*
 * Gives the tests their certificate files, the message pairs they compare against and a password.
 * Paths hang off QUILLMOUNT_FIXTURES, which the build must define as a string, and ReadFixture
 * goes through FixturePath.
 */
#pragma once
// The committed certificate files (made by fixtures/make-fixtures.sh) and the texts the openssl
// command line writes for them.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quillmount_test {

// Pass a relative path: joining an absolute one would replace the fixture root.
inline std::filesystem::path FixturePath(const std::string& relative) {
    return std::filesystem::path(QUILLMOUNT_FIXTURES) / relative;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string and no error, so a wrong path shows up only in what the test does next.
inline std::string ReadFixture(const std::string& relative) {
    std::ifstream in(FixturePath(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message texts exactly as the loader shows them.
struct MessageTexts {
    const char* english;
    const char* croatian;
};

// A comparison with these constants is exact, so spelling and the space before the exclamation
// mark count.
inline constexpr MessageTexts kOpenClient{"Failed to open the Client Certificate !",
                                          "Neuspiješan zahtjev Certifiakt Klijenta !"};
inline constexpr MessageTexts kParseClient{
    "Failed to parse the Client Certificate !",
    "Neuspiješno analizirati sintaksu Certifiakt Klijenta !"};
inline constexpr MessageTexts kExtractClient{"Failed to extract the Client Certificate !",
                                             "Neuspiješno izdvajanje Certifiakt Klijenta !"};
inline constexpr MessageTexts kMissingClient{"Missing Client Certificate attributes !",
                                             "Odsutani atributi Certifiakt Klijenta !"};
inline constexpr MessageTexts kOpenRoot{"Failed to open the Root Certificate !",
                                        "Neuspiješan zahtjev Glavni Certifikata !"};
inline constexpr MessageTexts kParseRoot{"Failed to parse the Root Certificate !",
                                         "Neuspiješno analizirati sintaksu Glavni Certifikata !"};

inline constexpr char16_t kPassword[] = u"Secret-2024";

}  // namespace quillmount_test

/*
 * Builds the table by asking iconv about each of the 256 bytes separately, through one descriptor
 * that is closed before the table is returned.
 */
#include <iconv.h>

#include <string>

#include "shell/text/code_page.h"

namespace shell {

std::optional<std::array<char32_t, 256>> CodePageTable(unsigned codePage) {
    const std::string name = "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    if (cd == iconv_t(-1)) {
        return std::nullopt;
    }
    std::array<char32_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        char in = char(byte);
        unsigned char out[8] = {};
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof(out);
        // Back to the initial state, so a byte that failed cannot affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // The byte must give exactly one four-byte unit: 41 00 00 00 is read low byte first as
        // U+0041.
        const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != std::size_t(-1) &&
                        inLeft == 0 && sizeof(out) - outLeft == 4;
        table[byte] = ok ? char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 |
                               char32_t(out[3]) << 24
                         : kNoCharacter;
    }
    iconv_close(cd);
    return table;
}

}  // namespace shell

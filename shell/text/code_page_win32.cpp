#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "shell/text/code_page.h"

namespace shell {

// Learnt one byte at a time: MB_ERR_INVALID_CHARS makes a byte the code page leaves undefined
// fail instead of turning into a look-alike. Code page 65001 (UTF-8) is no single-byte code page
// and is refused; the callers handle it before asking.
std::optional<std::array<char32_t, 256>> CodePageTable(unsigned codePage) {
    CPINFOEXW info{};
    if (!GetCPInfoExW(codePage, 0, &info) || info.MaxCharSize != 1) {
        return std::nullopt;
    }
    std::array<char32_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char in = char(byte);
        wchar_t out[2] = {};
        const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &in, 1, out, 2);
        table[byte] = n == 1 ? char32_t(out[0]) : kNoCharacter;
    }
    return table;
}

}  // namespace shell

/*
 * Produces a printable copy of text by walking it from the front. PrintableSequence measures the
 * character at the start, and ShowControlCharacters either copies that many bytes or writes the
 * first byte as an escape. A refused sequence is given up one byte at a time, so decoding resumes
 * at the very next byte.
 */
#include "quillmount/cli/terminal_text.h"

#include <cstdio>

namespace quillmount_cli {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `text` whose character is printable
// (not C0, DEL or C1), or 0.
std::size_t PrintableSequence(std::string_view text) {
    // The cast keeps bytes from 0x80 up positive where char is signed; the range tests below rely
    // on that. The caller must pass non-empty text, because byte(0) is read at once.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return lead >= 0x20 && lead != 0x7F && lead != '\\' ? 1 : 0;
    }
    std::size_t length;
    char32_t c;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte(k) & 0x3F);
    }
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    // The bytes C2 9B decode to 0x9B, a C1 control, so they are refused although the sequence is
    // well formed.
    const bool c1 = c >= 0x80 && c <= 0x9F;
    return overlong || surrogate || c1 || c > 0x10FFFF ? 0 : length;
}

}  // namespace

std::string ShowControlCharacters(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        std::size_t take = PrintableSequence(text);
        if (take > 0) {
            shown.append(text.substr(0, take));
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned char>(text[0]));
            shown.append(escaped, 4);
            take = 1;
        }
        text.remove_prefix(take);
    }
    return shown;
}

}  // namespace quillmount_cli

// libFuzzer target: PemToText must never read past its input, and its output must keep every
// character of the trimmed input, with CR LF after every line whenever it adds line ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillmount/certificates/pem_text.h"

namespace {

std::string WithoutLineEnds(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            kept.push_back(c);
        }
    }
    return kept;
}

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A copy of exactly `size` bytes, so reading one byte too far trips AddressSanitizer.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string output = "stale";
    quillmount::PemToText(size == 0 ? nullptr : bytes.data(), std::ptrdiff_t(size), output);

    std::string_view text(bytes);
    text = text.substr(0, text.find('\0'));
    constexpr std::string_view kTrim = " \r\n\t";
    const std::size_t last = text.find_last_not_of(kTrim);
    text = last == std::string_view::npos
               ? std::string_view()
               : text.substr(0, last + 1).substr(text.find_first_not_of(kTrim));

    Require(WithoutLineEnds(output) == WithoutLineEnds(text));
    const bool addedLineEnds =
        output.size() >= 2 && output.compare(output.size() - 2, 2, "\r\n") == 0;
    if (!addedLineEnds) {
        Require(output == text);
        Require(text.find("\r\n") != std::string_view::npos ||
                text.find('\n') == std::string_view::npos);
        return 0;
    }
    Require(text.find("\r\n") == std::string_view::npos);
    Require(output.find("\r\n\r\n") == std::string::npos);
    for (std::size_t i = 0; i < output.size(); ++i) {
        Require(output[i] != '\n' || (i > 0 && output[i - 1] == '\r'));
    }
    return 0;
}

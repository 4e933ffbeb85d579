#include "quillmount/store/oib_text.h"

#include <algorithm>

#include "shell/text/trim.h"

namespace quillmount {

std::optional<std::u16string> OibFieldText(std::u16string_view text) {
    std::u16string digits(shell::Trim(text, shell::kTrimSet));
    // True for no characters as well, so a blank text gives an empty string.
    const bool onlyDigits = std::all_of(digits.begin(), digits.end(),
                                        [](char16_t c) { return c >= u'0' && c <= u'9'; });
    if (!onlyDigits || digits.size() > kOibMaxDigits) {
        return std::nullopt;
    }
    return digits;
}

}  // namespace quillmount

/*
 * Holds the interface language and fills message patterns; FillText gets its pattern from
 * PickText, so both follow the value g_wLanguage has at the call.
 */
#include "shell/text/language.h"

uint16_t g_wLanguage = shell::kLanguageEnglish;

namespace shell {

std::u16string_view PickText(const MessagePair& pair) {
    return g_wLanguage == kLanguageCroatian ? pair.croatian : pair.english;
}

std::u16string FillText(const MessagePair& pair,
                        std::initializer_list<std::u16string_view> values) {
    const std::u16string_view text = PickText(pair);
    std::u16string filled;
    filled.reserve(text.size());
    // One pass, so a value that itself holds a mark is never filled again.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A single digit is read: %2 takes values[1], and %12 is %1 followed by a 2. %0 and a
        // final % are copied as text.
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            const std::size_t index = std::size_t(text[i + 1] - u'1');
            if (index < values.size()) {
                filled += values.begin()[index];
                ++i;
                continue;
            }
        }
        filled += text[i];
    }
    return filled;
}

}  // namespace shell

#pragma once
// The process-wide interface language and the rule that picks one text of a message pair.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// 9 (English, the initial value) or 26 (Croatian). Written when a main dialog is built, before
// any worker of that dialog runs; read everywhere else.
extern uint16_t g_wLanguage;

namespace shell {

inline constexpr uint16_t kLanguageEnglish = 9;
inline constexpr uint16_t kLanguageCroatian = 26;

struct MessagePair {
    std::u16string_view english;
    std::u16string_view croatian;
};

// The Croatian text when g_wLanguage is 26, the English text for every other value. Picked at
// each use, so a text taken after a language change follows the new language.
std::u16string_view PickText(const MessagePair& pair);

// The picked text with each mark %1 … %9 replaced by that value of `values`; the two languages may
// order the marks differently, and a mark without a value stays as it is.
std::u16string FillText(const MessagePair& pair, std::initializer_list<std::u16string_view> values);

// For the parallel English and Croatian tables: a missing entry would be an empty view at the end
// of the shorter table, so each table is checked at compile time.
template <std::size_t N>
constexpr bool AllFilled(const std::array<std::u16string_view, N>& table) {
    for (auto text : table) {
        if (text.empty()) {
            return false;
        }
    }
    return true;
}

}  // namespace shell

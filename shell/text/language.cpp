#include "shell/text/language.h"

uint16_t g_wLanguage = shell::kLanguageEnglish;

namespace shell {

std::u16string_view PickText(const MessagePair& pair) {
    return g_wLanguage == kLanguageCroatian ? pair.croatian : pair.english;
}

}  // namespace shell

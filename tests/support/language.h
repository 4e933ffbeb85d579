#pragma once
// The one way tests choose the interface language: a scope that sets it and gives back English,
// the program's initial language, however the test leaves, so no case hands its language on.

#include <cstdint>

#include "shell/text/language.h"

namespace test_support {

inline void ResetLanguage() {
    g_wLanguage = shell::kLanguageEnglish;
}

class LanguageScope {
  public:
    explicit LanguageScope(uint16_t language = shell::kLanguageEnglish) { Set(language); }
    ~LanguageScope() { ResetLanguage(); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

    void Set(uint16_t language) { g_wLanguage = language; }
};

}  // namespace test_support

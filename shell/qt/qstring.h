#pragma once
// UTF-16 views of the message tables to and from Qt's strings, without a conversion.

#include <QString>
#include <string>
#include <string_view>

#include "shell/text/language.h"

namespace shell {

inline QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

inline std::u16string FromQString(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          std::size_t(text.size()));
}

// The text of a pair in the current language.
inline QString Pick(const MessagePair& pair) {
    return ToQString(PickText(pair));
}

}  // namespace shell

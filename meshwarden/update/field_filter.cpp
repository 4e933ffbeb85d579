#include "meshwarden/update/field_filter.h"

namespace meshwarden {

std::u16string FilterFieldText(std::u16string_view text, char16_t separator) {
    std::u16string kept;
    bool afterSeparator = false;
    for (char16_t c : text) {
        if (c == u' ' || (afterSeparator && (c < u'0' || c > u'9'))) {
            continue;
        }
        afterSeparator = afterSeparator || (separator != 0 && c == separator);
        kept.push_back(c);
    }
    return kept;
}

}  // namespace meshwarden

/*
 * Filters what is typed or pasted into the OIB field, replacing the text with its digits and
 * moving the cursor to match.
 */
#include "quillmount/dialog/oib_validator.h"

#include <algorithm>
#include <string>

#include "quillmount/store/oib_text.h"
#include "shell/qt/qstring.h"

namespace quillmount {

QValidator::State OibValidator::validate(QString& input, int& position) const {
    const std::u16string_view typed(reinterpret_cast<const char16_t*>(input.utf16()),
                                    std::size_t(input.size()));
    const std::optional<std::u16string> kept = OibFieldText(typed);
    if (!kept) {
        return Invalid;
    }
    if (kept->size() != typed.size()) {
        // The cursor stays behind the same digit.
        const std::size_t leading = typed.find(*kept);
        position = std::clamp(position - int(leading), 0, int(kept->size()));
        input = shell::ToQString(*kept);
    }
    // A shorter number is acceptable as well, so this result does not mean that the OIB is
    // complete.
    return Acceptable;
}

}  // namespace quillmount

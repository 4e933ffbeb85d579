#pragma once
// What the update panel's host and user fields keep of what is typed or pasted.

#include <string>
#include <string_view>

namespace meshwarden {

// The host and user fields' filter: blanks go; with a separator, so does every character after
// its first occurrence that is not a decimal digit.
std::u16string FilterFieldText(std::u16string_view text, char16_t separator);

}  // namespace meshwarden

#pragma once
// What the OIB field takes from the keyboard or the clipboard. The field holds digits only, at
// most 11; an OIB copied from a document or a spreadsheet cell often brings blanks, a tab or a
// line end along, which are dropped rather than refusing the digits.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmount {

inline constexpr std::size_t kOibMaxDigits = 11;

// The text the field keeps for `text`: without blanks, CR, LF and tab at either end. Nothing when
// what is left is not digits only or has more than 11 of them.
std::optional<std::u16string> OibFieldText(std::u16string_view text);

}  // namespace quillmount

#pragma once
// The OIB: its check digit and where a certificate's name carries one.

#include <string>
#include <string_view>

namespace quillmount {

// ISO 7064 MOD 11,10 check digit of ten digits, as the OIB uses it; '\0' for anything else.
char OibCheckDigit(std::string_view tenDigits);
// Eleven digits whose last is the check digit of the first ten.
bool IsValidOib(std::string_view oib);

// The OIB a name's attribute value carries: the whole value for serialNumber and
// organizationIdentifier, its end for O and CN; with or without "HR" or "VATHR-". Empty if none.
std::string OibInAttributeValue(std::string_view value, bool wholeValue);

}  // namespace quillmount

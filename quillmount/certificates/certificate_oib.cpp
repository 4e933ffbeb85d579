/*
 * Computes and checks the last digit of an OIB and takes the eleven digits out of a certificate
 * name value. The extraction tests only the length, the digits and what stands before them; the
 * check digit is left to IsValidOib.
 */
#include "quillmount/certificates/certificate_oib.h"

namespace quillmount {
namespace {

bool IsDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

char OibCheckDigit(std::string_view tenDigits) {
    if (tenDigits.size() != 10 || !IsDigits(tenDigits)) {
        return '\0';
    }
    int carry = 10;
    for (char c : tenDigits) {
        carry = (carry + (c - '0')) % 10;
        if (carry == 0) {
            carry = 10;
        }
        carry = (carry * 2) % 11;
    }
    // Doubling 1 to 10 never gives a multiple of 11, so carry is 1 to 10 here and so is check,
    // with 10 written as 0. For 1234567890 carry ends at 8, giving '3'.
    const int check = 11 - carry;
    return char('0' + (check == 10 ? 0 : check));
}

bool IsValidOib(std::string_view oib) {
    return oib.size() == 11 && IsDigits(oib) && OibCheckDigit(oib.substr(0, 10)) == oib[10];
}

std::string OibInAttributeValue(std::string_view value, bool wholeValue) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    if (value.size() < 11 || !IsDigits(value.substr(value.size() - 11))) {
        return {};
    }
    const std::string_view digits = value.substr(value.size() - 11);
    std::string_view before = value.substr(0, value.size() - 11);
    if (wholeValue) {
        while (!before.empty() && before.front() == ' ') {
            before.remove_prefix(1);
        }
        // The prefix is matched in exact case and must touch the digits: "HR12345678903" gives
        // them, "HR 12345678903" gives nothing.
        return before.empty() || before == "HR" || before == "VATHR-" ? std::string(digits)
                                                                      : std::string();
    }
    // At the end of a longer name: a twelfth digit would make it some other number.
    return before.empty() || before.back() < '0' || before.back() > '9' ? std::string(digits)
                                                                        : std::string();
}

}  // namespace quillmount

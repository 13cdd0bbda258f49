// Check characters of Chinese identity numbers and credit codes, and the
// Luhn sum of card numbers. Pure tests of a whole text.
#pragma once

#include <optional>
#include <string_view>

namespace ostrel {

// Resident identity number (GB 11643): 17 digits, a check character from
// "10X98765432" (x accepted for X), a month 01-12 and a day 01-31.
bool check_resident_id(std::string_view text);

// Unified social credit code (GB 32100): 18 characters of the credit-code
// alphabet with a matching check character. Lower-case letters fail.
bool check_credit_code(std::string_view text);

// Value (0-30) of a character in "0123456789ABCDEFGHJKLMNPQRTUWXY".
std::optional<int> check_credit_code_alphabet(char32_t ch);

// Whether a non-empty text of ASCII digits has a Luhn sum divisible by 10.
bool luhn_valid(std::string_view digits);

}  // namespace ostrel

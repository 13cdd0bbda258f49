/*
 * Whole-text checks for identity numbers, credit codes and card numbers: each function takes the
 * complete candidate, returns false at the first character outside its alphabet, then compares a
 * weighted sum with the check character.
 */
#include "text/check_digits.h"

#include "text/unicode.h"

namespace ostrel {

namespace {

constexpr std::string_view kCreditCodeAlphabet = "0123456789ABCDEFGHJKLMNPQRTUWXY";
constexpr int kIdWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
constexpr std::string_view kIdCheckChars = "10X98765432";
constexpr int kCreditWeights[17] = {1, 3, 9, 27, 19, 26, 16, 17, 20, 29, 25, 13, 8, 24, 10, 30, 28};

// The caller guarantees that `at` and `at + 1` are ASCII digits inside the text; check_resident_id
// reads positions 10 to 13, which its digit loop has already checked.
int two_digits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

bool check_resident_id(std::string_view text) {
  if (text.size() != 18) return false;  // 18 bytes: non-ASCII text fails below anyway
  int sum = 0;
  for (std::size_t i = 0; i < 17; ++i) {
    if (!is_ascii_digit(static_cast<unsigned char>(text[i]))) return false;
    sum += (text[i] - '0') * kIdWeights[i];
  }
  // Upper-casing lets a lower-case x match the 'X' at index 2 of kIdCheckChars.
  char last = static_cast<char>(ascii_upper(static_cast<unsigned char>(text[17])));
  // sum % 11 is 0 to 10 and indexes all 11 check characters; a sum of 2 expects 'X'.
  if (last != kIdCheckChars[static_cast<std::size_t>(sum % 11)]) return false;
  int month = two_digits(text, 10);
  int day = two_digits(text, 12);
  // Any month may have day 31, so a date such as 0231 passes.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::optional<int> check_credit_code_alphabet(char32_t ch) {
  if (ch >= 0x80) return std::nullopt;
  std::size_t at = kCreditCodeAlphabet.find(static_cast<char>(ch));
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<int>(at);
}

bool check_credit_code(std::string_view text) {
  if (text.size() != 18) return false;
  int values[18];
  for (std::size_t i = 0; i < 18; ++i) {
    // The cast keeps bytes of 0x80 and above positive, so the alphabet lookup rejects them instead
    // of turning them into huge char32_t values.
    std::optional<int> v = check_credit_code_alphabet(static_cast<unsigned char>(text[i]));
    if (!v) return false;
    values[i] = *v;
  }
  int sum = 0;
  for (std::size_t i = 0; i < 17; ++i) sum += values[i] * kCreditWeights[i];
  // The outer % 31 maps a sum divisible by 31 to 0 rather than 31.
  return values[17] == (31 - sum % 31) % 31;
}

bool luhn_valid(std::string_view digits) {
  if (digits.empty()) return false;
  int sum = 0;
  bool twice = false;
  // Starting from the last digit doubles every second digit from the right: with "18", 8 stays and
  // 1 becomes 2, so the sum is 10 and the check passes.
  for (std::size_t i = digits.size(); i-- > 0;) {
    unsigned char c = static_cast<unsigned char>(digits[i]);
    if (!is_ascii_digit(c)) return false;
    int d = c - '0';
    if (twice) {
      d *= 2;
      // Subtracting 9 gives the digit sum of the doubled value, so 7 becomes 14 and then 5.
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

}  // namespace ostrel

#include "report/fingerprint.h"

#include <cstdio>

#include "pattern/regex.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// An opening mark, at most 80 characters that close nothing, a closing
// mark; any opening mark pairs with any closing one.
constexpr std::string_view kQuotedFragment =
    R"(["“'「（(][^"”'」）)]{0,80}["”'」）)])";
constexpr std::string_view kDigitRun = R"(\d+)";

}  // namespace

uint64_t fnv1a64(std::string_view bytes, uint64_t hash) {
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string take_non_blank_chars(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < text.size() && taken < limit;) {
    const std::size_t start = i;
    const char32_t c = decode_utf8(text, i);
    if (is_white_space(c)) continue;
    out.append(text.substr(start, i - start));
    ++taken;
  }
  return out;
}

std::string compute_fingerprint(std::string_view kind, std::string_view text) {
  static RegexCell quoted;
  static RegexCell digits;
  const std::string valid = is_valid_utf8(text) ? std::string(text) : sanitize_utf8(text);
  std::string unquoted =
      quoted.get(kQuotedFragment).replace_all(valid, [](const Match&) { return std::string(); });
  std::string folded =
      digits.get(kDigitRun).replace_all(unquoted, [](const Match&) { return std::string("0"); });
  const uint64_t hash = fnv1a64(take_non_blank_chars(folded, 120), fnv1a64(kind));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  std::string out(kind);
  out += ':';
  out += hex;
  return out;
}

}  // namespace ostrel

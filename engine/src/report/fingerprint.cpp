#include "report/fingerprint.h"

#include <cstdio>
#include <vector>

#include "pattern/regex.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

constexpr std::string_view kDigitRun = R"(\d+)";
constexpr std::size_t kMaxFragmentInside = 80;

bool is_opening_mark(char32_t c) {
  return c == U'"' || c == U'“' || c == U'\'' || c == U'「' || c == U'（' || c == U'(';
}
bool is_closing_mark(char32_t c) {
  return c == U'"' || c == U'”' || c == U'\'' || c == U'」' || c == U'）' || c == U')';
}

// Removes every quoted fragment: an opening mark, at most 80 characters
// that close nothing, a closing mark (any opening mark pairs with any
// closing one), found left to right without overlap. That is a replace-all
// of the pattern ["“'「（(][^"”'」）)]{0,80}["”'」）)], done here in one pass
// with the distance to the next closing mark, because the pattern costs 80
// steps at every opening mark of a long run of them.
std::string remove_quoted_fragments(std::string_view text) {
  const std::u32string chars = chars_from_utf8(text);
  const std::size_t n = chars.size();
  std::vector<std::size_t> next_close(n + 1, n);
  for (std::size_t i = n; i-- > 0;)
    next_close[i] = is_closing_mark(chars[i]) ? i : next_close[i + 1];
  std::u32string kept;
  kept.reserve(n);
  for (std::size_t i = 0; i < n;) {
    if (is_opening_mark(chars[i]) && i + 1 < n) {
      const std::size_t close = next_close[i + 1];
      if (close < n && close - (i + 1) <= kMaxFragmentInside) {
        i = close + 1;
        continue;
      }
    }
    kept.push_back(chars[i++]);
  }
  return utf8_from_chars(kept);
}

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
  static RegexCell digits;
  const std::string unquoted =
      remove_quoted_fragments(is_valid_utf8(text) ? std::string(text) : sanitize_utf8(text));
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

#include "text/width_fold.h"

#include <cstring>

namespace ostrel {

namespace {

// The ASCII byte that the character whose UTF-8 form starts at `p` (with
// `rest` bytes left, at least 1) folds to, or 0 when it stays. Folded
// characters all take three bytes: U+3000 is E3 80 80, U+FF01 to U+FF5E
// are EF BC 81 to EF BD 9E.
char folded_byte(const unsigned char* p, std::size_t rest) {
  if (rest < 3) return 0;
  if (p[0] == 0xE3) return p[1] == 0x80 && p[2] == 0x80 ? ' ' : 0;
  if (p[0] != 0xEF || (p[1] != 0xBC && p[1] != 0xBD) || (p[2] & 0xC0) != 0x80) return 0;
  const char32_t c = 0xFF00 | ((p[1] & 0x03) << 6) | (p[2] & 0x3F);
  const char32_t a = fold_width_char(c);
  if (a != c) return static_cast<char>(a);
  if (c == U'：') {
    // A URL typed in full width: "ｈｔｔｐｓ：／／".
    const std::string_view after(reinterpret_cast<const char*>(p + 3), rest - 3);
    if (after.starts_with("／／") || after.starts_with("//")) return ':';
  }
  return 0;
}

}  // namespace

bool needs_width_fold(std::string_view s) {
  // Chinese text holds a full-width comma or colon every few characters,
  // so the lead byte of the full-width forms is sought with memchr and
  // only its two following bytes are looked at.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (const void* at = std::memchr(p, 0xEF, n); at != nullptr;) {
    const auto* q = static_cast<const unsigned char*>(at);
    const std::size_t i = static_cast<std::size_t>(q - p);
    if (folded_byte(q, n - i) != 0) return true;
    at = i + 1 < n ? std::memchr(q + 1, 0xEF, n - i - 1) : nullptr;
  }
  return s.find("\u3000") != std::string_view::npos;
}

std::string fold_width(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::string out;
  out.reserve(n);
  std::size_t copied = 0;  // bytes of `s` before this are in `out`
  for (std::size_t i = 0; i < n;) {
    if (p[i] != 0xEF && p[i] != 0xE3) {
      ++i;
      continue;
    }
    const char a = folded_byte(p + i, n - i);
    if (a == 0) {
      ++i;
      continue;
    }
    // The lead byte of a valid three-byte form is never a continuation byte
    // of what comes before it, so a decoder of the original and of the copy
    // sees the same characters before and after it.
    out.append(s.data() + copied, i - copied);
    out.push_back(a);
    i += 3;
    copied = i;
  }
  out.append(s.data() + copied, n - copied);
  return out;
}

std::string fold_width_pattern(std::string_view pattern) {
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
  const std::size_t n = pattern.size();
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n;) {
    const char a = (p[i] == 0xEF || p[i] == 0xE3) ? folded_byte(p + i, n - i) : 0;
    if (a == 0) {
      out.push_back(pattern[i++]);
      continue;
    }
    const bool alnum = (a >= '0' && a <= '9') || (a >= 'A' && a <= 'Z') || (a >= 'a' && a <= 'z');
    // Escaping any other ASCII character keeps it literal in a pattern.
    if (!alnum && a != ' ') out.push_back('\\');
    out.push_back(a);
    i += 3;
  }
  return out;
}

}  // namespace ostrel

/*
 * Converts between UTF-8 bytes and Unicode scalar values and classifies characters. decode_utf8 is
 * the one decoder, and chars_from_utf8, is_valid_utf8 and sanitize_utf8 all walk text with it. The
 * last two tell an invalid byte from a literal U+FFFD in the text: a replacement returned after a
 * one-byte advance is invalid, while a real U+FFFD advances three bytes. append_utf8 is the
 * matching encoder. Below 0x80 the classifiers use the inline ASCII tests; above it they use
 * utf8proc's general category.
 */
#include "text/unicode.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace ostrel {

char32_t decode_utf8(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  unsigned char b0 = p[i];
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t c;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and continuation bytes 0x80
  // to 0xBF cannot lead, so all of these fall to the else branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
  } else {
    ++i;
    return kReplacementChar;
  }
  // Only the lead byte is skipped, so the following bytes are decoded again on their own: a
  // trailing "E4 B8" gives two U+FFFD.
  if (i + len > n) {
    ++i;
    return kReplacementChar;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char b = p[i + k];
    // Only the lead is consumed, so the byte that broke the sequence starts the next decode.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacementChar;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are invalid.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacementChar;
  }
  i += len;
  return c;
}

// Surrogates and values beyond U+10FFFF are written as U+FFFD, so the output is always valid
// UTF-8. For example, U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacementChar;
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // U+FFFD takes the three-byte branch, so this recursion goes only one level deep.
    append_utf8(out, kReplacementChar);
  }
}

std::string utf8_from_char(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

std::string utf8_from_chars(std::u32string_view chars) {
  std::string s;
  s.reserve(chars.size() * 3);
  for (char32_t c : chars) append_utf8(s, c);
  return s;
}

// Returns empty as soon as a character is 0x80 or above, which drops what was already lowered. An
// empty input also returns empty, so the two cases look the same to a caller.
std::string ascii_lower_word(std::u32string_view word) {
  std::string out;
  out.reserve(word.size());
  for (char32_t c : word) {
    if (c >= 0x80) return {};
    out.push_back(static_cast<char>(ascii_lower(c)));
  }
  return out;
}

std::u32string chars_from_utf8(std::string_view s) {
  std::u32string out;
  // Each byte yields at most one character, so this reservation is never exceeded.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) out.push_back(decode_utf8(s, i));
  return out;
}

std::size_t count_chars(std::string_view s) {
  // Every byte but the continuation bytes (10xxxxxx) starts a character.
  // Eight bytes at a time: a continuation byte has bit 7 set and bit 6,
  // shifted up onto bit 7, clear; the marks then add up by one multiply.
  const std::size_t n = s.size();
  std::size_t continuations = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // Shifting by one puts each byte's bit 6 under its bit 7. A bit 7 carried into the next byte
    // lands on bit 0 and is masked off. Byte order of the load does not matter, because all eight
    // marks are summed.
    const uint64_t marks = (w & ~(w << 1) & 0x8080808080808080ULL) >> 7;
    // The multiply adds every byte into the top byte, and a total of at most 8 cannot carry. A
    // word holding C3 A9 and six ASCII bytes has one mark, so it counts as seven characters.
    continuations += (marks * 0x0101010101010101ULL) >> 56;
  }
  for (; i < n; ++i) continuations += (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  return n - continuations;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t before = i;
    char32_t c = decode_utf8(s, i);
    if (c == kReplacementChar && i == before + 1) return false;
  }
  return true;
}

// When the text is repaired, the returned view points into `storage`, so `storage` must outlive
// it.
std::string_view valid_utf8(std::string_view s, std::string& storage) {
  if (is_valid_utf8(s)) return s;
  storage = sanitize_utf8(s);
  return storage;
}

// Each invalid byte gets its own U+FFFD, and valid sequences are copied byte for byte. For
// example, "A" E4 B8 becomes "A" followed by EF BF BD twice.
std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t before = i;
    char32_t c = decode_utf8(s, i);
    if (c == kReplacementChar && i == before + 1 && static_cast<unsigned char>(s[before]) >= 0x80) {
      append_utf8(out, kReplacementChar);
    } else {
      out.append(s.substr(before, i - before));
    }
  }
  return out;
}

bool is_han(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2EBEF) ||
         (c >= 0x30000 && c <= 0x323AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x2F800 && c <= 0x2FA1F) || (c >= 0x2E80 && c <= 0x2E99) ||
         (c >= 0x2E9B && c <= 0x2EF3) || (c >= 0x2F00 && c <= 0x2FD5) || c == 0x3005 ||
         c == 0x3007 || (c >= 0x3021 && c <= 0x3029) || (c >= 0x3038 && c <= 0x303B);
}

// Values beyond U+10FFFF count as unassigned and are not passed to utf8proc, whose argument is a
// signed 32-bit code point.
static utf8proc_category_t category(char32_t c) {
  if (c > 0x10FFFF) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

// This relies on utf8proc's category order: Lu to Lo, Mn to Me and Nd to No are each contiguous.
bool is_alphabetic(char32_t c) {
  if (c < 0x80) return is_ascii_alpha(c);
  auto cat = category(c);
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO;
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c);
  auto cat = category(c);
  return (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
         (cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO);
}

bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return is_ascii_digit(c);
  return category(c) == UTF8PROC_CATEGORY_ND;
}

// ASCII and full-width digits are answered directly. Otherwise the code walks back while the
// previous code point is also Nd and lies within ten of c. For U+0663, the walk stops at U+0660,
// since U+065F is not Nd, giving 3.
int decimal_digit_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  if (c >= 0xFF10 && c <= 0xFF19) return static_cast<int>(c - 0xFF10);
  if (!is_decimal_digit(c)) return -1;
  // Decimal digits come in contiguous runs of ten starting at a zero.
  char32_t z = c;
  while (z > 0 && category(z - 1) == UTF8PROC_CATEGORY_ND && c - (z - 1) < 10) --z;
  return static_cast<int>((c - z) % 10);
}

// Marks (Mn to Me) and connector punctuation (Pc) also count as word characters beyond ASCII.
bool is_word_char(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c) || c == '_';
  auto cat = category(c);
  return (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
         (cat >= UTF8PROC_CATEGORY_MN && cat <= UTF8PROC_CATEGORY_ME) ||
         (cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO) ||
         cat == UTF8PROC_CATEGORY_PC;
}

}  // namespace ostrel

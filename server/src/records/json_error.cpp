/*
 * Builds the text of reading errors. JsonError::text adds the position, and fmt_body_error puts
 * the path in front of it. The unexpected_* helpers describe the value that was met, and the msg_*
 * and expect_* helpers fill in the fixed templates. Client strings pass through clip_echo before
 * they are quoted, and unexpected_string escapes them so that control bytes and bad UTF-8 stay
 * readable in a reply.
 */
#include "records/json_error.h"

#include <charconv>
#include <cmath>

#include "text/unicode.h"

namespace ostrel {

std::string JsonError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string fmt_body_error(const JsonError& error) {
  // At the root the path is empty, which gives "missing field `entries`" rather than ": missing
  // field `entries`".
  if (error.path.empty()) return error.text();
  return error.path + ": " + error.text();
}

std::string unexpected_null() {
  return "null";
}

std::string unexpected_bool(bool b) {
  return b ? "boolean `true`" : "boolean `false`";
}

std::string unexpected_unsigned(uint64_t n) {
  return "integer `" + std::to_string(n) + "`";
}

std::string unexpected_signed(int64_t n) {
  return "integer `" + std::to_string(n) + "`";
}

std::string unexpected_float(double d) {
  std::string digits;
  if (std::isnan(d)) {
    digits = "NaN";
  } else if (std::isinf(d)) {
    digits = d < 0 ? "-inf" : "inf";
  } else {
    // Shortest form that reads back the same, never in exponent notation,
    // and always with a decimal point so that 3.0 does not look like 3.
    char buf[400];
    // Fixed notation without a precision gives the shortest digits that read back the same, so
    // 1e20 prints as 100000000000000000000 and 0.1 as 0.1.
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    digits.assign(buf, res.ptr);
    // Whole numbers gain ".0": to_chars gives "3" for 3.0, and the text shows `3.0`.
    if (digits.find('.') == std::string::npos) digits += ".0";
  }
  return "floating point `" + digits + "`";
}

std::string clip_echo(std::string_view value, std::size_t max_chars) {
  std::size_t i = 0;
  // Each step consumes one code point as decode_utf8 advances i, so max_chars counts characters,
  // not bytes; with max_chars 2, "abc" stops at i == 2.
  for (std::size_t n = 0; n < max_chars; ++n) {
    if (i >= value.size()) return std::string(value);
    (void)decode_utf8(value, i);
  }
  // Exactly max_chars characters is not a cut: "ab" with max_chars 2 comes back whole, while "abc"
  // gives "ab…".
  if (i >= value.size()) return std::string(value);
  return std::string(value.substr(0, i)) + "…";
}

std::string unexpected_string(std::string_view whole) {
  const std::string clipped = clip_echo(whole);
  std::string_view s = clipped;
  std::string out = "string \"";
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t start = i;
      char32_t cp = decode_utf8(s, i);
      // A replacement that consumed a single byte marks a byte that starts no valid sequence and
      // becomes U+FFFD; a well-formed multi-byte character is copied as is.
      if (cp == kReplacementChar && i == start + 1) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(s.substr(start, i - start));
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string msg_missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

std::string msg_duplicate_field(std::string_view field) {
  return "duplicate field `" + std::string(field) + "`";
}

std::string msg_invalid_type(std::string_view unexpected, std::string_view expected) {
  std::string out = "invalid type: ";
  out += unexpected;
  out += ", expected ";
  out += expected;
  return out;
}

std::string msg_invalid_value(std::string_view unexpected, std::string_view expected) {
  std::string out = "invalid value: ";
  out += unexpected;
  out += ", expected ";
  out += expected;
  return out;
}

std::string msg_invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string expect_struct_with(std::string_view record, std::size_t fields) {
  return "struct " + std::string(record) + " with " + std::to_string(fields) +
         (fields == 1 ? " element" : " elements");
}

std::string expect_elements_in_sequence(std::size_t taken) {
  return std::to_string(taken) + (taken == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace ostrel

/*
 * Implements the JsonCursor pull parser: peek skips white space, the parse_ methods consume one
 * token each, and the container helpers step through arrays and objects while enter and leave
 * track nesting depth. Every failure goes through fail, which keeps only the first error and
 * stamps it with a line, a column and the key/index path the readers have pushed; after that,
 * every call returns false or -1. parse_any builds a whole value into a nlohmann::json, a Buffered
 * tree, or nothing for SkipValue, counting kept values against kMaxJsonValues.
 */
#include "records/json_cursor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "records/utf8_scan.h"

namespace ostrel {

namespace {

constexpr bool is_json_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Standard UTF-8 encoding in one to four bytes; for example 0xE9 becomes 0xC3 0xA9 (0xC0|3,
// 0x80|0x29).
void append_code_point(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Builds the text for whichever number kind was parsed, for use in invalid-type messages; the
// final empty return covers a type value outside the three enumerators.
std::string JsonNumber::describe() const {
  switch (type) {
    case Type::Unsigned:
      return unexpected_unsigned(u);
    case Type::Signed:
      return unexpected_signed(i);
    case Type::Float:
      return unexpected_float(f);
  }
  return {};
}

bool JsonCursor::fail(JsonErrorClass cls, std::string message, std::size_t position_index) {
  if (error_) return false;
  JsonError e;
  e.cls = cls;
  e.message = std::move(message);
  std::size_t end = std::min(position_index, in_.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < end; ++k) {
    if (in_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  e.line = line;
  e.column = end - line_start;
  e.path = path_text();
  error_ = std::move(e);
  return false;
}

bool JsonCursor::fail_syntax_at(std::string_view message, std::size_t at) {
  // Adds one so the reported column is 1-based for the byte at `at`.
  return fail(JsonErrorClass::Syntax, std::string(message), at + 1);
}

bool JsonCursor::fail_syntax_peek(std::string_view message) {
  // peek() first moves pos_ past white space, so the column points at the offending byte and not
  // at the blank before it.
  peek();
  return fail_syntax_at(message, pos_);
}

bool JsonCursor::fail_data(std::string message) {
  // Uses pos_ unchanged, so the column lands on the last byte of the value just read.
  return fail(JsonErrorClass::Data, std::move(message), pos_);
}

bool JsonCursor::fail_data_peek(std::string message) {
  peek();
  return fail(JsonErrorClass::Data, std::move(message), pos_ + 1);
}

// Scalars are consumed so the error sits after them and can quote them; containers are not
// entered, and the error points at their opening bracket. A syntax error met while reading the
// value wins over the type error.
bool JsonCursor::fail_invalid_type(std::string_view expected) {
  int c = peek();
  switch (c) {
    case -1:
      return fail_syntax_at("EOF while parsing a value", pos_);
    case 'n':
      if (!parse_ident("null")) return false;
      return fail_data(msg_invalid_type(unexpected_null(), expected));
    case 't':
      if (!parse_ident("true")) return false;
      return fail_data(msg_invalid_type(unexpected_bool(true), expected));
    case 'f':
      if (!parse_ident("false")) return false;
      return fail_data(msg_invalid_type(unexpected_bool(false), expected));
    case '"': {
      std::string s;
      if (!parse_string(s)) return false;
      return fail_data(msg_invalid_type(unexpected_string(s), expected));
    }
    case '[':
      return fail_data_peek(msg_invalid_type(unexpected_sequence(), expected));
    case '{':
      return fail_data_peek(msg_invalid_type(unexpected_map(), expected));
    default:
      if (c == '-' || is_digit(c)) {
        JsonNumber n;
        if (!parse_number(n)) return false;
        return fail_data(msg_invalid_type(n.describe(), expected));
      }
      return fail_syntax_at("expected value", pos_);
  }
}

int JsonCursor::peek() {
  while (pos_ < in_.size() && is_json_space(static_cast<unsigned char>(in_[pos_]))) ++pos_;
  if (pos_ >= in_.size()) return -1;
  return static_cast<unsigned char>(in_[pos_]);
}

bool JsonCursor::parse_ident(std::string_view word) {
  // The first byte was seen by the caller.
  ++pos_;
  // Starts at index 1 because the caller has already matched the first letter; nothing past the
  // word is examined.
  for (std::size_t k = 1; k < word.size(); ++k) {
    if (pos_ >= in_.size()) return fail_syntax_at("EOF while parsing a value", pos_);
    if (in_[pos_] != word[k]) return fail_syntax_at("expected ident", pos_);
    ++pos_;
  }
  return true;
}

namespace {

// Bytes from `from` to the closing quote of a string, or to the end when
// there is none: a quote ends the string unless an odd run of backslashes
// comes before it.
std::size_t string_extent(std::string_view in, std::size_t from) {
  // Backslashes are counted back only as far as `from`, so bytes before the string cannot affect
  // the result. Example: in a\"b" the first quote has one backslash (odd) and is skipped, while in
  // a\\" the quote has two (even) and ends the string.
  std::size_t quote = from;
  while ((quote = in.find('"', quote)) != std::string_view::npos) {
    std::size_t backslashes = 0;
    while (quote - backslashes > from && in[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote - from;
    ++quote;
  }
  return in.size() - std::min(from, in.size());
}

}  // namespace

bool JsonCursor::parse_string(std::string& out) {
  out.clear();
  ++pos_;  // the opening quote
  const std::size_t n = in_.size();
  const char* data = in_.data();
  // Escapes only shrink, so the bytes up to the closing quote are enough:
  // a large text is allocated once instead of growing to up to twice its
  // size.
  out.reserve(string_extent(in_, pos_));
  for (;;) {
    std::size_t run = pos_;
    while (pos_ < n && !kJsonStop.stop[static_cast<unsigned char>(data[pos_])]) ++pos_;
    // Non-ASCII text is taken a whole valid sequence at a time.
    while (pos_ < n && static_cast<unsigned char>(data[pos_]) >= 0x80) {
      // A length of 0 means the bytes here do not form a valid UTF-8 sequence.
      std::size_t len = utf8_sequence_length(in_, pos_);
      if (len == 0) return fail_syntax_at("invalid unicode code point", pos_);
      pos_ += len;
      while (pos_ < n && !kJsonStop.stop[static_cast<unsigned char>(data[pos_])]) ++pos_;
    }
    out.append(data + run, pos_ - run);
    // The error is placed at the end of the input, since the closing quote is missing.
    if (pos_ >= n) return fail_syntax_at("EOF while parsing a string", n);
    unsigned char c = static_cast<unsigned char>(data[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) {
      return fail_syntax_at("control character (\\u0000-\\u001F) found while parsing a string",
                            pos_);
    }
    // A backslash.
    ++pos_;
    if (pos_ >= n) return fail_syntax_at("EOF while parsing a string", n);
    char e = data[pos_++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto read_hex4 = [&](uint32_t& v) {
          v = 0;
          for (int k = 0; k < 4; ++k) {
            if (pos_ >= n) return fail_syntax_at("EOF while parsing a string", n);
            int h = hex_value(static_cast<unsigned char>(data[pos_]));
            if (h < 0) return fail_syntax_at("invalid escape", pos_);
            ++pos_;
            v = (v << 4) | static_cast<uint32_t>(h);
          }
          return true;
        };
        uint32_t cp = 0;
        if (!read_hex4(cp)) return false;
        // A trailing surrogate (DC00–DFFF) may not stand alone or come first.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return fail_syntax_at("lone leading surrogate in hex escape", pos_ - 1);
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ >= n) return fail_syntax_at("EOF while parsing a string", n);
          if (data[pos_] != '\\') return fail_syntax_at("unexpected end of hex escape", pos_);
          ++pos_;
          if (pos_ >= n) return fail_syntax_at("EOF while parsing a string", n);
          if (data[pos_] != 'u') return fail_syntax_at("unexpected end of hex escape", pos_);
          ++pos_;
          uint32_t low = 0;
          if (!read_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) {
            return fail_syntax_at("lone leading surrogate in hex escape", pos_ - 1);
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_code_point(out, cp);
        break;
      }
      default:
        return fail_syntax_at("invalid escape", pos_ - 1);
    }
  }
}

// Follows the JSON number grammar: an optional minus sign; then a lone 0 or digits starting 1–9,
// so "01" is rejected; then an optional fraction and an optional signed exponent, each needing at
// least one digit.
bool JsonCursor::parse_number(JsonNumber& out) {
  const std::size_t n = in_.size();
  const std::size_t start = pos_;
  bool negative = false;
  if (in_[pos_] == '-') {
    negative = true;
    ++pos_;
    if (pos_ >= n) return fail_syntax_at("EOF while parsing a value", n);
  }
  std::size_t int_start = pos_;
  if (in_[pos_] == '0') {
    ++pos_;
    if (pos_ < n && is_digit(in_[pos_])) return fail_syntax_at("invalid number", pos_);
  } else if (is_digit(in_[pos_])) {
    while (pos_ < n && is_digit(in_[pos_])) ++pos_;
  } else {
    return fail_syntax_at("invalid number", pos_);
  }
  std::size_t int_end = pos_;
  bool is_float = false;
  auto digits_after = [&]() {
    if (pos_ >= n) return fail_syntax_at("EOF while parsing a value", n);
    if (!is_digit(in_[pos_])) return fail_syntax_at("invalid number", pos_);
    while (pos_ < n && is_digit(in_[pos_])) ++pos_;
    return true;
  };
  if (pos_ < n && in_[pos_] == '.') {
    ++pos_;
    if (!digits_after()) return false;
    is_float = true;
  }
  if (pos_ < n && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
    if (!digits_after()) return false;
    is_float = true;
  }

  // Plain integers keep their integer kind. A non-negative value that fits in 64 bits is Unsigned.
  // A negative one from -1 down to -2^63 is Signed, and -2^63 is set to INT64_MIN directly because
  // negating 2^63 as int64_t would overflow. -0 and integers too large for uint64_t, such as 2^64,
  // drop through to the double path.
  if (!is_float) {
    uint64_t value = 0;
    auto res = std::from_chars(in_.data() + int_start, in_.data() + int_end, value);
    if (res.ec == std::errc()) {
      if (!negative) {
        out.type = JsonNumber::Type::Unsigned;
        out.u = value;
        return true;
      }
      if (value != 0 && value <= uint64_t{1} << 63) {
        out.type = JsonNumber::Type::Signed;
        out.i = value == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(value);
        return true;
      }
      // -0 and integers below the signed range are floating point.
    }
  }

  double d = 0;
  const char* first = in_.data() + start;
  const char* last = in_.data() + pos_;
  // The parse starts at `start`, so any minus sign is included in the double.
  auto res = std::from_chars(first, last, d);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: decide which by the magnitude.
    long long exponent = 0;
    std::string_view text(first, static_cast<std::size_t>(last - first));
    std::size_t epos = text.find_first_of("eE");
    if (epos != std::string_view::npos) {
      std::string_view ex = text.substr(epos + 1);
      bool eneg = !ex.empty() && ex[0] == '-';
      if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.remove_prefix(1);
      for (char ch : ex) exponent = std::min<long long>(exponent * 10 + (ch - '0'), 1000000000LL);
      if (eneg) exponent = -exponent;
    }
    std::string_view mant =
        text.substr(negative ? 1 : 0, epos == std::string_view::npos ? std::string_view::npos
                                                                     : epos - (negative ? 1 : 0));
    std::size_t dot = mant.find('.');
    std::string_view whole = mant.substr(0, dot);
    std::size_t lead = whole.find_first_not_of('0');
    long long magnitude;
    if (lead != std::string_view::npos) {
      magnitude = static_cast<long long>(whole.size() - lead) + exponent;
    } else {
      std::string_view frac =
          dot == std::string_view::npos ? std::string_view() : mant.substr(dot + 1);
      std::size_t nz = frac.find_first_not_of('0');
      magnitude = exponent - static_cast<long long>(nz == std::string_view::npos ? 0 : nz);
    }
    if (magnitude > 0) return fail_syntax_at("number out of range", pos_ - 1);
    // An underflow keeps the sign of the input as a signed zero.
    d = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc()) {
    return fail_syntax_at("invalid number", start);
  }
  // Catches an infinity that from_chars returned without reporting a range error.
  if (std::isinf(d)) return fail_syntax_at("number out of range", pos_ - 1);
  out.type = JsonNumber::Type::Float;
  out.f = d;
  return true;
}

bool JsonCursor::enter() {
  // The depth is checked before it is incremented, so at most kMaxJsonDepth containers can be open
  // at once; each enter is undone by leave when the closing bracket is taken.
  if (depth_ >= kMaxJsonDepth) return fail_syntax_at("recursion limit exceeded", pos_);
  ++depth_;
  ++pos_;
  return true;
}

int JsonCursor::array_next(bool& first) {
  int c = peek();
  if (c == ']') {
    ++pos_;
    leave();
    return 0;
  }
  // A comma is accepted only after an element, and one directly before ']' is a trailing-comma
  // error. The comma expressions record the error and still return -1.
  if (c == ',' && !first) {
    ++pos_;
    c = peek();
    if (c == ']') return fail_syntax_at("trailing comma", pos_), -1;
    if (c == -1) return fail_syntax_at("EOF while parsing a value", pos_), -1;
    return 1;
  }
  if (c == -1) return fail_syntax_at("EOF while parsing a list", pos_), -1;
  if (!first) return fail_syntax_at("expected `,` or `]`", pos_), -1;
  first = false;
  return 1;
}

// Used after a record has read its fixed number of elements. A comma followed by more content is
// reported as trailing characters, and a comma followed by ']' as a trailing comma.
bool JsonCursor::array_end() {
  int c = peek();
  if (c == ']') {
    ++pos_;
    leave();
    return true;
  }
  if (c == ',') {
    ++pos_;
    c = peek();
    if (c == ']') return fail_syntax_at("trailing comma", pos_);
    return fail_syntax_at("trailing characters", pos_);
  }
  if (c == -1) return fail_syntax_at("EOF while parsing a list", pos_);
  return fail_syntax_at("trailing characters", pos_);
}

// Same separator rules as array_next; the key is read into the caller's reusable string.
int JsonCursor::object_next_key(bool& first, std::string& key) {
  int c = peek();
  if (c == '}') {
    ++pos_;
    leave();
    return 0;
  }
  if (c == ',' && !first) {
    ++pos_;
    c = peek();
    if (c == '}') return fail_syntax_at("trailing comma", pos_), -1;
    if (c == -1) return fail_syntax_at("EOF while parsing a value", pos_), -1;
  } else if (c == -1) {
    return fail_syntax_at("EOF while parsing an object", pos_), -1;
  } else if (!first) {
    return fail_syntax_at("expected `,` or `}`", pos_), -1;
  }
  first = false;
  if (c != '"') return fail_syntax_at("key must be a string", pos_), -1;
  if (!parse_string(key)) return -1;
  return 1;
}

bool JsonCursor::object_colon() {
  int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c == -1) return fail_syntax_at("EOF while parsing an object", pos_);
  return fail_syntax_at("expected `:`", pos_);
}

bool JsonCursor::count_value() {
  // The counter is shared by the whole document and counts containers as well as scalars, so the
  // limit of 2^22 (4194304) applies to the total. Going past it is a syntax error that names the
  // limit.
  if (++values_ <= kMaxJsonValues) return true;
  return fail_syntax_at("JSON 里的值太多：一次最多 " + std::to_string(kMaxJsonValues) + " 个",
                        pos_);
}

bool JsonCursor::finish() {
  // An earlier failure stays the reported one; otherwise only white space may remain.
  if (failed()) return false;
  if (peek() != -1) return fail_syntax_at("trailing characters", pos_);
  return true;
}

void JsonCursor::push_key(std::string_view key) {
  // Segments above path_len_ are reused rather than freed, so deep or repeated paths reuse their
  // key strings' storage, and path_ never shrinks.
  if (path_len_ == path_.size()) path_.emplace_back();
  Segment& s = path_[path_len_++];
  s.is_index = false;
  s.key.assign(key);
}

void JsonCursor::push_index(std::size_t index) {
  if (path_len_ == path_.size()) path_.emplace_back();
  Segment& s = path_[path_len_++];
  s.is_index = true;
  s.index = index;
}

// Keys are joined with dots and indexes written in brackets, with no dot before the first key.
// Example: key rules, index 2, key kind gives rules[2].kind; an index first gives [0].name.
std::string JsonCursor::path_text() const {
  std::string out;
  for (std::size_t k = 0; k < path_len_; ++k) {
    const Segment& s = path_[k];
    if (s.is_index) {
      out += '[';
      out += std::to_string(s.index);
      out += ']';
    } else {
      if (k > 0) out += '.';
      out += s.key;
    }
  }
  return out;
}

template <typename V>
bool JsonCursor::parse_any(V& out) {
  constexpr bool kJson = std::is_same_v<V, nlohmann::json>;
  constexpr bool kBuffered = std::is_same_v<V, Buffered>;
  int c = peek();
  if constexpr (kJson || kBuffered) {
    // Only the kept forms count against kMaxJsonValues; SkipValue checks syntax without counting.
    // End of input is left for the switch to report.
    if (c != -1 && !count_value()) return false;
  }
  switch (c) {
    case -1:
      return fail_syntax_at("EOF while parsing a value", pos_);
    case 'n':
      if (!parse_ident("null")) return false;
      if constexpr (kJson) out = nullptr;
      if constexpr (kBuffered) out = Buffered();
      return true;
    case 't':
    case 'f': {
      bool b = c == 't';
      if (!parse_ident(b ? "true" : "false")) return false;
      if constexpr (kJson) out = b;
      if constexpr (kBuffered) out = Buffered(b);
      return true;
    }
    case '"': {
      if constexpr (kJson) {
        std::string s;
        if (!parse_string(s)) return false;
        out = std::move(s);
      } else if constexpr (kBuffered) {
        std::string s;
        if (!parse_string(s)) return false;
        out = Buffered(std::move(s));
      } else {
        std::string s;
        if (!parse_string(s)) return false;
      }
      return true;
    }
    case '[': {
      if (!enter()) return false;
      if constexpr (kJson) out = nlohmann::json::array();
      if constexpr (kBuffered) out = Buffered::array();
      bool first = true;
      std::size_t index = 0;
      for (;;) {
        int r = array_next(first);
        if (r < 0) return false;
        if (r == 0) return true;
        // The index is pushed before the element is parsed so that any error inside it carries the
        // path. On failure it is not popped, because fail has already captured the path text.
        push_index(index++);
        if constexpr (kJson) {
          nlohmann::json item;
          if (!parse_any(item)) return false;
          out.push_back(std::move(item));
        } else if constexpr (kBuffered) {
          out.items().emplace_back();
          if (!parse_any(out.items().back())) return false;
        } else {
          // SkipValue passes the same marker down, since nothing is stored.
          if (!parse_any(out)) return false;
        }
        pop_path();
      }
    }
    case '{': {
      if (!enter()) return false;
      if constexpr (kJson) out = nlohmann::json::object();
      if constexpr (kBuffered) out = Buffered::object();
      bool first = true;
      std::string key;
      for (;;) {
        int r = object_next_key(first, key);
        if (r < 0) return false;
        if (r == 0) return true;
        if (!object_colon()) return false;
        push_key(key);
        if constexpr (kJson) {
          nlohmann::json item;
          if (!parse_any(item)) return false;
          // Assignment by key means a repeated key overwrites the earlier value, whereas the
          // Buffered branch appends every member in order.
          out[key] = std::move(item);
        } else if constexpr (kBuffered) {
          // The member is appended first and its value parsed in place, so no parsed subtree is
          // copied.
          out.members().push_back(BufferedMember{key, Buffered()});
          if (!parse_any(out.members().back().second)) return false;
        } else {
          if (!parse_any(out)) return false;
        }
        pop_path();
      }
    }
    default:
      if (c == '-' || is_digit(c)) {
        JsonNumber num;
        if (!parse_number(num)) return false;
        if constexpr (kJson) {
          switch (num.type) {
            case JsonNumber::Type::Unsigned:
              out = num.u;
              break;
            case JsonNumber::Type::Signed:
              out = num.i;
              break;
            case JsonNumber::Type::Float:
              out = num.f;
              break;
          }
        }
        if constexpr (kBuffered) {
          switch (num.type) {
            case JsonNumber::Type::Unsigned:
              out = Buffered(num.u);
              break;
            case JsonNumber::Type::Signed:
              out = Buffered(num.i);
              break;
            case JsonNumber::Type::Float:
              out = Buffered(num.f);
              break;
          }
        }
        return true;
      }
      return fail_syntax_at("expected value", pos_);
  }
}

// Returns false at once if the cursor has already failed, without reading anything.
bool JsonCursor::parse_value(nlohmann::json& out) {
  return !failed() && parse_any(out);
}
bool JsonCursor::parse_value(Buffered& out) {
  return !failed() && parse_any(out);
}
bool JsonCursor::parse_value(SkipValue& out) {
  return !failed() && parse_any(out);
}

}  // namespace ostrel

/*
 * Reads the text of a ToUnicode CMap into code-space ranges and a table from codes to characters.
 * A small lexer turns the text into tokens: hex and literal strings both become raw bytes, and
 * there are also names, words and brackets. parse scans for the three begin keywords and reads
 * pairs or triples until a token of the wrong kind, usually the end keyword, closes the block.
 * Every kept code goes through define, which keys entries by code and byte length and charges the
 * shared allowance only for new keys. code_length and lookup then serve callers that split a
 * string into codes.
 */
#include "pdf_builtin/unicode_cmap.h"

#include <algorithm>

#include "pdf_builtin/simple_encodings.h"

namespace ostrel {
namespace {

// A destination text longer than this is cut: no ligature needs more.
constexpr std::size_t kMaxTextChars = 64;

// Other covers "<<", ">>" and lone delimiters, all of which parse ignores.
enum class Tok { End, Hex, Name, Word, ArrayOpen, ArrayClose, Other };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // Hex: the bytes; Name, Word: the characters
};

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool is_delim(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Token next() {
    Token t;
    skip_space();
    if (i_ >= s_.size()) return t;
    const char c = s_[i_];
    // "<<" and ">>" are tested before "<" so a dictionary opener is not read as an empty hex
    // string.
    if (c == '<' && i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
      i_ += 2;
      t.kind = Tok::Other;
    } else if (c == '>' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
      i_ += 2;
      t.kind = Tok::Other;
    } else if (c == '<') {
      ++i_;
      t.kind = Tok::Hex;
      // pending holds the first digit of a pair; non-hex characters such as spaces are skipped.
      int pending = -1;
      while (i_ < s_.size() && s_[i_] != '>') {
        const int d = hexval(s_[i_++]);
        if (d < 0) continue;
        if (pending < 0) {
          pending = d;
        } else {
          t.text.push_back(static_cast<char>(pending * 16 + d));
          pending = -1;
        }
      }
      // An odd final digit is padded with zero: "<ABC>" gives the bytes 0xAB 0xC0.
      if (pending >= 0) t.text.push_back(static_cast<char>(pending * 16));
      // Skips the closing '>' if there is one; an unterminated string runs to the end of the
      // input.
      if (i_ < s_.size()) ++i_;
    } else if (c == '(') {
      t.kind = Tok::Hex;  // a literal string stands for its bytes
      ++i_;
      int depth = 1;
      while (i_ < s_.size()) {
        char d = s_[i_++];
        // An escape takes up to three octal digits ("\101" gives 'A'); any other escaped
        // character, such as a parenthesis, stands for itself and leaves the depth alone.
        if (d == '\\' && i_ < s_.size()) {
          d = s_[i_++];
          if (d >= '0' && d <= '7') {
            int v = d - '0';
            for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) {
              v = v * 8 + (s_[i_++] - '0');
            }
            d = static_cast<char>(v);
          } else if (d == 'n')
            d = '\n';
          else if (d == 'r')
            d = '\r';
          else if (d == 't')
            d = '\t';
          else if (d == 'b')
            d = '\b';
          else if (d == 'f')
            d = '\f';
        } else if (d == '(') {
          // Nested unescaped parentheses stay in the text; only the one that brings the depth to
          // zero ends the string, and it is not kept.
          ++depth;
        } else if (d == ')' && --depth == 0) {
          break;
        }
        t.text.push_back(d);
      }
    } else if (c == '[') {
      ++i_;
      t.kind = Tok::ArrayOpen;
    } else if (c == ']') {
      ++i_;
      t.kind = Tok::ArrayClose;
    } else if (c == '/') {
      ++i_;
      t.kind = Tok::Name;
      while (i_ < s_.size() && !is_space(s_[i_]) && !is_delim(s_[i_])) t.text.push_back(s_[i_++]);
    } else if (is_delim(c)) {
      ++i_;
      t.kind = Tok::Other;
    } else {
      t.kind = Tok::Word;
      while (i_ < s_.size() && !is_space(s_[i_]) && !is_delim(s_[i_])) t.text.push_back(s_[i_++]);
    }
    return t;
  }

 private:
  // A '%' comment runs to the line break, which the next pass skips as space.
  void skip_space() {
    while (i_ < s_.size()) {
      if (is_space(s_[i_])) {
        ++i_;
      } else if (s_[i_] == '%') {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
      } else {
        break;
      }
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Big-endian: the bytes 0x01 0x2A give 0x012A; more than 4 bytes would not fit 32 bits.
bool code_of(const std::string& bytes, uint32_t& code) {
  if (bytes.empty() || bytes.size() > 4) return false;
  code = 0;
  for (unsigned char b : bytes) code = (code << 8) | b;
  return true;
}

// A destination: hex UTF-16BE, or a glyph name.
std::u32string dest_text(const Token& t) {
  // An unknown glyph name yields 0, so the text is empty and define ignores it.
  if (t.kind == Tok::Hex) return utf16be_to_chars(t.text, kMaxTextChars);
  if (t.kind == Tok::Name) {
    const char32_t c = glyph_name_char(t.text);
    if (c) return std::u32string(1, c);
  }
  return {};
}

}  // namespace

// Reads two bytes at a time until max_chars; a trailing odd byte is ignored.
std::u32string utf16be_to_chars(std::string_view bytes, std::size_t max_chars) {
  std::u32string out;
  for (std::size_t i = 0; i + 1 < bytes.size() && out.size() < max_chars; i += 2) {
    const char32_t u =
        (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t lo = (static_cast<unsigned char>(bytes[i + 2]) << 8) |
                          static_cast<unsigned char>(bytes[i + 3]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        out.push_back(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A lone surrogate is dropped, consuming only its own two bytes.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    out.push_back(u);
  }
  return out;
}

UnicodeCMap UnicodeCMap::parse(std::string_view text, std::size_t& allowance) {
  UnicodeCMap map;
  Lexer lex(text);
  // Definitions read, overrides included: bounds the work of hostile maps.
  std::size_t work = 4 * kMaxEntries;
  for (Token t = lex.next(); t.kind != Tok::End; t = lex.next()) {
    if (t.kind != Tok::Word) continue;
    if (t.text == "begincodespacerange") {
      for (;;) {
        Token lo = lex.next();
        if (lo.kind != Tok::Hex) break;
        Token hi = lex.next();
        if (hi.kind != Tok::Hex) break;
        // A malformed pair is skipped without ending the block.
        if (lo.text.empty() || lo.text.size() > 4 || lo.text.size() != hi.text.size()) continue;
        if (map.spaces_.size() >= kMaxRanges) continue;
        CodeSpaceRange r;
        r.bytes = static_cast<int>(lo.text.size());
        for (int k = 0; k < r.bytes; ++k) {
          r.lo[k] = static_cast<uint8_t>(lo.text[k]);
          r.hi[k] = static_cast<uint8_t>(hi.text[k]);
        }
        map.spaces_.push_back(r);
      }
    } else if (t.text == "beginbfchar") {
      for (;;) {
        Token src = lex.next();
        if (src.kind != Tok::Hex) break;
        Token dst = lex.next();
        uint32_t code;
        // The destination token is read even when the source is rejected, so pairs stay aligned.
        if (code_of(src.text, code) && work > 0) {
          --work;
          map.define(code, static_cast<int>(src.text.size()), dest_text(dst), allowance);
        }
      }
    } else if (t.text == "beginbfrange") {
      for (;;) {
        Token lo = lex.next();
        if (lo.kind != Tok::Hex) break;
        Token hi = lex.next();
        if (hi.kind != Tok::Hex) break;
        Token dst = lex.next();
        uint32_t a = 0, b = 0;
        // When the pair is not usable, its tokens are still consumed, including a whole array.
        const bool usable = code_of(lo.text, a) && code_of(hi.text, b) &&
                            lo.text.size() == hi.text.size() && a <= b;
        const int length = static_cast<int>(lo.text.size());
        // Array form: elements map consecutive codes from a; elements past b are read and
        // discarded up to ']'.
        if (dst.kind == Tok::ArrayOpen) {
          uint32_t code = a;
          for (Token e = lex.next(); e.kind != Tok::ArrayClose && e.kind != Tok::End;
               e = lex.next()) {
            if (usable && code <= b && work > 0) {
              --work;
              map.define(code++, length, dest_text(e), allowance);
            }
          }
        } else if (dst.kind == Tok::Hex && usable) {
          // The last character counts up with the code.
          std::u32string text = utf16be_to_chars(dst.text, kMaxTextChars);
          // Goes on to the next triple of the block.
          if (text.empty()) continue;
          const char32_t first = text.back();
          // <0010> <0012> <0041> maps 0x10 to 'A', 0x11 to 'B' and 0x12 to 'C'.
          for (uint32_t code = a; work > 0; ++code) {
            --work;
            text.back() = first + (code - a);
            if (text.back() > 0x10FFFF) break;
            map.define(code, length, text, allowance);
            // Testing b before ++code keeps the loop from wrapping when b is 0xFFFFFFFF.
            if (code == b) break;
          }
        }
      }
    }
  }
  return map;
}

void UnicodeCMap::define(uint32_t code, int length, std::u32string text, std::size_t& allowance) {
  if (text.empty()) return;
  if (text.size() == 1 && text[0] >= 0xD800 && text[0] <= 0xDFFF) return;
  auto it = chars_.find(key(code, length));
  // A redefined key takes the new text at no charge; a new key is kept only below kMaxEntries and
  // while allowance lasts.
  if (it != chars_.end()) {
    it->second = std::move(text);
  } else if (chars_.size() < kMaxEntries && allowance > 0) {
    --allowance;
    chars_.emplace(key(code, length), std::move(text));
  }
}

int UnicodeCMap::code_length(std::string_view bytes, bool& defined) const {
  defined = false;
  int shortest = 4;
  // Tries lengths 1 to 4 in order and returns the first for which some range of that length bounds
  // every leading byte.
  for (int len = 1; len <= 4 && len <= static_cast<int>(bytes.size()); ++len) {
    for (const CodeSpaceRange& r : spaces_) {
      if (r.bytes != len) continue;
      bool inside = true;
      for (int k = 0; k < len && inside; ++k) {
        const auto v = static_cast<uint8_t>(bytes[k]);
        inside = v >= r.lo[k] && v <= r.hi[k];
      }
      if (inside) {
        defined = true;
        return len;
      }
    }
  }
  // With no match, the code is as long as the shortest range, 1 without ranges, and never longer
  // than the bytes given.
  for (const CodeSpaceRange& r : spaces_) shortest = std::min(shortest, r.bytes);
  if (spaces_.empty()) shortest = 1;
  return std::min(shortest, static_cast<int>(bytes.size()));
}

const std::u32string* UnicodeCMap::lookup(uint32_t code, int length) const {
  // The length is part of the key, so <41> and <0041> are distinct codes.
  auto it = chars_.find(key(code, length));
  return it == chars_.end() ? nullptr : &it->second;
}

}  // namespace ostrel

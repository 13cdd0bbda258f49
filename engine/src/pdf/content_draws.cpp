// A qpdf pipeline: built as the other sources that reach qpdf's headers.
#include "pdf/content_draws.h"

#include <cstdint>
#include <string_view>
#include <tuple>

#include "pdf_builtin/content_lexer.h"

namespace ostrel {
namespace {

// A token longer than this is cut and never matched: a cut name counts as no name, so a "Do" after
// it is counted as unnamed, and a cut operator is ignored.
constexpr std::size_t kMaxToken = 1024;
// Graphics states saved deeper than this forget their font.
constexpr std::size_t kMaxSavedFonts = 64;

// Clamps at SIZE_MAX so a font's count of shown codes stops growing instead of wrapping.
std::size_t saturating_add(std::size_t a, std::size_t b) {
  return b > SIZE_MAX - a ? SIZE_MAX : a + b;
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name's bytes with its #xx escapes resolved, as PDFium reads them.
std::string decode_name(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A "#" needs two hex digits after it: "A#41" becomes "AA", while "A#4G" or a "#" near the end
    // stays as written.
    if (raw[i] == '#' && i + 2 < raw.size()) {
      const int hi = hex_value(static_cast<unsigned char>(raw[i + 1]));
      const int lo = hex_value(static_cast<unsigned char>(raw[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(raw[i]);
  }
  return out;
}

bool is_number(std::string_view token) {
  // Only the first byte decides; end_token never passes an empty token.
  const char c = token.front();
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool is_paint(std::string_view op) {
  return op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
         op == "b*" || op == "S" || op == "s";
}

bool is_show(std::string_view op) {
  return op == "Tj" || op == "TJ" || op == "'" || op == "\"";
}

}  // namespace

bool is_pdf_separator(unsigned char c) {
  return is_pdf_white(c) || is_pdf_delimiter(c);
}

ContentDrawsSink::ContentDrawsSink(std::size_t limit)
    : Pipeline("content draws", nullptr), limit_(limit) {}

void ContentDrawsSink::write(unsigned char const* data, size_t len) {
  // The limit is checked after the whole chunk is scanned, so the counts include the chunk that
  // crossed it.
  draws_.bytes += len;
  for (std::size_t i = 0; i < len; ++i) byte(data[i]);
  if (draws_.bytes > limit_) throw ContentDrawsStop{};
}

void ContentDrawsSink::finish() {
  // Closes a token left open at the end of the stream, and the separator lets raw_run count a
  // trailing "Do".
  if (state_ == State::Normal) end_token();
  raw_run(' ');
}

// A "Do" found where the operators may not be where PDFium reads them.
void ContentDrawsSink::raw_run(unsigned char c) {
  // Counts only runs of exactly the two bytes "D", "o" between separators: "xDo" and "Doo" are not
  // counted.
  if (is_pdf_separator(c)) {
    if (run_ == 2 && run_do_) ++draws_.unnamed_forms;
    run_ = 0;
    run_do_ = false;
    return;
  }
  if (run_ == 0)
    run_do_ = c == 'D';
  else if (run_ == 1)
    run_do_ = run_do_ && c == 'o';
  else
    run_do_ = false;
  ++run_;
}

void ContentDrawsSink::byte(unsigned char c) {
  switch (state_) {
    case State::Normal:
      break;
    case State::Comment:
      // Bytes are fed to raw_run only once inline image data has been met, since later token
      // boundaries may differ from PDFium's.
      if (uncertain_) raw_run(c);
      if (c == '\r' || c == '\n') state_ = State::Normal;
      return;
    case State::String:
      if (uncertain_) raw_run(c);
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '(') {
        ++string_depth_;
      } else if (c == ')' && --string_depth_ == 0) {
        state_ = State::Normal;
        return;
      }
      // Each byte of the string counts, escapes included.
      ++operand_codes_;  // escapes counted whole: a bound, not the count
      return;
    case State::LessThan:
      // "<<" opens a dictionary and is read as ordinary content; any other byte starts a hex
      // string and is read as its first byte.
      if (c == '<') {  // a dictionary opens
        state_ = State::Normal;
        return;
      }
      state_ = State::Hex;
      [[fallthrough]];
    case State::Hex:
      if (uncertain_) raw_run(c);
      if (c == '>') {
        state_ = State::Normal;
        // An odd digit count rounds up: "<ABC>" counts 2 codes.
        operand_codes_ += (operand_hex_digits_ + 1) / 2;
        operand_hex_digits_ = 0;
      } else if (hex_value(c) >= 0) {
        ++operand_hex_digits_;
      }
      return;
    case State::InlineData:
      // The data ends at "EI" between whitespace and a separator; a reader
      // that ends it elsewhere reads on from there, so every "Do" inside
      // is counted, and the tokens after it may not be PDFium's.
      if (is_pdf_white(before3_) && before2_ == 'E' && before1_ == 'I' && is_pdf_separator(c)) {
        state_ = State::Normal;
        raw_run(c);
        // `c` then goes through the tokenizer below: a "/" after "EI" starts a name.
        break;  // `c` is read as content
      }
      raw_run(c);
      before3_ = before2_;
      before2_ = before1_;
      before1_ = c;
      return;
  }

  if (is_pdf_white(c)) {
    end_token();
    return;
  }
  switch (c) {
    case '%':
      end_token();
      state_ = State::Comment;
      run_ = 0;
      return;
    case '(':
      end_token();
      state_ = State::String;
      string_depth_ = 1;
      escaped_ = false;
      last_ = Last::Other;
      run_ = 0;
      return;
    case '<':
      end_token();
      state_ = State::LessThan;
      last_ = Last::Other;
      run_ = 0;
      return;
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case ')':
      end_token();
      last_ = Last::Other;
      return;
    case '/':
      // A "/" always starts a new token, so "/A/B" yields two names.
      end_token();  // which leaves the token empty
      token_.push_back('/');
      return;
    default:
      if (token_.size() < kMaxToken)
        token_.push_back(static_cast<char>(c));
      else
        token_cut_ = true;
  }
}

void ContentDrawsSink::end_token() {
  if (token_.empty()) return;
  // operand_name_ outlives the numbers that follow, so "/F1 12 Tf" still takes F1 as the font
  // although last_ is no longer a name.
  if (token_[0] == '/') {
    last_ = token_cut_ ? Last::Other : Last::Name;
    if (!token_cut_) last_name_ = decode_name(std::string_view(token_).substr(1));
    operand_name_ = !token_cut_;
  } else if (!token_cut_) {
    operator_token(token_);
  } else {
    last_ = Last::Other;
  }
  token_.clear();
  token_cut_ = false;
}

void ContentDrawsSink::operator_token(const std::string& op) {
  // Numbers return early and keep operand_codes_ and operand_name_ for the operator they belong
  // to.
  if (is_number(op)) {
    last_ = Last::Other;
    return;
  }
  if (op == "Do") {
    // Only a name right before "Do" names the form; "/X 1 Do" is unnamed.
    if (last_ == Last::Name)
      ++draws_.forms[last_name_];
    else
      ++draws_.unnamed_forms;
  } else if (op == "scn" || op == "SCN") {
    if (last_ == Last::Name) ++draws_.patterns[last_name_];
  } else if (is_paint(op)) {
    ++draws_.paints;
  } else if (is_show(op)) {
    ++draws_.paints;
    ++draws_.shows;
    // After a "Q" that closed an unsaved level the font is unknown, and its codes go into
    // shown_in_any_font.
    std::size_t& shown = font_unknown_ ? draws_.shown_in_any_font : draws_.shown[font_];
    shown = saturating_add(shown, operand_codes_);
  } else if (op == "Tf") {
    font_ = operand_name_ ? last_name_ : std::string();
    font_unknown_ = false;
    // Records the font with zero codes even if nothing is shown in it.
    draws_.shown.try_emplace(font_, 0);
  } else if (op == "q") {
    // Past the depth limit a "q" is only counted; the "Q" that closes it leaves the font unknown.
    if (saved_fonts_.size() < kMaxSavedFonts)
      saved_fonts_.emplace_back(font_, font_unknown_);
    else
      ++unsaved_;
  } else if (op == "Q") {
    if (unsaved_ > 0) {
      --unsaved_;
      font_unknown_ = true;
    } else if (!saved_fonts_.empty()) {
      std::tie(font_, font_unknown_) = std::move(saved_fonts_.back());
      saved_fonts_.pop_back();
    }
  } else if (op == "BI") {
    in_inline_dict_ = true;
  } else if (op == "ID" && in_inline_dict_) {
    in_inline_dict_ = false;
    uncertain_ = true;
    state_ = State::InlineData;
    before1_ = before2_ = before3_ = 'x';
    run_ = 0;
    run_do_ = false;
  }
  // Every operator clears the operand state, so codes and names never carry over to the next
  // operator.
  last_ = Last::Other;
  operand_codes_ = 0;
  operand_hex_digits_ = 0;
  operand_name_ = false;
}

}  // namespace ostrel

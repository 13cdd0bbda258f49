// What one content stream draws, read from its operators as the decoder
// produces them: which forms it draws (`Do`) and how often, which patterns
// it selects (`scn`, `SCN`), how many painting and text-showing operators
// it has and how many character codes it shows in each font. Nothing of
// the content is kept.
//
// The reading follows PDFium's tokens: literal strings with their nesting
// and escapes, hex strings, comments and names with #xx escapes. A `Do`
// whose operand is not a name, and any "Do" inside an inline image's data
// (where readers may disagree on where the data ends), cannot be tied to a
// form: they are counted apart, and the caller charges them as the
// costliest form they could draw.
#pragma once

#include <cstddef>
#include <map>
#include <qpdf/Pipeline.hh>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

struct ContentDraws {
  // The decoded bytes, up to just past the reader's limit.
  std::size_t bytes = 0;
  // Operand names (without the slash) of `Do`, with their counts.
  std::map<std::string, std::size_t> forms;
  // `Do` operators whose form could not be told.
  std::size_t unnamed_forms = 0;
  // Pattern names selected for filling or stroking, with their counts.
  std::map<std::string, std::size_t> patterns;
  // Operators that paint a path or show text, each of which may draw the
  // current pattern once.
  std::size_t paints = 0;
  // Text-showing operators.
  std::size_t shows = 0;
  // Character codes shown (string bytes, an upper bound for a one-byte
  // font), by the name of the font chosen with `Tf`; "" for text shown
  // before the stream chose one, in the font its drawer left current. A
  // font chosen but never shown is listed with 0.
  std::map<std::string, std::size_t> shown;
  // Codes shown after `Q` put back a font this reader did not keep (saves
  // nested deeper than it follows): any of the fonts above.
  std::size_t shown_in_any_font = 0;
};

// The end of a decoding chain that reads the content as it comes; throws
// ContentDrawsStop once more than `limit` bytes came.
class ContentDrawsSink : public Pipeline {
 public:
  explicit ContentDrawsSink(std::size_t limit);
  void write(unsigned char const* data, size_t len) override;
  void finish() override;
  // What was read; the last token is taken once finish() has run.
  const ContentDraws& draws() const { return draws_; }
  bool over_limit() const { return draws_.bytes > limit_; }

 private:
  enum class State { Normal, Comment, String, Hex, LessThan, InlineData };
  enum class Last { Other, Name, Id };

  void byte(unsigned char c);
  void end_token();
  void operator_token(const std::string& op);
  void raw_run(unsigned char c);

  std::size_t limit_;
  ContentDraws draws_;
  State state_ = State::Normal;
  int string_depth_ = 0;
  bool escaped_ = false;
  // The token being read in the normal state: a name (leading '/') or a
  // regular run; cut at kMaxToken bytes, which no real name reaches.
  std::string token_;
  bool token_cut_ = false;
  Last last_ = Last::Other;
  std::string last_name_;
  // Between BI and ID.
  bool in_inline_dict_ = false;
  // After an inline image PDFium may read the tokens otherwise: from then
  // on a "Do" inside a string, hex string or comment is counted too.
  bool uncertain_ = false;
  // Inside an inline image: the three bytes before, to find " EI".
  unsigned char before1_ = 'x';
  unsigned char before2_ = 'x';
  unsigned char before3_ = 'x';
  // Since the last operator: string bytes and hex digits of the operands,
  // and whether a name was among them.
  std::size_t operand_codes_ = 0;
  std::size_t operand_hex_digits_ = 0;
  bool operand_name_ = false;
  // The font chosen last ("" before any), unless a restore made it unknown;
  // the fonts that `q` saved, and how many saves past the deepest kept.
  std::string font_;
  bool font_unknown_ = false;
  std::vector<std::pair<std::string, bool>> saved_fonts_;
  std::size_t unsaved_ = 0;
  // The regular run being read where "Do" is looked for in raw bytes.
  std::size_t run_ = 0;
  bool run_do_ = false;
};

struct ContentDrawsStop {};

// True for PDF whitespace and delimiters: the bytes that end a token.
bool is_pdf_separator(unsigned char c);

}  // namespace ostrel

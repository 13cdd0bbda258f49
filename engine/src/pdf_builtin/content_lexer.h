// A page's content stream as the text extractor reads it: operators with the
// operands before them. Only what text needs is kept (numbers, strings, names
// and arrays of those); dictionaries, inline images and anything malformed
// are stepped over, never failed on, so a damaged stream still gives the text
// of its readable part. Nothing is allocated per token once the buffers have
// grown to the stream's largest operand list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// PDF whitespace and delimiters: the bytes that end a token.
bool is_pdf_white(unsigned char c);
bool is_pdf_delimiter(unsigned char c);

struct ContentOperand {
  enum class Kind : unsigned char { Number, String, Name, Array, Other };
  Kind kind = Kind::Other;
  double number = 0;  // Number
  std::string text;   // String: its bytes; Name: "/" and the decoded name
  // Array: its items are array_items()[first, first + count); arrays inside
  // it count as Other.
  std::size_t first = 0;
  std::size_t count = 0;
};

class ContentLexer {
 public:
  // At most this many operands are kept per operator (the first ones).
  static constexpr std::size_t kMaxOperands = 64;

  explicit ContentLexer(std::string_view content) : s_(content) {}

  // Reads up to the next operator; false at the end of the content.
  bool next();
  std::string_view op() const { return op_; }
  std::size_t operand_count() const { return count_; }
  const ContentOperand& operand(std::size_t i) const { return operands_[i]; }
  const ContentOperand& array_item(std::size_t i) const { return items_[i]; }
  // The inline images (BI … ID … EI) stepped over so far.
  std::size_t inline_images() const { return inline_images_; }

 private:
  enum class Token {
    End,
    Number,
    String,
    Name,
    Keyword,
    ArrayOpen,
    ArrayClose,
    DictOpen,
    DictClose
  };

  Token token(ContentOperand& into);
  void skip_space();
  void read_literal(std::string& out);
  void read_hex(std::string& out);
  void read_name(std::string& out);
  void skip_inline_image();
  ContentOperand* slot();
  ContentOperand* item_slot();

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string_view op_;
  std::vector<ContentOperand> operands_;
  std::size_t count_ = 0;
  std::vector<ContentOperand> items_;
  std::size_t item_count_ = 0;
  ContentOperand scratch_;
  std::size_t inline_images_ = 0;
};

}  // namespace ostrel

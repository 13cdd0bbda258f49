// Byte offsets of character positions (Unicode scalar values) of UTF-8
// text, asked in rising order: each answer walks on from the one before,
// so the spans of a detection, sorted by start, are cut from their text in
// one pass. A text view would do it too, at four bytes per character
// besides its position index; a text that is only sliced needs neither.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace ostrel {

class CharWalker {
 public:
  // `text` should be valid UTF-8; other bytes never lead the walk outside
  // the text, they only count differently from a decoder.
  explicit CharWalker(std::string_view text) : text_(text) {}

  // Where character `pos` starts; positions past the end give the end. A
  // position before the last one asked starts the walk over.
  std::size_t byte_at(std::size_t pos) {
    if (pos < pos_) pos_ = byte_ = 0;
    while (pos_ < pos && byte_ < text_.size()) {
      byte_ += sequence_length(static_cast<unsigned char>(text_[byte_]));
      ++pos_;
    }
    return std::min(byte_, text_.size());
  }

  // The characters [start, end), cut at the end of the text; empty when
  // `end` is before `start`.
  std::string_view slice(std::size_t start, std::size_t end) {
    const std::size_t from = byte_at(std::min(start, end));
    return text_.substr(from, byte_at(end) - from);
  }

 private:
  static std::size_t sequence_length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t byte_ = 0;
};

}  // namespace ostrel

// The prepared form of one text that every recogniser reads: its characters
// and the index between UTF-8 byte offsets and character positions.
// Positions that leave the engine are always character positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text/offset_index.h"

namespace ostrel {

struct TextView {
  // The characters (Unicode scalar values) in order.
  std::u32string chars;
  // The text as valid UTF-8. Borrowed from the caller when the input was
  // valid; otherwise a repaired copy owned by the view (U+FFFD in place of
  // each invalid sequence). The view must not outlive a borrowed text.
  std::string_view text;
  OffsetIndex offsets;

  std::size_t size() const { return chars.size(); }
  // Character position of a byte offset (0..text.size()): the character
  // holding that byte.
  std::size_t char_at_byte(std::size_t byte) const { return offsets.char_at_byte(byte); }
  // Byte offset of a character position (0..size()).
  std::size_t byte_at_char(std::size_t pos) const { return offsets.byte_at_char(pos); }
  // A hint that the UTF-8 bytes of character `pos` (0..size()) are read
  // soon: for walks over a large text that jump further than the hardware
  // fetches ahead.
  void prefetch_bytes_at(std::size_t pos) const {
    __builtin_prefetch(text.data() + byte_at_char(pos));
  }
  // The UTF-8 bytes of characters [start, end) without copying.
  std::string_view slice(std::size_t start, std::size_t end) const {
    return offsets.slice(text, start, end);
  }
  // Character at pos, or 0 when pos is outside the text.
  char32_t at(std::size_t pos) const { return pos < chars.size() ? chars[pos] : 0; }

  std::shared_ptr<const std::string> repaired;  // set only for invalid input
};

TextView build_text_view(std::string_view text);

// The characters [start, end) as a new string; the caller guarantees
// start <= end <= size().
std::string view_substring(const TextView& view, std::size_t start, std::size_t end);

}  // namespace ostrel

#include "text/offset_index.h"

#include "text/unicode.h"

namespace ostrel {

namespace {

bool starts_character(unsigned char b) {
  return (b & 0xC0) != 0x80;
}

// Bytes after the first of a character with this lead byte (valid UTF-8).
unsigned extra_bytes(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  return 3;
}

}  // namespace

OffsetIndex::OffsetIndex(std::string_view text) {
  begin(text.size(), count_chars(text));
  if (ascii_) return;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (starts_character(b)) note(i, pos++, extra_bytes(b));
  }
  end();
}

void OffsetIndex::begin(std::size_t bytes, std::size_t chars) {
  bytes_ = bytes;
  chars_ = chars;
  ascii_ = chars_ == bytes_;
  byte_blocks_.clear();
  char_blocks_.clear();
  if (ascii_) return;
  byte_blocks_.resize((bytes_ + 63) / 64);
  char_blocks_.resize((chars_ + 63) / 64);
}

void OffsetIndex::end() {
  // Characters before each block of bytes: the starts of the blocks before.
  std::size_t before = 0;
  for (ByteBlock& b : byte_blocks_) {
    b.chars_before = static_cast<uint32_t>(before);
    before += popcount(word(b.starts));
  }
}

}  // namespace ostrel

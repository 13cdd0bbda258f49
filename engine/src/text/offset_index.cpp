#include "text/offset_index.h"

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

OffsetIndex::OffsetIndex(std::string_view text) : bytes_(text.size()) {
  for (unsigned char b : text) chars_ += starts_character(b);
  ascii_ = chars_ == bytes_;
  if (ascii_) return;
  byte_blocks_.resize((bytes_ + 63) / 64);
  char_blocks_.resize((chars_ + 63) / 64);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    ByteBlock& bytes = byte_blocks_[i >> 6];
    if ((i & 63) == 0) bytes.chars_before = static_cast<uint32_t>(pos);
    if (!starts_character(b)) continue;
    set_bit(bytes.starts, i & 63);
    CharBlock& chars = char_blocks_[pos >> 6];
    if ((pos & 63) == 0) chars.bytes_before = static_cast<uint32_t>(i);
    const unsigned extra = extra_bytes(b);
    if (extra & 1) set_bit(chars.extra_low, pos & 63);
    if (extra & 2) set_bit(chars.extra_high, pos & 63);
    ++pos;
  }
}

}  // namespace ostrel

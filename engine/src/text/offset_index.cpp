#include "text/offset_index.h"

#include <algorithm>
#include <cstring>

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
  begin(text);
  if (ascii_) return;
  std::size_t pos = 0;
  for (unsigned char b : text) {
    if (!starts_character(b)) continue;
    if (b >= 0x80) note_extra(pos, extra_bytes(b));
    ++pos;
  }
  end();
}

void OffsetIndex::begin(std::string_view text) {
  bytes_ = text.size();
  chars_ = count_chars(text);
  ascii_ = chars_ == bytes_;
  std::vector<ByteBlock>().swap(byte_blocks_);
  std::vector<CharBlock>().swap(char_blocks_);
  if (ascii_) return;
  byte_blocks_.resize((bytes_ + 63) / 64);
  char_blocks_.resize((chars_ + 63) / 64);
  // The starts of each block of 64 bytes, eight bytes at a time: a byte
  // starts a character unless it is a continuation byte (bit 7 set, bit 6
  // clear); the multiply gathers bit 7 of each byte into one byte.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t before = 0;
  for (std::size_t k = 0; k < byte_blocks_.size(); ++k) {
    const std::size_t from = k * 64;
    const std::size_t to = std::min(from + 64, bytes_);
    uint64_t starts = 0;
    std::size_t i = from;
    for (; i + 8 <= to; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      const uint64_t continuations = (w & ~(w << 1) & 0x8080808080808080ULL) >> 7;
      const uint64_t gathered = (continuations * 0x0102040810204080ULL) >> 56;
      starts |= (~gathered & 0xFF) << (i - from);
    }
    for (; i < to; ++i) {
      if (starts_character(p[i])) starts |= uint64_t{1} << (i - from);
    }
    ByteBlock& block = byte_blocks_[k];
    block.starts = {static_cast<uint32_t>(starts), static_cast<uint32_t>(starts >> 32)};
    block.chars_before = static_cast<uint32_t>(before);
    before += popcount(starts);
  }
}

void OffsetIndex::end() {
  // Bytes before each block of characters: one per character of the
  // blocks before and the extra bytes their bit planes hold.
  std::size_t before = 0;
  for (CharBlock& b : char_blocks_) {
    b.bytes_before = static_cast<uint32_t>(before);
    before += 64 + popcount(word(b.extra_low)) + 2 * popcount(word(b.extra_high));
  }
}

}  // namespace ostrel

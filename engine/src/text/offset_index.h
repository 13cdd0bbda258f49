// Character positions and UTF-8 byte offsets of one valid UTF-8 text, both
// ways in constant time. Full tables (four bytes per byte one way, four per
// character the other) cost more than the text itself, and on large texts
// more than everything else of a detection; this index keeps, for every 64
// positions, one word of bits and the count before them: about a quarter
// byte per byte and per character. A text of ASCII only keeps nothing at
// all, since both ways are the identity there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ostrel {

class OffsetIndex {
 public:
  OffsetIndex() = default;
  // `text` must be valid UTF-8 of fewer than 2^32 bytes.
  explicit OffsetIndex(std::string_view text);

  // Built by a decoder while it reads the characters, instead of by a
  // pass of its own: begin() over the text, which counts the characters
  // and marks where each starts, note_extra() for every character of more
  // than one byte (its position and its bytes beyond the first), then end().
  // An ASCII text (see ascii()) needs neither.
  void begin(std::string_view text);
  void note_extra(std::size_t pos, unsigned extra) {
    CharBlock& block = char_blocks_[pos >> 6];
    if (extra & 1) set_bit(block.extra_low, pos & 63);
    if (extra & 2) set_bit(block.extra_high, pos & 63);
  }
  void end();
  bool ascii() const { return ascii_; }

  std::size_t char_count() const { return chars_; }
  std::size_t byte_count() const { return bytes_; }

  // Character position of the character holding `byte` (0..byte_count());
  // byte_count() gives char_count().
  std::size_t char_at_byte(std::size_t byte) const {
    if (ascii_) return byte;
    if (byte >= bytes_) return chars_;
    const ByteBlock& b = byte_blocks_[byte >> 6];
    // Characters starting at or before `byte`, less the one holding it.
    return b.chars_before + popcount(word(b.starts) & (~uint64_t{0} >> (63 - (byte & 63)))) - 1;
  }

  // Byte offset where the character at `pos` starts (0..char_count());
  // char_count() gives byte_count().
  std::size_t byte_at_char(std::size_t pos) const {
    if (ascii_) return pos;
    if (pos >= chars_) return bytes_;
    const CharBlock& b = char_blocks_[pos >> 6];
    const std::size_t in_block = pos & 63;
    const uint64_t before = (uint64_t{1} << in_block) - 1;
    // Each character is one byte plus the extra bytes its two bit planes hold.
    return b.bytes_before + in_block + popcount(word(b.extra_low) & before) +
           2 * popcount(word(b.extra_high) & before);
  }

  // The bytes of characters [start, end) of `text`, the text this index
  // was built on.
  std::string_view slice(std::string_view text, std::size_t start, std::size_t end) const {
    const std::size_t from = byte_at_char(start);
    return text.substr(from, byte_at_char(end) - from);
  }

  // Hint for code about to look up the byte offset of `pos`.
  void prefetch_char(std::size_t pos) const {
    if (!ascii_ && pos < chars_) __builtin_prefetch(char_blocks_.data() + (pos >> 6));
  }

 private:
  // 64 bits kept as two halves, so that the blocks need no padding.
  using Bits = std::array<uint32_t, 2>;
  static uint64_t word(const Bits& b) { return uint64_t{b[1]} << 32 | b[0]; }
  static void set_bit(Bits& b, std::size_t i) { b[i >> 5] |= uint32_t{1} << (i & 31); }

  struct ByteBlock {
    Bits starts{};  // bit i: byte 64k+i starts a character
    uint32_t chars_before = 0;
  };
  struct CharBlock {
    // Extra bytes (0..3) beyond the first of character 64k+i: bit i of each.
    Bits extra_low{};
    Bits extra_high{};
    uint32_t bytes_before = 0;
  };

  // The portable bit count: without a target flag std::popcount becomes a
  // library call, which the lookups of the recognisers would pay each time.
  static std::size_t popcount(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::size_t>((x * 0x0101010101010101ULL) >> 56);
  }

  std::vector<ByteBlock> byte_blocks_;
  std::vector<CharBlock> char_blocks_;
  std::size_t bytes_ = 0;
  std::size_t chars_ = 0;
  bool ascii_ = true;
};

}  // namespace ostrel

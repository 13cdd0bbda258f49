// Which kept span owns each character during resolution. A plain table
// costs four bytes for every character of the text; here the characters
// come in pages of 16, and a page is one word while at most one span owns
// characters in it (which spans a dozen characters long and apart make the
// usual case). A page shared by two spans adds one pair of owners (8
// bytes); only a third span moving in gives it 16 entries (64 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ostrel {

class OwnerTable {
 public:
  static constexpr int32_t kFree = -1;

  explicit OwnerTable(std::size_t chars = 0);

  std::size_t size() const { return size_; }
  // The index of the kept span owning `pos`, or kFree.
  int32_t operator[](std::size_t pos) const {
    const uint64_t page = pages_[pos / kPage];
    switch (page >> kTagShift) {
      case kAllFree:
        return kFree;
      case kOneOwner:
        return (page >> (pos % kPage)) & 1 ? static_cast<int32_t>(page >> kOwnerShift) : kFree;
      case kTwoOwners: {
        const auto which = static_cast<unsigned>(page >> (2 * (pos % kPage))) & 3;
        return which == 0 ? kFree : pair(page)[which - 1];
      }
      default:
        return entries(page)[pos % kPage];
    }
  }
  bool is_free(std::size_t pos) const { return (*this)[pos] == kFree; }

  // Gives [start, end) to `owner` (an index, not kFree).
  void fill(std::size_t start, std::size_t end, int32_t owner);
  // Every owner k becomes new_index[k].
  void renumber(const std::vector<int32_t>& new_index);

  void prefetch(std::size_t pos) const { __builtin_prefetch(pages_.data() + pos / kPage); }

 private:
  static constexpr std::size_t kPage = 16;
  // A page word: two tag bits; for one owner, the owner in bits 16 to 47
  // and which of the 16 characters it owns in bits 0 to 15; for two
  // owners, the number of their pair in bits 32 to 61 and two bits a
  // character in bits 0 to 31 (0 free, 1 the pair's first, 2 its second);
  // for a full page, the number of its entries block in the low bits.
  static constexpr int kTagShift = 62;
  static constexpr int kOwnerShift = 16;
  static constexpr int kPairShift = 32;
  static constexpr uint64_t kAllFree = 0;
  static constexpr uint64_t kOneOwner = 1;
  static constexpr uint64_t kTwoOwners = 2;
  static constexpr uint64_t kFull = 3;
  static constexpr uint32_t kMaxPairs = uint32_t{1} << 30;
  static constexpr std::size_t kChunkBlocks = 1024;
  static constexpr std::size_t kChunkPairs = 8192;

  static uint64_t one_owner(int32_t owner, uint16_t mask) {
    return (kOneOwner << kTagShift) | (uint64_t{static_cast<uint32_t>(owner)} << kOwnerShift) |
           mask;
  }
  void fill_in_page(std::size_t page, std::size_t from, std::size_t to, int32_t owner);
  void fill_shared_page(uint64_t& word, std::size_t from, std::size_t to, int32_t owner,
                        uint16_t bits);
  // Turns a page into 16 entries.
  int32_t* make_full(uint64_t& page);
  int32_t* pair(uint64_t page) {
    const auto index = static_cast<uint32_t>(page >> kPairShift) & (kMaxPairs - 1);
    return pair_chunks_[index / kChunkPairs].get() + 2 * (index % kChunkPairs);
  }
  const int32_t* pair(uint64_t page) const {
    const auto index = static_cast<uint32_t>(page >> kPairShift) & (kMaxPairs - 1);
    return pair_chunks_[index / kChunkPairs].get() + 2 * (index % kChunkPairs);
  }
  int32_t* entries(uint64_t page) {
    const uint64_t block = page & 0xFFFFFFFFu;
    return chunks_[block / kChunkBlocks].get() + (block % kChunkBlocks) * kPage;
  }
  const int32_t* entries(uint64_t page) const {
    const uint64_t block = page & 0xFFFFFFFFu;
    return chunks_[block / kChunkBlocks].get() + (block % kChunkBlocks) * kPage;
  }

  std::size_t size_ = 0;
  std::vector<uint64_t> pages_;
  // Blocks of 16 entries for full pages and pairs of owners for shared
  // ones, each allocated a chunk at a time.
  std::vector<std::unique_ptr<int32_t[]>> chunks_;
  uint32_t blocks_ = 0;
  std::vector<std::unique_ptr<int32_t[]>> pair_chunks_;
  uint32_t pairs_ = 0;
};

}  // namespace ostrel

// Hash tables for tables that only grow, such as the partial masks of a
// document that may hand out tens of thousands of them. Entries keep their
// numbers for the life of a table, and what is stored moves only while a
// table is small: a large table grows without copying its keys or entries
// over again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// A vector that grows in blocks: what it holds never moves once its first
// block is full, so growing copies nothing over again, and a small one
// takes no more memory than a std::vector.
template <typename T>
class BlockVector {
 public:
  static constexpr unsigned kBlockBits = 12;
  static constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;

  T& operator[](std::size_t i) { return blocks_[i >> kBlockBits][i & (kBlock - 1)]; }
  const T& operator[](std::size_t i) const { return blocks_[i >> kBlockBits][i & (kBlock - 1)]; }

  void push_back(const T& value) {
    if (blocks_.empty() || blocks_.back().size() == kBlock) {
      // The first block grows as a vector does; the later ones are taken
      // whole at once.
      blocks_.emplace_back();
      if (blocks_.size() > 1) blocks_.back().reserve(kBlock);
    }
    blocks_.back().push_back(value);
    ++size_;
  }
  // The elements in blocks, in order: block(b) for b below block_count().
  std::size_t block_count() const { return blocks_.size(); }
  const std::vector<T>& block(std::size_t b) const { return blocks_[b]; }
  void fill(const T& value) {
    for (std::vector<T>& block : blocks_) std::fill(block.begin(), block.end(), value);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  std::vector<std::vector<T>> blocks_;
  std::size_t size_ = 0;
};

// The open-addressing part: entry numbers by hash. What an entry's key is
// stays with the owner, which says whether entry `e` holds the key looked
// for. A slot is 32 bits: the entry number plus one in the low bits (as
// many as a slot number has), and above them the bits of the hash that
// follow the slot number, so a miss rarely asks the owner. Filled to at
// most three quarters, the slots of 20,000 entries take 128 KB.
class HashSlots {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  static uint64_t hash(std::string_view key);

  // The entry whose key `same(e)` recognises among those of hash `h`, or
  // kNone; `slot` is set to where a new entry of that key goes.
  template <typename Same>
  uint32_t find(uint64_t h, Same&& same, std::size_t& slot) const {
    slot = 0;
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    const uint32_t tag = tag_of(h);
    for (std::size_t i = home(h);; i = (i + 1) & mask) {
      const uint32_t word = slots_[i];
      if (word == 0) {
        slot = i;
        return kNone;
      }
      if ((word & ~entry_mask_) == tag && same((word & entry_mask_) - 1)) {
        return (word & entry_mask_) - 1;
      }
    }
  }
  // Adds entry number size() of hash `h` at the `slot` that find() gave
  // for it, and returns its number.
  uint32_t add(uint64_t h, std::size_t slot);

  // Once the table is far larger than the cache, a lookup waits for
  // memory: asking for a key's slot early lets that wait overlap other
  // work, or another table's wait.
  void prefetch(uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(h)]);
  }

  std::size_t size() const { return hashes_.size(); }
  void clear();

 private:
  // The slot where a key of hash `h` starts looking: the top bits of the
  // hash.
  std::size_t home(uint64_t h) const { return static_cast<std::size_t>(h >> shift_); }
  // The bits of the hash's high half below those of the slot number, in
  // the place they take in a slot.
  uint32_t tag_of(uint64_t h) const { return static_cast<uint32_t>(h >> 32 << (64 - shift_)); }
  void grow();

  std::vector<uint32_t> slots_;
  // Per entry: the high half of its key's hash, which is all that growing
  // reads.
  BlockVector<uint32_t> hashes_;
  // 64 minus the number of bits of a slot number.
  unsigned shift_ = 64;
  // The low bits of a slot, which hold an entry number plus one.
  uint32_t entry_mask_ = 0;
};

// A map from strings to 32-bit values: keys live in a few large buffers
// and entries in a few large arrays, so an entry costs no allocation of
// its own.
class FlatStringMap {
 public:
  static constexpr uint32_t kNone = HashSlots::kNone;

  // The entry number of `key`, or kNone.
  uint32_t find(std::string_view key) const;
  // The entry number of `key`, and whether it was added now with `value`
  // (an entry already there keeps its value).
  std::pair<uint32_t, bool> try_insert(std::string_view key, uint32_t value) {
    return try_insert(key, value, hash(key));
  }

  // A key's hash, for the two calls below (see HashSlots::prefetch).
  static uint64_t hash(std::string_view key) { return HashSlots::hash(key); }
  void prefetch(uint64_t h) const { slots_.prefetch(h); }
  std::pair<uint32_t, bool> try_insert(std::string_view key, uint32_t value, uint64_t h);

  std::string_view key(uint32_t entry) const;
  uint32_t value(uint32_t entry) const { return at(entry).value; }
  void set_value(uint32_t entry, uint32_t value) { at(entry).value = value; }

  std::size_t size() const { return slots_.size(); }
  bool empty() const { return size() == 0; }
  void clear();

 private:
  // `key` is where the key starts: its block, then its offset in the block
  // (16 bits each).
  struct Entry {
    uint32_t key = 0;
    uint32_t value = 0;
  };
  static constexpr unsigned kKeyOffsetBits = 16;
  static constexpr std::size_t kKeyBlock = std::size_t{1} << kKeyOffsetBits;

  const Entry& at(uint32_t entry) const { return entries_[entry]; }
  Entry& at(uint32_t entry) { return entries_[entry]; }

  HashSlots slots_;
  // Keys, each after its length (7 bits a byte, low bits first), in blocks
  // of kKeyBlock filled and then left alone (the first one grows as a
  // string does); a key longer than a block gets a block of its own.
  std::vector<std::string> key_blocks_;
  BlockVector<Entry> entries_;
};

}  // namespace ostrel

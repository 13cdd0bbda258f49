#include "core/flat_string_map.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace ostrel {

uint64_t HashSlots::hash(std::string_view key) {
  return std::hash<std::string_view>{}(key)*0x9E3779B97F4A7C15ull;
}

uint32_t HashSlots::add(uint64_t h, std::size_t slot) {
  // Entry numbers plus one must fit in 32 bits.
  if (size() >= (std::size_t{1} << 31)) throw std::length_error("HashSlots: too many entries");
  const auto entry = static_cast<uint32_t>(size());
  hashes_.push_back(static_cast<uint32_t>(h >> 32));
  // Filled to at most three quarters, so probe runs stay short.
  if (4 * size() > 3 * slots_.size()) {
    grow();  // places the new entry too
  } else {
    slots_[slot] = tag_of(h) | (entry + 1);
  }
  return entry;
}

// Doubles the slots and places every entry again from its kept hash, into
// the first free slot from its home (its key is known to be absent). The
// slots written are far apart once the table no longer fits in the cache,
// so each is asked for a few entries ahead.
void HashSlots::grow() {
  slots_.assign(slots_.empty() ? std::size_t{64} : slots_.size() * 2, 0);
  shift_ = slots_.size() == 64 ? 64 - 6 : shift_ - 1;
  entry_mask_ = static_cast<uint32_t>(slots_.size() - 1);
  const std::size_t mask = slots_.size() - 1;
  constexpr std::size_t kAhead = 16;
  uint32_t entry = 0;
  for (std::size_t b = 0; b < hashes_.block_count(); ++b) {
    const std::vector<uint32_t>& highs = hashes_.block(b);
    const std::size_t n = highs.size();
    for (std::size_t j = 0; j < n; ++j) {
      if (j + kAhead < n) __builtin_prefetch(&slots_[home(uint64_t{highs[j + kAhead]} << 32)], 1);
      const uint64_t h = uint64_t{highs[j]} << 32;
      std::size_t i = home(h);
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = tag_of(h) | ++entry;
    }
  }
}

void HashSlots::clear() {
  slots_.clear();
  hashes_.clear();
  shift_ = 64;
  entry_mask_ = 0;
}

std::string_view FlatStringMap::key(uint32_t entry) const {
  const uint32_t at_key = at(entry).key;
  const std::string& block = key_blocks_[at_key >> kKeyOffsetBits];
  std::size_t i = at_key & (kKeyBlock - 1);
  std::size_t length = 0;
  for (unsigned bits = 0;; bits += 7) {
    const auto byte = static_cast<unsigned char>(block[i++]);
    length |= std::size_t{byte & 0x7Fu} << bits;
    if (byte < 0x80) break;
  }
  return std::string_view(block).substr(i, length);
}

uint32_t FlatStringMap::find(std::string_view key) const {
  std::size_t slot = 0;
  return slots_.find(
      hash(key), [&](uint32_t e) { return this->key(e) == key; }, slot);
}

std::pair<uint32_t, bool> FlatStringMap::try_insert(std::string_view key, uint32_t value,
                                                    uint64_t h) {
  std::size_t slot = 0;
  const uint32_t found = slots_.find(
      h, [&](uint32_t e) { return this->key(e) == key; }, slot);
  if (found != kNone) return {found, false};
  char length[10];
  std::size_t length_size = 0;
  for (std::size_t n = key.size();; n >>= 7) {
    length[length_size++] = static_cast<char>(n < 0x80 ? n : (n & 0x7F) | 0x80);
    if (n < 0x80) break;
  }
  const std::size_t need = length_size + key.size();
  if (key_blocks_.empty() || key_blocks_.back().size() + need > kKeyBlock) {
    if (key_blocks_.size() >= (std::size_t{1} << (32 - kKeyOffsetBits))) {
      throw std::length_error("FlatStringMap: too many keys");
    }
    std::string& block = key_blocks_.emplace_back();
    if (key_blocks_.size() > 1 || need > kKeyBlock) block.reserve(std::max(kKeyBlock, need));
  }
  std::string& keys = key_blocks_.back();
  entries_.push_back(Entry{
      static_cast<uint32_t>(((key_blocks_.size() - 1) << kKeyOffsetBits) | keys.size()), value});
  keys.append(length, length_size);
  keys.append(key);
  return {slots_.add(h, slot), true};
}

void FlatStringMap::clear() {
  slots_.clear();
  key_blocks_.clear();
  entries_.clear();
}

}  // namespace ostrel

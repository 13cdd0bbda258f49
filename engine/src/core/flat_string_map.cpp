#include "core/flat_string_map.h"

#include <algorithm>
#include <functional>

namespace ostrel {

uint64_t FlatStringMap::hash(std::string_view key) {
  return std::hash<std::string_view>{}(key) * 0x9E3779B97F4A7C15ull;
}

std::size_t FlatStringMap::slot_of(std::string_view key, uint64_t h) const {
  const std::size_t mask = slots_.size() - 1;
  const uint64_t tag = h >> 32;
  for (std::size_t i = home(h);; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if ((slot >> 32) == tag && this->key(static_cast<uint32_t>(slot) - 1) == key) return i;
  }
}

uint32_t FlatStringMap::find(std::string_view key) const {
  if (slots_.empty()) return kNone;
  const uint64_t slot = slots_[slot_of(key, hash(key))];
  return slot == 0 ? kNone : static_cast<uint32_t>(slot) - 1;
}

std::pair<uint32_t, bool> FlatStringMap::try_insert(std::string_view key, uint32_t value,
                                                    uint64_t h) {
  std::size_t free_slot = 0;
  if (!slots_.empty()) {
    free_slot = slot_of(key, h);
    const uint64_t slot = slots_[free_slot];
    if (slot != 0) return {static_cast<uint32_t>(slot) - 1, false};
  }
  const auto entry = static_cast<uint32_t>(size_);
  add(key, value);
  tags_.push_back(static_cast<uint32_t>(h >> 32));
  const uint64_t slot = (h >> 32 << 32) | (static_cast<uint64_t>(entry) + 1);
  // Filled to at most half, so probe runs stay short.
  if (2 * size_ > slots_.size()) {
    grow();  // places the new entry too
  } else {
    slots_[free_slot] = slot;
  }
  return {entry, true};
}

void FlatStringMap::add(std::string_view key, uint32_t value) {
  if (key_blocks_.empty() || key_blocks_.back().size() + key.size() > kKeyBlock) {
    key_blocks_.emplace_back().reserve(std::max(kKeyBlock, key.size()));
  }
  std::string& keys = key_blocks_.back();
  if ((size_ & (kEntryBlock - 1)) == 0) entry_blocks_.emplace_back().reserve(kEntryBlock);
  entry_blocks_.back().push_back(Entry{static_cast<uint32_t>(key_blocks_.size() - 1),
                                       static_cast<uint32_t>(keys.size()),
                                       static_cast<uint32_t>(key.size()), value});
  keys.append(key);
  ++size_;
}

// Puts a slot's contents into the first free slot from its home; its key
// is known to be absent.
void FlatStringMap::place(uint64_t slot) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(slot);
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

// Doubles the slots and places every entry again from its kept hash. The
// slots written are far apart once the table no longer fits in the cache,
// so each is asked for a few entries ahead.
void FlatStringMap::grow() {
  slots_.assign(slots_.empty() ? std::size_t{64} : slots_.size() * 2, 0);
  shift_ = slots_.size() == 64 ? 64 - 6 : shift_ - 1;
  constexpr std::size_t kAhead = 16;
  const std::size_t n = tags_.size();
  for (std::size_t e = 0; e < n; ++e) {
    if (e + kAhead < n) prefetch(uint64_t{tags_[e + kAhead]} << 32);
    place((uint64_t{tags_[e]} << 32) | (e + 1));
  }
}

void FlatStringMap::clear() {
  key_blocks_.clear();
  entry_blocks_.clear();
  size_ = 0;
  slots_.clear();
  tags_.clear();
  shift_ = 64;
}

}  // namespace ostrel

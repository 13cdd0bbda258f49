#include "core/flat_string_map.h"

#include <functional>

namespace ostrel {

uint64_t FlatStringMap::hash(std::string_view key) {
  return std::hash<std::string_view>{}(key) * 0x9E3779B97F4A7C15ull;
}

std::size_t FlatStringMap::slot_of(std::string_view key, uint64_t h) const {
  const std::size_t mask = slots_.size() - 1;
  const uint64_t tag = h >> 32;
  for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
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

std::pair<uint32_t, bool> FlatStringMap::try_insert(std::string_view key, uint32_t value) {
  const uint64_t h = hash(key);
  if (!slots_.empty()) {
    const uint64_t slot = slots_[slot_of(key, h)];
    if (slot != 0) return {static_cast<uint32_t>(slot) - 1, false};
  }
  const auto entry = static_cast<uint32_t>(entries_.size());
  entries_.push_back(Entry{h, keys_.size(), static_cast<uint32_t>(key.size()), value});
  keys_.append(key);
  // Filled to at most half, so probe runs stay short.
  if (2 * entries_.size() > slots_.size()) {
    grow();
  } else {
    place(entry);
  }
  return {entry, true};
}

// Puts an entry into its first free slot; the key is known to be absent.
void FlatStringMap::place(uint32_t entry) {
  const uint64_t h = entries_[entry].hash;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(h) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = (h >> 32 << 32) | (static_cast<uint64_t>(entry) + 1);
}

// Doubles the slots and places every entry again from its kept hash.
void FlatStringMap::grow() {
  slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
  for (uint32_t e = 0; e < entries_.size(); ++e) place(e);
}

void FlatStringMap::clear() {
  keys_.clear();
  entries_.clear();
  slots_.clear();
}

}  // namespace ostrel

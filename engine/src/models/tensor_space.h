// The memory the OCR sessions' runs take their tensors from: one reserved
// range of addresses, handed out best fit and merged again on free, whose
// freed pages stay resident for the next run until they are given back.
//
// The runtime's own arena keeps every region it ever asked the system for
// as a block of its own and never merges neighbours across them: a
// detection of a full page (1120 × 1600) asks for at most 208 MB at once,
// yet its arena held 305 MB, the freed 28 MB tensors of the first layers
// being too small for the 43 and 57 MB ones that came after. In one range
// freed neighbours merge, and what stays resident follows the live tensors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

namespace ostrel {

class TensorSpace {
 public:
  // Reserves `bytes` of addresses; no memory is used or committed until
  // blocks reach it. Where the system refuses the reservation, every block
  // comes from the process's allocator.
  explicit TensorSpace(std::size_t bytes);
  ~TensorSpace();
  TensorSpace(const TensorSpace&) = delete;
  TensorSpace& operator=(const TensorSpace&) = delete;

  // A block of at least `bytes`, aligned to kAlignment; null when no memory
  // is left. Blocks that no longer fit the range, or whose pages the system
  // will not commit, come from the process's allocator. Never throws.
  void* allocate(std::size_t bytes);
  // Gives back a block from allocate; null is ignored. Never throws.
  void release(void* block);
  // Hands the pages of every free block back to the system (they read as
  // zeros when used again). Blocks in use stay. Returns the bytes released.
  std::size_t give_back();

  // Whether the range of addresses was reserved.
  bool reserved() const { return base_ != nullptr; }
  // Bytes of the range handed out and not released.
  std::size_t in_use() const;
  // Bytes of the range that may be resident, and are open for writing: up
  // to the highest end of a block since the last give_back.
  std::size_t touched() const;

  static constexpr std::size_t kAlignment = 64;

 private:
  mutable std::mutex lock_;
  char* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t top_ = 0;      // offsets at and above it were never handed out or are free
  std::size_t touched_ = 0;  // highest top_ since the last give_back; [0, touched_) is open
  std::size_t in_use_ = 0;
  std::map<std::size_t, std::size_t> free_;            // offset → length, below top_, merged
  std::unordered_map<std::size_t, std::size_t> used_;  // offset → length
};

}  // namespace ostrel

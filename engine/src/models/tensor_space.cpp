#include "models/tensor_space.h"

#include <sys/mman.h>

#include <cstdlib>
#include <iterator>

namespace ostrel {
namespace {

// Blocks in the range are whole pages, so that a free block's pages can be
// given back exactly.
constexpr std::size_t kPage = 4096;
// Smaller blocks (shapes, scalars, the small tensors of the last layers)
// come from the process's allocator: one of them kept across runs would
// split the range where large tensors come and go.
constexpr std::size_t kSmallBlock = std::size_t{256} << 10;

void* heap_block(std::size_t bytes) {
  void* p = nullptr;
  if (posix_memalign(&p, TensorSpace::kAlignment, bytes == 0 ? 1 : bytes) != 0) return nullptr;
  return p;
}

}  // namespace

TensorSpace::TensorSpace(std::size_t bytes) {
  bytes = bytes / kPage * kPage;
  if (bytes == 0) return;
  // Addresses only: MAP_NORESERVE asks for no commitment, and a page uses
  // memory once it is written.
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  base_ = static_cast<char*>(p);
  size_ = bytes;
}

TensorSpace::~TensorSpace() {
  if (base_) munmap(base_, size_);
}

void* TensorSpace::allocate(std::size_t bytes) {
  if (bytes < kSmallBlock || !base_ || bytes > size_) return heap_block(bytes);
  const std::size_t need = (bytes + kPage - 1) / kPage * kPage;
  std::lock_guard<std::mutex> guard(lock_);
  // Best fit among the free blocks, the lowest of equal ones.
  auto best = free_.end();
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second >= need && (best == free_.end() || it->second < best->second)) best = it;
  }
  std::size_t at = 0;
  if (best != free_.end()) {
    at = best->first;
    const std::size_t left = best->second - need;
    free_.erase(best);
    if (left > 0) free_.emplace(at + need, left);
  } else {
    // No free block ends at the top: release lowers the top instead.
    at = top_;
    if (need > size_ - at) return heap_block(bytes);  // the range is full: the rest from the heap
    top_ = at + need;
    if (top_ > touched_) touched_ = top_;
  }
  used_.emplace(at, need);
  in_use_ += need;
  return base_ + at;
}

void TensorSpace::release(void* block) {
  if (!block) return;
  char* p = static_cast<char*>(block);
  if (!base_ || p < base_ || p >= base_ + size_) {
    std::free(block);
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  auto found = used_.find(static_cast<std::size_t>(p - base_));
  if (found == used_.end()) return;  // not ours to free: never handed out
  std::size_t at = found->first;
  std::size_t length = found->second;
  used_.erase(found);
  in_use_ -= length;
  auto next = free_.lower_bound(at);
  if (next != free_.end() && at + length == next->first) {
    length += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto before = std::prev(next);
    if (before->first + before->second == at) {
      at = before->first;
      length += before->second;
      free_.erase(before);
    }
  }
  if (at + length == top_) {
    top_ = at;  // the pages above stay resident until give_back
  } else {
    free_.emplace(at, length);
  }
}

std::size_t TensorSpace::give_back() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!base_) return 0;
  std::size_t released = 0;
  for (const auto& [at, length] : free_) {
    if (madvise(base_ + at, length, MADV_DONTNEED) == 0) released += length;
  }
  if (touched_ > top_ && madvise(base_ + top_, touched_ - top_, MADV_DONTNEED) == 0) {
    released += touched_ - top_;
  }
  touched_ = top_;
  return released;
}

std::size_t TensorSpace::in_use() const {
  std::lock_guard<std::mutex> guard(lock_);
  return in_use_;
}

std::size_t TensorSpace::touched() const {
  std::lock_guard<std::mutex> guard(lock_);
  return touched_;
}

}  // namespace ostrel

#include "image/page_buffers.h"

#include <utility>

namespace ostrel {
namespace {

thread_local std::vector<uint8_t> kept;

}  // namespace

std::vector<uint8_t> page_buffer(std::size_t bytes) {
  std::vector<uint8_t> block;
  // A block far larger than the page would hold memory the page does not
  // need: it goes, and the page gets one of its size.
  if (kept.capacity() >= bytes && kept.capacity() / 2 <= bytes) block = std::exchange(kept, {});
  kept = {};
  block.resize(bytes);
  return block;
}

void keep_page_buffer(std::vector<uint8_t> pixels) {
  if (pixels.capacity() > kMostKeptPageBuffer) return;
  kept = std::move(pixels);
}

void drop_page_buffer() {
  kept = std::vector<uint8_t>{};
}

}  // namespace ostrel

#include "image/grey_hold.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/allocator_policy.h"

namespace ostrel {

namespace {

// Four pixels at a time as words: their twelve bytes are three words, read
// and written with memcpy (any alignment). Byte k of a word is the k-th byte
// in memory on either byte order through these helpers.
inline uint32_t load_word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline void store_word(uint8_t* p, uint32_t w) {
  std::memcpy(p, &w, sizeof w);
}

// The words of bytes b[0..3].
inline uint32_t word_of(const uint8_t (&b)[4]) {
  uint32_t w;
  std::memcpy(&w, b, sizeof w);
  return w;
}

// The twelve bytes of four grey pixels of values g[0..3].
inline void grey_pixels(const uint8_t (&g)[4], uint32_t (&words)[3]) {
  const uint8_t a[4] = {g[0], g[0], g[0], g[1]};
  const uint8_t b[4] = {g[1], g[1], g[2], g[2]};
  const uint8_t c[4] = {g[2], g[3], g[3], g[3]};
  words[0] = word_of(a);
  words[1] = word_of(b);
  words[2] = word_of(c);
}

bool all_grey(const RgbImage& image) {
  const uint8_t* p = image.pixels.data();
  const std::size_t n = image.pixels.size() / 3;
  std::size_t i = 0;
  // Four pixels are grey when their bytes are those of four grey pixels of
  // their first channels.
  for (; i + 4 <= n; i += 4, p += 12) {
    const uint8_t g[4] = {p[0], p[3], p[6], p[9]};
    uint32_t words[3];
    grey_pixels(g, words);
    if ((load_word(p) ^ words[0]) | (load_word(p + 4) ^ words[1]) | (load_word(p + 8) ^ words[2])) {
      return false;
    }
  }
  for (; i < n; ++i, p += 3) {
    if (p[0] != p[1] || p[0] != p[2]) return false;
  }
  return true;
}

}  // namespace

GreyHold::GreyHold(RgbImage& image) {
  const std::size_t n = image.width * image.height;
  if (n == 0 || image.pixels.size() != n * 3 || !all_grey(image)) return;
  uint8_t* p = image.pixels.data();
  // Byte i goes to i from 3i: nothing is written before it is read (four
  // at a time, the four read before any is written).
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint8_t g[4] = {p[3 * i], p[3 * i + 3], p[3 * i + 6], p[3 * i + 9]};
    store_word(p + i, word_of(g));
  }
  for (; i < n; ++i) p[i] = p[3 * i];
  release_pages(p + n, p + 3 * n);
  image_ = &image;
}

GreyHold::~GreyHold() {
  if (!image_) return;
  const std::size_t n = image_->width * image_->height;
  uint8_t* p = image_->pixels.data();
  // The pages given back are written whole below: filled in by one call
  // rather than a fault each.
  fault_in_large_block(p + n, 2 * n);
  // From the end: pixel i's three bytes lie at or past byte i, so the
  // pixels below the ones being written are still unread. The last n % 4
  // one at a time, then four at a time (all four read before any write).
  std::size_t i = n;
  for (; i % 4 != 0; --i) {
    const uint8_t v = p[i - 1];
    p[3 * (i - 1)] = v;
    p[3 * (i - 1) + 1] = v;
    p[3 * (i - 1) + 2] = v;
  }
  while (i > 0) {
    i -= 4;
    const uint8_t g[4] = {p[i], p[i + 1], p[i + 2], p[i + 3]};
    uint32_t words[3];
    grey_pixels(g, words);
    store_word(p + 3 * i, words[0]);
    store_word(p + 3 * i + 4, words[1]);
    store_word(p + 3 * i + 8, words[2]);
  }
}

}  // namespace ostrel

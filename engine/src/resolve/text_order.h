// An order of a span list by where the spans start, for the steps of
// resolution that treat each span on its own. Candidates come recogniser
// after recogniser, each list in text order, so in list order such a step
// crosses a large text once per recogniser, and on each crossing reads
// characters no cache holds any more. Here the text is cut into parts of
// a size the nearest caches hold; the order takes the parts one after
// another, and within a part the spans in list order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/kinds.h"

namespace ostrel {

class TextOrder {
 public:
  // Characters of a part: 128 KiB of a view's characters.
  static constexpr unsigned kPartShift = 15;
  // Texts up to this many characters (4 MiB of characters) keep list
  // order: the last level of cache holds them, and building the order cost
  // more than it saved on a text of 1 MB.
  static constexpr std::size_t kSmallText = std::size_t{1} << 20;

  // List order of no spans.
  TextOrder() : size_(0) {}
  // `spans` as they are now; starts beyond the text count as its end.
  TextOrder(const std::vector<Span>& spans, std::size_t text_size) : size_(spans.size()) {
    if (text_size <= kSmallText || spans.size() > UINT32_MAX) return;
    std::vector<uint32_t> next((text_size >> kPartShift) + 2, 0);
    auto part_of = [&](const Span& s) { return std::min(s.start, text_size) >> kPartShift; };
    for (const Span& s : spans) ++next[part_of(s) + 1];
    for (std::size_t p = 1; p < next.size(); ++p) next[p] += next[p - 1];
    order_.resize(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      order_[next[part_of(spans[i])]++] = static_cast<uint32_t>(i);
    }
  }

  std::size_t size() const { return size_; }
  // False when this is list order.
  bool by_parts() const { return !order_.empty(); }
  // The list index of the kth span in this order.
  std::size_t operator[](std::size_t k) const { return order_.empty() ? k : order_[k]; }

 private:
  std::size_t size_;
  std::vector<uint32_t> order_;  // empty for list order
};

// Where the spans of a walk in TextOrder lie close together, nearly every
// line of a part's characters is read, and fetching them line by line as
// the spans come leaves most of the wait to each span. Here they come as
// one stream instead, running a part ahead of the walk, a line or two per
// span: the hardware fetches a stream at full speed.
class PartStream {
 public:
  explicit PartStream(std::u32string_view chars) : chars_(chars) {}

  // Once per span of the walk, with its start.
  void step(std::size_t start) {
    const std::size_t part = std::min(start, chars_.size()) >> TextOrder::kPartShift;
    const std::size_t ahead = std::min(lines(), (part + 2) << (TextOrder::kPartShift - kLineShift));
    for (int n = 0; n < 2 && next_ < ahead; ++n, ++next_) {
      __builtin_prefetch(chars_.data() + (next_ << kLineShift));
    }
  }

 private:
  // Characters of a cache line.
  static constexpr unsigned kLineShift = 4;
  std::size_t lines() const { return (chars_.size() + (1u << kLineShift) - 1) >> kLineShift; }

  std::u32string_view chars_;
  std::size_t next_ = 0;  // the next line to fetch
};

}  // namespace ostrel

// Spans that only wait, in a small part of the space: during detection the
// candidates wait through the second pass, and through a whole resolution
// in case later mentions call for a second one, and on a large text they
// are as large as the text. They are read back once, in order, so each is
// kept as a few bytes: its start as the varint of the distance from the
// previous start (recognisers give their findings mostly in order, a few
// characters apart), then its length, kind and source in one varint;
// about three bytes a span instead of the 24 of a Span. Each list appended
// gets a piece of bytes of its own, sized exactly, so that the bytes held
// never move to a larger piece.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/allocator_policy.h"
#include "core/kinds.h"
#include "core/varint.h"
#include "resolve/candidate_list.h"

namespace ostrel {

class PackedSpans {
 public:
  PackedSpans() = default;
  explicit PackedSpans(const std::vector<Span>& spans) { append(spans); }

  // Adds spans after those held. A list growing in a few large steps so
  // never holds a large list of Spans and its copy at once.
  void append(const std::vector<Span>& spans) {
    if (!wide_only_ && std::all_of(spans.begin(), spans.end(), encodable)) {
      reserve_for(spans);
      for (const Span& s : spans) put(s);
      return;
    }
    // Once one span does not fit, the whole list is kept as it is, so that
    // resolution sees exactly what it was given.
    if (!wide_only_) {
      std::vector<Span> all = unpack(spans.size());
      wide_ = std::move(all);
      wide_only_ = true;
    }
    wide_.insert(wide_.end(), spans.begin(), spans.end());
  }
  // The same, giving the pages of `spans` back as they are read; `spans`
  // is left empty.
  void append(std::vector<Span>&& spans) {
    std::vector<Span> taken = std::move(spans);
    if (wide_only_ || !std::all_of(taken.begin(), taken.end(), encodable)) {
      append(taken);
      return;
    }
    reserve_for(taken);
    for (std::size_t i = 0; i < taken.size(); ++i) {
      if (i % kReleaseStep == 0) release_pages(taken.data(), taken.data() + i);
      put(taken[i]);
    }
  }

  // Calls `f` with each span, in order.
  template <class F>
  void for_each(F f) const {
    for (const Span& s : wide_) f(s);
    std::size_t start = 0;
    for (const Piece& piece : pieces_) {
      const uint8_t* p = piece.bytes.data();
      for (std::size_t i = 0; i < piece.count; ++i) f(next(p, start));
    }
  }

  // The spans for which `keep` holds, in order, with room for `extra` more;
  // this list is empty after.
  template <class Keep>
  std::vector<Span> unpack_if(std::size_t extra, Keep keep) {
    std::vector<Span> out;
    drain([&](const Span& s) {
      if (keep(s)) out.push_back(s);
    });
    out.reserve(out.size() + extra);
    return out;
  }

  // The spans again, with room for `extra` more; this list is empty after.
  std::vector<Span> unpack(std::size_t extra) {
    std::vector<Span> out = std::move(wide_);
    out.reserve(out.size() + count_ + extra);
    unpack_into(out);
    return out;
  }

  // The spans appended to `out`, which should have room for them; this
  // list is empty after.
  void unpack_into(std::vector<Span>& out) {
    drain([&](const Span& s) { out.push_back(s); });
  }

 private:
  static constexpr unsigned kKindBits = 6;
  static constexpr unsigned kSourceBits = 3;
  static constexpr unsigned kLengthShift = kKindBits + kSourceBits;
  static constexpr uint64_t kKindMask = (uint64_t{1} << kKindBits) - 1;
  static constexpr uint64_t kSourceMask = (uint64_t{1} << kSourceBits) - 1;
  static_assert(kKindCount <= kKindMask + 1 && kSourceCount <= kSourceMask + 1);

  static bool encodable(const Span& s) {
    return PackedSpan::fits(s) && static_cast<uint64_t>(s.kind) <= kKindMask &&
           static_cast<uint64_t>(s.source) <= kSourceMask;
  }
  // The distance from the previous start, zigzagged so that a step back is
  // small as well, and the rest of the span.
  static uint64_t step_of(std::size_t start, std::size_t previous) {
    const auto d = static_cast<int64_t>(start) - static_cast<int64_t>(previous);
    return (static_cast<uint64_t>(d) << 1) ^ static_cast<uint64_t>(d >> 63);
  }
  static uint64_t rest_of(const Span& s) {
    return uint64_t{s.end - s.start} << kLengthShift |
           static_cast<uint64_t>(s.source) << kKindBits | static_cast<uint64_t>(s.kind);
  }
  static std::size_t varint_size(uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
      v >>= 7;
      ++n;
    }
    return n;
  }
  // Room for the spans before they are written: the last piece when they
  // fit in what it has left, else a new piece of exactly their size.
  void reserve_for(const std::vector<Span>& spans) {
    std::size_t bytes = 0;
    std::size_t previous = last_start_;
    for (const Span& s : spans) {
      bytes += varint_size(step_of(s.start, previous)) + varint_size(rest_of(s));
      previous = s.start;
    }
    if (bytes == 0) return;
    if (!pieces_.empty()) {
      const std::vector<uint8_t>& last = pieces_.back().bytes;
      if (last.capacity() - last.size() >= bytes) return;
    }
    pieces_.emplace_back();
    pieces_.back().bytes.reserve(bytes);
  }
  // After reserve_for: the last piece has room.
  void put(const Span& s) {
    Piece& piece = pieces_.back();
    put_varint(piece.bytes, step_of(s.start, last_start_));
    put_varint(piece.bytes, rest_of(s));
    last_start_ = s.start;
    ++piece.count;
    ++count_;
  }
  // Calls `f` with each span, in order, giving the pages read back to the
  // system as it goes; this list is empty after.
  template <class F>
  void drain(F f) {
    for (const Span& s : wide_) f(s);
    std::size_t start = 0;
    for (Piece& piece : pieces_) {
      const uint8_t* p = piece.bytes.data();
      for (std::size_t i = 0; i < piece.count; ++i) {
        if (i % kReleaseStep == 0) release_pages(piece.bytes.data(), p);
        f(next(p, start));
      }
      std::vector<uint8_t>().swap(piece.bytes);
    }
    clear();
  }
  void clear() {
    std::vector<Span>().swap(wide_);
    std::vector<Piece>().swap(pieces_);
    count_ = 0;
    last_start_ = 0;
    wide_only_ = false;
  }
  // The span at `p`, whose predecessor started at `start`; both move on.
  static Span next(const uint8_t*& p, std::size_t& start) {
    const uint64_t step = get(p);
    start += static_cast<std::size_t>((step >> 1) ^ (~(step & 1) + 1));
    const uint64_t rest = get(p);
    return Span{start, start + static_cast<std::size_t>(rest >> kLengthShift),
                static_cast<Kind>(rest & kKindMask),
                static_cast<Source>((rest >> kKindBits) & kSourceMask)};
  }
  static uint64_t get(const uint8_t*& p) {
    uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
      const uint8_t b = *p++;
      v |= uint64_t{b & 0x7Fu} << shift;
      if (b < 0x80) return v;
    }
  }

  struct Piece {
    std::vector<uint8_t> bytes;
    std::size_t count = 0;  // spans in `bytes`
  };
  std::vector<Piece> pieces_;
  std::size_t count_ = 0;
  std::size_t last_start_ = 0;
  std::vector<Span> wide_;
  bool wide_only_ = false;
};

}  // namespace ostrel

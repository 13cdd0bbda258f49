// Small helpers for resolution tests: a text with its view, spans named by
// the text they cover, and readable results.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "resolve/resolve.h"
#include "text/text_view.h"

namespace ostrel {

class Doc {
 public:
  explicit Doc(std::string text) : text_(std::move(text)), view_(build_text_view(text_)) {}
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  const TextView& view() const { return view_; }

  // The span over the nth occurrence of `needle` (counted from 0).
  Span span(std::string_view needle, Kind kind, Source source = Source::Rule, int nth = 0) const {
    std::size_t at = text_.find(needle);
    for (int i = 0; i < nth && at != std::string::npos; ++i) at = text_.find(needle, at + 1);
    EXPECT_NE(at, std::string::npos) << "no " << needle << " in " << text_;
    if (at == std::string::npos) return Span{};
    return Span{view_.char_at_byte(at), view_.char_at_byte(at + needle.size()), kind, source};
  }

  // A span given by character positions.
  Span at(std::size_t start, std::size_t end, Kind kind, Source source = Source::Rule) const {
    return Span{start, end, kind, source};
  }

  std::string str(const Span& s) const { return view_substring(view_, s.start, s.end); }

  // "text/Kind" for each span, in list order.
  std::vector<std::string> describe(const std::vector<Span>& spans) const {
    std::vector<std::string> out;
    for (const Span& s : spans) out.push_back(str(s) + "/" + std::string(kind_name(s.kind)));
    return out;
  }

 private:
  std::string text_;
  TextView view_;
};

// The promise of resolution: spans inside the text, non-empty, sorted by
// start and pairwise disjoint.
inline ::testing::AssertionResult IsDisjointSorted(const std::vector<Span>& spans,
                                                   std::size_t text_chars) {
  std::size_t reach = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    if (s.start >= s.end || s.end > text_chars) {
      return ::testing::AssertionFailure()
             << "span " << i << " [" << s.start << "," << s.end << ") is empty or outside";
    }
    if (s.start < reach) {
      return ::testing::AssertionFailure()
             << "span " << i << " [" << s.start << "," << s.end << ") overlaps or is unsorted";
    }
    reach = s.end;
  }
  return ::testing::AssertionSuccess();
}

// Whole resolution of a table's spans keeps the promise too.
inline ::testing::AssertionResult ResolvesDisjoint(const Doc& doc, std::vector<Span> spans) {
  return IsDisjointSorted(resolve_spans(std::move(spans), doc.view()), doc.view().size());
}

// A random text of 1 to max_words words drawn from `words`, with the
// character positions where words meet (0 and the end included).
struct WordText {
  std::u32string chars;
  std::vector<std::size_t> bounds;
};

inline WordText random_word_text(std::mt19937& rng, const std::vector<std::u32string>& words,
                                 std::size_t max_words) {
  WordText t;
  t.bounds.push_back(0);
  const std::size_t count = 1 + rng() % max_words;
  for (std::size_t i = 0; i < count; ++i) {
    t.chars += words[rng() % words.size()];
    t.bounds.push_back(t.chars.size());
  }
  return t;
}

}  // namespace ostrel

// Many literal patterns at once: leftmost-longest, non-overlapping find-all
// and replace-all over UTF-8 text, exact or with ASCII case folding.
// Pattern numbers are the indexes of the list given at build time; empty
// patterns are skipped (they would match everywhere).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct LiteralMatch {
  std::size_t start = 0;  // bytes
  std::size_t end = 0;    // bytes, exclusive
  std::size_t pattern = 0;
};

class MultiMatcher {
 public:
  MultiMatcher() = default;
  explicit MultiMatcher(const std::vector<std::string>& patterns,
                        bool ascii_case_insensitive = false);
  explicit MultiMatcher(const std::vector<std::string_view>& patterns,
                        bool ascii_case_insensitive = false);

  std::size_t pattern_count() const { return pattern_count_; }
  bool empty() const { return nodes_.size() <= 1; }

  // Longest pattern starting exactly at byte `pos`; false when none.
  bool longest_at(std::string_view text, std::size_t pos, LiteralMatch& m) const;
  // Leftmost-longest non-overlapping matches from the start of the text;
  // among identical patterns the lowest number wins.
  std::vector<LiteralMatch> find_all(std::string_view text) const;
  template <typename F>
  void for_each(std::string_view text, F&& f) const {
    LiteralMatch m;
    std::size_t i = 0;
    while (i < text.size()) {
      if (!first_byte_[static_cast<unsigned char>(text[i])] || !longest_at(text, i, m)) {
        ++i;
        continue;
      }
      f(static_cast<const LiteralMatch&>(m));
      i = m.end;
    }
  }
  // Every match replaced by what `f` returns for its pattern number.
  std::string replace_all(std::string_view text,
                          const std::function<std::string_view(std::size_t)>& f) const;

 private:
  struct Node {
    uint32_t first_edge = 0;  // index into edges_
    uint32_t edge_count = 0;
    int64_t pattern = -1;  // lowest pattern number ending here
    int32_t dense = -1;    // index of a 256-entry table for nodes with many edges
  };
  struct Edge {
    unsigned char byte;
    uint32_t target;
  };
  void build(const std::vector<std::string_view>& patterns);
  int64_t child(uint32_t node, unsigned char b) const;

  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::vector<int32_t> dense_;  // 256 entries per dense node, -1 for no edge
  std::array<bool, 256> first_byte_{};
  std::array<int32_t, 256> root_{};
  std::size_t pattern_count_ = 0;
  bool fold_ = false;
};

}  // namespace ostrel

#include "orgs/term_occurrences.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

namespace ostrel {

namespace {

class TermTrie {
 public:
  explicit TermTrie(const std::vector<std::string_view>& terms) {
    std::vector<std::map<unsigned char, uint32_t>> next(1);
    std::vector<std::vector<uint32_t>> ends(1);
    for (std::size_t t = 0; t < terms.size(); ++t) {
      if (terms[t].empty()) continue;
      uint32_t node = 0;
      for (unsigned char b : terms[t]) {
        auto it = next[node].find(b);
        if (it == next[node].end()) {
          next.emplace_back();
          ends.emplace_back();
          const uint32_t id = static_cast<uint32_t>(next.size() - 1);
          next[node].emplace(b, id);
          node = id;
        } else {
          node = it->second;
        }
      }
      ends[node].push_back(static_cast<uint32_t>(t));
    }
    nodes_.resize(next.size());
    for (std::size_t n = 0; n < next.size(); ++n) {
      nodes_[n].first_edge = static_cast<uint32_t>(edges_.size());
      nodes_[n].edge_count = static_cast<uint32_t>(next[n].size());
      for (const auto& [b, target] : next[n]) edges_.push_back({b, target});
      nodes_[n].first_term = static_cast<uint32_t>(terms_.size());
      nodes_[n].term_count = static_cast<uint32_t>(ends[n].size());
      terms_.insert(terms_.end(), ends[n].begin(), ends[n].end());
    }
    root_.fill(-1);
    for (const auto& [b, target] : next[0]) root_[b] = static_cast<int32_t>(target);
    // The first three bytes of every longer term, hashed into a bit table;
    // terms of one or two bytes mark their first byte instead.
    for (std::string_view term : terms) {
      if (term.empty()) continue;
      const auto b0 = static_cast<unsigned char>(term[0]);
      if (term.size() < 3) {
        short_[b0] = true;
      } else {
        const uint32_t h = head_hash(term, 0);
        heads_[h / 64] |= uint64_t{1} << (h % 64);
      }
    }
  }

  // The bytes some term starts with.
  std::array<bool, 256> start_bytes() const {
    std::array<bool, 256> out{};
    for (std::size_t b = 0; b < 256; ++b) out[b] = root_[b] >= 0;
    return out;
  }

  // Whether some term may start at pos.
  bool may_start(std::string_view text, std::size_t pos) const {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (root_[b0] < 0) return false;  // most bytes: no term starts with them
    if (short_[b0]) return true;
    if (pos + 3 > text.size()) return false;
    const uint32_t h = head_hash(text, pos);
    return (heads_[h / 64] >> (h % 64) & 1) != 0;
  }

  template <typename F>
  void each_at(std::string_view text, std::size_t pos, F&& f) const {
    int32_t r = root_[static_cast<unsigned char>(text[pos])];
    if (r < 0) return;
    uint32_t node = static_cast<uint32_t>(r);
    std::size_t i = pos + 1;
    while (true) {
      const Node& n = nodes_[node];
      for (uint32_t k = 0; k < n.term_count; ++k) f(terms_[n.first_term + k], i);
      if (i >= text.size() || n.edge_count == 0) return;
      const auto first = edges_.begin() + n.first_edge;
      const auto last = first + n.edge_count;
      const unsigned char b = static_cast<unsigned char>(text[i]);
      auto it = std::lower_bound(first, last, b,
                                 [](const Edge& e, unsigned char v) { return e.byte < v; });
      if (it == last || it->byte != b) return;
      node = it->target;
      ++i;
    }
  }

 private:
  struct Node {
    uint32_t first_edge = 0;
    uint32_t edge_count = 0;
    uint32_t first_term = 0;
    uint32_t term_count = 0;
  };
  struct Edge {
    unsigned char byte;
    uint32_t target;
  };
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::vector<uint32_t> terms_;
  std::array<int32_t, 256> root_{};
  std::array<uint64_t, 65536 / 64> heads_{};
  std::array<bool, 256> short_{};

  static uint32_t head_hash(std::string_view s, std::size_t pos) {
    const uint32_t key = uint32_t{static_cast<unsigned char>(s[pos])} |
                         uint32_t{static_cast<unsigned char>(s[pos + 1])} << 8 |
                         uint32_t{static_cast<unsigned char>(s[pos + 2])} << 16;
    return (key * 0x9E3779B1u) >> 16;
  }
};

// The first position from i on whose byte starts some term, or n. A
// function of its own, so its few values stay in registers.
[[gnu::noinline]] std::size_t next_start_byte(const unsigned char* bytes, std::size_t i,
                                              std::size_t n, const std::array<bool, 256>& starts) {
  while (i < n && !starts[bytes[i]]) ++i;
  return i;
}

}  // namespace

std::vector<std::vector<std::size_t>> find_term_occurrences(
    std::string_view text, const std::vector<std::string_view>& terms) {
  std::vector<std::vector<std::size_t>> found(terms.size());
  if (terms.empty()) return found;
  const TermTrie trie(terms);
  // Where the next occurrence of each term may start: occurrences of one
  // term never overlap, as with a search that resumes after each hit.
  std::vector<std::size_t> free_from(terms.size(), 0);
  // Most bytes start no term: they are passed over in a tight loop of its
  // own.
  const std::array<bool, 256> starts = trie.start_bytes();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0;;) {
    i = next_start_byte(bytes, i, n, starts);
    if (i >= n) break;
    const std::size_t pos = i++;
    if (!trie.may_start(text, pos)) continue;
    trie.each_at(text, pos, [&](uint32_t term, std::size_t end) {
      if (pos < free_from[term]) return;
      found[term].push_back(pos);
      free_from[term] = end;
    });
  }
  return found;
}

}  // namespace ostrel

/*
 * Finds many literal byte strings in one pass with a trie. build inserts each non-empty pattern,
 * folded to lowercase ASCII when asked, then flattens the trie into nodes_ and byte-sorted edges_.
 * It adds 256-entry tables for nodes with more than six children and fills root_ and first_byte_
 * for the first step. longest_at walks from one position; for_each tries it at each candidate byte
 * and resumes after each match, and find_all and replace_all build on for_each.
 */
#include "pattern/multi_matcher.h"

#include <algorithm>
#include <map>

namespace ostrel {

namespace {
// Lowers only A to Z; every byte of a multi-byte UTF-8 character is 0x80 or above and passes
// unchanged, e.g. 'Q' 0x51 becomes 'q' 0x71.
unsigned char fold_byte(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? b + 32 : b;
}
}  // namespace

MultiMatcher::MultiMatcher(const std::vector<std::string>& patterns, bool ascii_case_insensitive)
    : fold_(ascii_case_insensitive) {
  std::vector<std::string_view> views(patterns.begin(), patterns.end());
  build(views);
}

MultiMatcher::MultiMatcher(const std::vector<std::string_view>& patterns,
                           bool ascii_case_insensitive)
    : fold_(ascii_case_insensitive) {
  build(patterns);
}

void MultiMatcher::build(const std::vector<std::string_view>& patterns) {
  // Counts empty patterns too, so it equals the length of the caller's list.
  pattern_count_ = patterns.size();
  // Build a pointer trie first, then flatten its edges sorted by byte.
  struct TmpNode {
    // std::map keeps children ordered by byte, so each node's flattened edges come out sorted.
    std::map<unsigned char, uint32_t> next;
    int64_t pattern = -1;
  };
  std::vector<TmpNode> tmp(1);
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    std::string_view pat = patterns[p];
    if (pat.empty()) continue;
    uint32_t node = 0;
    for (unsigned char b : pat) {
      if (fold_) b = fold_byte(b);
      auto it = tmp[node].next.find(b);
      if (it == tmp[node].next.end()) {
        tmp.push_back({});
        uint32_t id = static_cast<uint32_t>(tmp.size() - 1);
        tmp[node].next.emplace(b, id);
        node = id;
      } else {
        node = it->second;
      }
    }
    // With folding, "ABC" and "abc" end at the same node; only the lower index is kept.
    if (tmp[node].pattern < 0) tmp[node].pattern = static_cast<int64_t>(p);
  }
  nodes_.assign(tmp.size(), Node{});
  edges_.clear();
  dense_.clear();
  for (std::size_t n = 0; n < tmp.size(); ++n) {
    nodes_[n].first_edge = static_cast<uint32_t>(edges_.size());
    nodes_[n].edge_count = static_cast<uint32_t>(tmp[n].next.size());
    nodes_[n].pattern = tmp[n].pattern;
    for (auto& [b, t] : tmp[n].next) edges_.push_back({b, t});
    // Nodes with many children (typically after a UTF-8 lead byte) get a
    // direct table so that the walk never searches their edges.
    if (tmp[n].next.size() > 6) {
      // A table number, not an offset: the third dense node gets 2, and its table starts at
      // dense_[512].
      nodes_[n].dense = static_cast<int32_t>(dense_.size() / 256);
      dense_.resize(dense_.size() + 256, -1);
      int32_t* table = &dense_[dense_.size() - 256];
      for (auto& [b, t] : tmp[n].next) table[b] = static_cast<int32_t>(t);
    }
  }
  root_.fill(-1);
  first_byte_.fill(false);
  for (auto& [b, t] : tmp[0].next) {
    root_[b] = static_cast<int32_t>(t);
    first_byte_[b] = true;
    // longest_at does not fold the first byte, so the capital is entered here too: for "id", both
    // root_['i'] and root_['I'] lead to the same child.
    if (fold_ && b >= 'a' && b <= 'z') {
      root_[b - 32] = static_cast<int32_t>(t);
      first_byte_[b - 32] = true;
    }
  }
}

int64_t MultiMatcher::child(uint32_t node, unsigned char b) const {
  const Node& n = nodes_[node];
  if (n.dense >= 0) return dense_[static_cast<std::size_t>(n.dense) * 256 + b];
  if (n.edge_count <= 6) {
    for (uint32_t e = n.first_edge, end = n.first_edge + n.edge_count; e < end; ++e) {
      if (edges_[e].byte == b) return edges_[e].target;
    }
    return -1;
  }
  auto first = edges_.begin() + n.first_edge;
  auto last = first + n.edge_count;
  auto it =
      std::lower_bound(first, last, b, [](const Edge& e, unsigned char v) { return e.byte < v; });
  if (it == last || it->byte != b) return -1;
  return it->target;
}

bool MultiMatcher::longest_at(std::string_view text, std::size_t pos, LiteralMatch& m) const {
  if (pos >= text.size() || nodes_.size() <= 1) return false;
  unsigned char b0 = static_cast<unsigned char>(text[pos]);
  int32_t r = root_[b0];
  if (r < 0) return false;
  uint32_t node = static_cast<uint32_t>(r);
  bool found = false;
  std::size_t i = pos + 1;
  while (true) {
    // Each pattern end passed overwrites m, so the last one kept is the longest: with "ab" and
    // "abcd" over "abcx", the walk records end pos+2, stops at 'x' and returns "ab".
    if (nodes_[node].pattern >= 0) {
      m.start = pos;
      m.end = i;
      m.pattern = static_cast<std::size_t>(nodes_[node].pattern);
      found = true;
    }
    if (i >= text.size() || nodes_[node].edge_count == 0) break;
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (fold_) b = fold_byte(b);
    int64_t next = child(node, b);
    if (next < 0) break;
    node = static_cast<uint32_t>(next);
    ++i;
  }
  return found;
}

std::vector<LiteralMatch> MultiMatcher::find_all(std::string_view text) const {
  std::vector<LiteralMatch> out;
  for_each(text, [&](const LiteralMatch& m) { out.push_back(m); });
  return out;
}

std::string MultiMatcher::replace_all(std::string_view text,
                                      const std::function<std::string_view(std::size_t)>& f) const {
  std::string out;
  out.reserve(text.size());
  std::size_t cursor = 0;
  // Matches arrive in order without overlap, so m.start is never before cursor.
  for_each(text, [&](const LiteralMatch& m) {
    out.append(text.substr(cursor, m.start - cursor));
    out.append(f(m.pattern));
    cursor = m.end;
  });
  out.append(text.substr(cursor));
  return out;
}

}  // namespace ostrel

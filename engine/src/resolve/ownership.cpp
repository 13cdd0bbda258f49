// Priority order and character ownership: candidates claim characters from
// the most to the least trusted kind, so every character ends up in at most
// one kept span.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "resolve/candidate_list.h"
#include "resolve/steps.h"
#include "resolve/text_order.h"
#include "resolve/word_match.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

constexpr auto kAddressPieceWords = std::to_array<std::string_view>(
    {"省", "市", "区", "县", "镇", "乡", "村", "街", "道", "路", "巷", "弄", "小区", "大厦", "广场",
     "花园", "公寓", "社区", "苑"});

int32_t as_index(std::size_t i) {
  return static_cast<int32_t>(i);
}

void mark(OwnerTable& table, std::size_t start, std::size_t end, int32_t owner) {
  table.fill(start, end, owner);
}

bool all_free_or(const OwnerTable& table, std::size_t start, std::size_t end, int32_t owner) {
  for (std::size_t i = start; i < end; ++i) {
    if (table[i] != OwnerTable::kFree && table[i] != owner) return false;
  }
  return true;
}

// Grows kept span k over c when c overlaps only k and has k's kind.
bool try_merge(const Span& c, const std::vector<int32_t>& owners, std::vector<Span>& kept,
               OwnerTable& table) {
  if (owners.empty()) return false;
  const int32_t k = owners.front();
  if (!std::all_of(owners.begin(), owners.end(), [k](int32_t o) { return o == k; })) return false;
  Span& target = kept[static_cast<std::size_t>(k)];
  if (target.kind != c.kind) return false;
  const std::size_t from = std::min(c.start, target.start);
  const std::size_t to = std::max(c.end, target.end);
  // A merge that would swallow a character of another span drops c instead.
  if (all_free_or(table, from, to, k)) {
    mark(table, from, to, k);
    target.start = from;
    target.end = to;
  }
  return true;
}

// The owners of [start, end) in order, as owners_in_range gives them, and
// the longest free run there (leftmost of equals), in one walk.
struct FreeRun {
  std::size_t start;
  std::size_t length;
};

FreeRun scan_range(const OwnerTable& table, std::size_t start, std::size_t end,
                   std::vector<int32_t>& owners) {
  owners.clear();
  FreeRun best{start, 0};
  std::size_t run_start = start;
  for (std::size_t i = start; i < end; ++i) {
    const int32_t owner = table[i];
    if (owner == OwnerTable::kFree) continue;
    owners.push_back(owner);
    if (i - run_start > best.length) best = FreeRun{run_start, i - run_start};
    run_start = i + 1;
  }
  if (end - run_start > best.length) best = FreeRun{run_start, end - run_start};
  return best;
}

// Keeps the longest free run when it covers at least half of the candidate
// and two characters.
void claim_longest_free_run(const Span& c, FreeRun run, std::vector<Span>& kept,
                            OwnerTable& table) {
  if (run.length >= 2 && 2 * run.length >= c.end - c.start) {
    mark(table, run.start, run.start + run.length, as_index(kept.size()));
    kept.push_back(Span{run.start, run.start + run.length, c.kind, c.source});
  }
}

// A free piece of an address candidate, with white space trimmed at both
// ends: its characters and its UTF-8 text.
struct AddressPiece {
  std::u32string_view chars;
  std::string_view text;
};

AddressPiece trimmed_piece(const TextView& view, std::size_t a, std::size_t b) {
  while (a < b && is_white_space(view.chars[a])) ++a;
  while (b > a && is_white_space(view.chars[b - 1])) --b;
  return AddressPiece{std::u32string_view(view.chars).substr(a, b - a), view.slice(a, b)};
}

bool is_address_fragment(const AddressPiece& piece) {
  const std::u32string_view chars = piece.chars;
  if (chars.size() < 2 || !is_alphanumeric(chars.front())) return false;
  if (has_char_of(chars, U"(（《") || piece.text.find("会议") != std::string_view::npos) {
    return false;
  }
  if (contains_listed(piece.text, kAddressPieceWords)) return true;
  return chars.size() >= 3 && std::any_of(chars.begin(), chars.end(), is_ascii_digit);
}

bool is_large_address_piece(const AddressPiece& piece, std::size_t piece_len,
                            std::size_t candidate_len) {
  if (piece_len < 2 || 2 * piece_len < candidate_len) return false;
  if (piece.chars.empty() || (piece.chars.front() != U'(' && piece.chars.front() != U'（')) {
    return true;
  }
  return std::count_if(piece.chars.begin(), piece.chars.end(), is_ascii_digit) >= 2;
}

// An address may keep several pieces: every free stretch between spans
// placed before it that still reads as an address on its own.
void claim_address_pieces(const Span& c, const TextView& view, std::vector<Span>& kept,
                          OwnerTable& table) {
  const std::size_t total = c.end - c.start;
  std::size_t i = c.start;
  while (i < c.end) {
    if (!table.is_free(i)) {
      ++i;
      continue;
    }
    std::size_t a = i;
    while (i < c.end && table.is_free(i)) ++i;
    std::size_t b = i;
    AddressPiece piece = trimmed_piece(view, a, b);
    if (is_large_address_piece(piece, b - a, total) || is_address_fragment(piece)) {
      mark(table, a, b, as_index(kept.size()));
      kept.push_back(Span{a, b, Kind::Address, c.source});
    }
  }
}

}  // namespace

void owners_in_range(const OwnerTable& table, std::size_t start, std::size_t end,
                     std::vector<int32_t>& out) {
  scan_range(table, start, end, out);
}

void order_by_text(std::vector<Span>& kept, OwnerTable& table) {
  // Kept spans are disjoint, and a span placed by ownership owns its first
  // character, so the placed spans have distinct starts and their order of
  // start is the order in which a walk over the table would meet them.
  // Spans that own no first character (not left by ownership) are appended
  // in list order.
  //
  // A placed span's new place is the number of placed starts before its
  // own: the starts are marked in one bit a character, and counted per 64
  // characters. That is linear and takes less room than sorting the spans'
  // numbers by start: a comparator reading the starts from the list reads
  // it at random, which on a large text misses the cache at every step,
  // and keys holding start and number take twice the room of the numbers.
  //
  // The list comes in priority order, which crosses the text once per
  // priority and length; on a large text the spans are visited part by
  // part of the text instead (see TextOrder), so the owner entries and bits
  // each step reads stay near one another, and the placed spans of a part
  // land next to one another in the new list.
  const TextOrder order(kept, table.size());
  constexpr int32_t kUnplaced = -1;
  constexpr int32_t kPlaced = 0;
  std::vector<int32_t> new_index(kept.size(), kUnplaced);
  int32_t placed = 0;
  {
    std::vector<uint64_t> starts(table.size() / 64 + 1, 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = order[k];
      const std::size_t start = kept[i].start;
      if (start < table.size() && table[start] == as_index(i)) {
        starts[start / 64] |= uint64_t{1} << (start % 64);
        new_index[i] = kPlaced;
      }
    }
    std::vector<uint32_t> before(starts.size());
    for (std::size_t w = 0; w < starts.size(); ++w) {
      before[w] = static_cast<uint32_t>(placed);
      placed += std::popcount(starts[w]);
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = order[k];
      if (new_index[i] == kUnplaced) continue;
      const std::size_t start = kept[i].start;
      const uint64_t lower = (uint64_t{1} << (start % 64)) - 1;
      new_index[i] =
          static_cast<int32_t>(before[start / 64] + std::popcount(starts[start / 64] & lower));
    }
  }
  for (int32_t& index : new_index) {
    if (index == kUnplaced) index = placed++;
  }
  table.renumber(new_index);
  if (order.by_parts()) {
    // Written in the order read: the spans of a part go to one stretch of
    // the new list, where the cycles below would jump across all of it.
    std::vector<Span> moved(kept.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = order[k];
      moved[static_cast<std::size_t>(new_index[i])] = kept[i];
    }
    kept.swap(moved);
    return;
  }
  // Each span moves to its new place along the cycles of the permutation,
  // without a second list of spans.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (auto to = static_cast<std::size_t>(new_index[i]); to != i;
         to = static_cast<std::size_t>(new_index[i])) {
      std::swap(kept[i], kept[to]);
      std::swap(new_index[i], new_index[to]);
    }
  }
}

namespace {

// The candidates of a test, in a list of their own.
struct SpanList {
  const std::vector<Span>& spans;
  std::size_t size() const { return spans.size(); }
  const Span& operator[](std::size_t i) const { return spans[i]; }
  void release_before(std::size_t) {}
};

template <class Sorted>
std::vector<Span> claim_in_order(Sorted& sorted, const TextView& view, OwnerTable& table) {
  std::vector<Span> kept;
  // Room for every candidate: a large list is mapped on its own, and room
  // never written takes no memory, while growing would hold the old list
  // and its copy at once.
  kept.reserve(sorted.size());
  std::vector<int32_t> owners;
  // Candidates arrive in priority order, not text order: fetch the owner
  // entries of a candidate a few places ahead so the table's cache misses
  // overlap with the work on the current one.
  constexpr std::size_t kLookahead = 24;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    sorted.release_before(i);
    if (i + kLookahead < sorted.size() && sorted[i + kLookahead].end <= table.size()) {
      const Span ahead = sorted[i + kLookahead];
      table.prefetch(ahead.start);
      if (ahead.kind == Kind::Address) {
        __builtin_prefetch(view.chars.data() + ahead.start);
        view.offsets.prefetch_char(ahead.start);
      }
    }
    const Span c = sorted[i];
    if (c.start >= c.end || c.end > table.size()) continue;
    const FreeRun run = scan_range(table, c.start, c.end, owners);
    // A merge that does not happen leaves the table as it was, so the run
    // found before still holds.
    if (try_merge(c, owners, kept, table)) continue;
    if (c.kind != Kind::Address || c.source == Source::Unsure) {
      claim_longest_free_run(c, run, kept, table);
    } else {
      claim_address_pieces(c, view, kept, table);
    }
  }
  return kept;
}

}  // namespace

std::vector<Span> claim_characters(const std::vector<Span>& sorted, const TextView& view,
                                   OwnerTable& table) {
  SpanList list{sorted};
  return claim_in_order(list, view, table);
}

std::vector<Span> claim_characters(SortedCandidates& sorted, const TextView& view,
                                   OwnerTable& table) {
  return claim_in_order(sorted, view, table);
}

}  // namespace ostrel

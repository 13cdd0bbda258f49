#include "orgs/candidate_scanner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "orgs/org_words.h"
#include "pattern/regex.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

using Chars = std::u32string_view;

constexpr std::size_t kMaxLead = 24;   // name characters before the first suffix
constexpr std::size_t kMaxInner = 12;  // name characters between two suffixes

const std::string& name_char_class() {
  static const std::string cls =
      "[\\p{Han}A-Za-z0-9（）()·--[" + utf8_from_chars(ORG_BOUNDARY_CHARS) + "]]";
  return cls;
}

// Suffixes grouped by first character, each group in list order, so that
// the first entry matching at a position is the one the alternation takes.
struct SuffixIndex {
  std::unordered_map<char32_t, std::vector<uint8_t>> by_first;
  // The first characters, one bit each, so most positions skip the map.
  std::vector<uint64_t> first_bits = std::vector<uint64_t>(0x10000 / 64, 0);
  bool any_above_bmp = false;

  SuffixIndex() {
    for (std::size_t i = 0; i < std::size(ORG_SUFFIXES); ++i) {
      const char32_t first = ORG_SUFFIXES[i][0];
      by_first[first].push_back(static_cast<uint8_t>(i));
      if (first < 0x10000) {
        first_bits[first / 64] |= uint64_t{1} << (first % 64);
      } else {
        any_above_bmp = true;
      }
    }
  }

  // Length of the first suffix in list order that starts at pos, 0 if none.
  // Most characters begin no suffix: that answer stays inline.
  uint8_t length_at(Chars text, std::size_t pos) const {
    const char32_t c = text[pos];
    if (c < 0x10000 ? !(first_bits[c / 64] >> (c % 64) & 1) : !any_above_bmp) return 0;
    return listed_length_at(text, pos);
  }

  [[gnu::noinline]] uint8_t listed_length_at(Chars text, std::size_t pos) const {
    const char32_t c = text[pos];
    auto it = by_first.find(c);
    if (it == by_first.end()) return 0;
    for (uint8_t i : it->second) {
      if (text.substr(pos).starts_with(ORG_SUFFIXES[i])) {
        return static_cast<uint8_t>(ORG_SUFFIXES[i].size());
      }
    }
    return 0;
  }
};

const SuffixIndex& suffix_index() {
  static const SuffixIndex index;
  return index;
}

// The boundary characters of the basic plane, one bit each.
const std::vector<bool>& boundary_table() {
  static const std::vector<bool> table = [] {
    std::vector<bool> t(0x10000, false);
    for (char32_t b : ORG_BOUNDARY_CHARS) t[b] = true;
    return t;
  }();
  return table;
}

// The class pattern's answer for one character.
bool in_name_class_pattern(char32_t c) {
  static RegexCell cell;
  return cell.get(name_char_class()).full_match(utf8_from_char(c));
}

constexpr char32_t kAnswersBelow = 0x10000;

// The pattern's answers for the other characters below U+10000, kept for
// the whole process as they are asked (like the compiled patterns): 0 not
// asked yet, 1 in, 2 out. Two threads asking at once store the same answer.
std::atomic<uint8_t>* pattern_answers() {
  static std::atomic<uint8_t> answers[kAnswersBelow];
  return answers;
}

// Membership in the name class. Plain ASCII and the main ideograph block
// are decided directly; any other character is put to the class pattern
// once (once per process below U+10000, once per call above), so rarer
// scripts follow the regex engine's own tables.
class NameClass {
 public:
  bool contains(char32_t c) {
    if (c < 0x80) return is_ascii_alnum(c) || c == U'(' || c == U')';
    if (c >= 0x4E00 && c <= 0x9FFF) return !boundary_[c];
    if (c < kAnswersBelow) {
      std::atomic<uint8_t>& answer = pattern_answers()[c];
      uint8_t known = answer.load(std::memory_order_relaxed);
      if (known == 0) {
        known = in_name_class_pattern(c) ? 1 : 2;
        answer.store(known, std::memory_order_relaxed);
      }
      return known == 1;
    }
    auto it = seen_.find(c);
    if (it != seen_.end()) return it->second;
    const bool in = in_name_class_pattern(c);
    seen_.emplace(c, in);
    return in;
  }

 private:
  std::unordered_map<char32_t, bool> seen_;
  const std::vector<bool>& boundary_ = boundary_table();
};

// Name characters in a row from a position. Positions must be asked in
// rising order; each run's end is found once.
class NameRuns {
 public:
  explicit NameRuns(Chars text) : text_(text) {}

  std::size_t at(std::size_t pos) {
    if (scanned_ && pos <= end_) return end_ - pos;
    return scan(pos);
  }

 private:
  [[gnu::noinline]] std::size_t scan(std::size_t pos) {
    // Locals: the walk stays in registers across the class's calls.
    const Chars text = text_;
    std::size_t end = pos;
    while (end < text.size() && names_.contains(text[end])) ++end;
    end_ = end;
    scanned_ = true;
    return end - pos;
  }

  Chars text_;
  NameClass names_;
  bool scanned_ = false;
  std::size_t end_ = 0;  // the first non-name character at or after the last start
};

// Suffix lengths by position, each found once while the walk asks for the
// positions a little ahead of it again and again. Position n gives 0.
class SuffixCache {
 public:
  SuffixCache(Chars text, const SuffixIndex& index) : text_(text), index_(&index) {}

  uint8_t at(std::size_t pos) {
    Slot& slot = slots_[pos % kSlots];
    if (slot.pos != pos) {
      slot.pos = pos;
      slot.length = pos < text_.size() ? index_->length_at(text_, pos) : 0;
    }
    return slot.length;
  }

 private:
  // More than the walk looks ahead of its start.
  static constexpr std::size_t kSlots = 64;
  struct Slot {
    std::size_t pos = SIZE_MAX;
    uint8_t length = 0;
  };
  Chars text_;
  const SuffixIndex* index_;
  std::array<Slot, kSlots> slots_{};
};

// The first position at or after a given one where a suffix starts. The
// walk asks for rising positions, so the stretch last found free of
// suffixes answers most questions without reading the text again.
class NextSuffix {
 public:
  static constexpr std::size_t kNone = SIZE_MAX;

  NextSuffix(std::size_t n, SuffixCache& suffix) : n_(n), suffix_(&suffix) {}
  // The same state over a copy of the cache.
  NextSuffix(const NextSuffix& other, SuffixCache& suffix) : NextSuffix(other) {
    suffix_ = &suffix;
  }

  std::size_t from(std::size_t q) {
    if (q < from_ || q > upto_) {
      std::size_t p = q;
      while (p < n_ && suffix_->at(p) == 0) ++p;
      from_ = q;
      upto_ = p;
    }
    return upto_ < n_ ? upto_ : kNone;
  }

 private:
  std::size_t n_;
  SuffixCache* suffix_;
  // [from_, upto_) holds no suffix start; one starts at upto_ unless it is n_.
  std::size_t from_ = 1;
  std::size_t upto_ = 0;
};

}  // namespace

bool is_org_boundary_char(char32_t c) {
  static const std::vector<bool>& table = boundary_table();
  return c < 0x10000 && table[c];
}

const std::string& org_candidate_pattern() {
  static const std::string pattern = [] {
    std::string suffixes;
    for (Chars s : ORG_SUFFIXES) {
      if (!suffixes.empty()) suffixes += '|';
      suffixes += utf8_from_chars(s);
    }
    const std::string& cls = name_char_class();
    return cls + "{2,24}?(?:" + suffixes + ")(?:" + cls + "{0,12}(?:" + suffixes + "))*";
  }();
  return pattern;
}

// The walk only ever looks ahead of where it stands, and a few dozen
// characters at most past a suffix: name runs and suffix lengths are found
// as it goes, not in tables over the whole text.
struct OrgCandidateScanner::Walk {
  explicit Walk(Chars text)
      : run(text), suffix(text, suffix_index()), next_suffix(text.size(), suffix) {}
  NameRuns run;
  SuffixCache suffix;
  NextSuffix next_suffix;
};

OrgCandidateScanner::OrgCandidateScanner(const TextView& view)
    : text_(view.chars), walk_(std::make_unique<Walk>(text_)) {
  // Too short for a name and a suffix.
  if (text_.size() < 3) s_ = text_.size();
}

OrgCandidateScanner::~OrgCandidateScanner() = default;

namespace {

// The walk from `s` while it stands before `to`, handing each match to
// `take(start, end)` until that says to stop; gives where it goes on from.
// (The walk's three parts come apart: when they are locals of one caller,
// the compiler keeps what it knows of each across the calls into another.)
template <typename Take>
std::size_t walk_candidates(NameRuns& run, SuffixCache& suffix, NextSuffix& next_suffix, Chars text,
                            std::size_t s, std::size_t to, Take&& take) {
  const std::size_t n = text.size();
  to = std::min(to, n);
  while (s < to) {
    // The first name takes the nearest suffix two to kMaxLead characters
    // on, within the run of name characters (or right at its end).
    const std::size_t run_len = run.at(s);
    const std::size_t lead_max = std::min<std::size_t>(kMaxLead, run_len);
    const std::size_t p = lead_max >= 2 ? next_suffix.from(s + 2) : NextSuffix::kNone;
    if (p == NextSuffix::kNone || p > s + lead_max) {
      // No start before the next suffix can reach it from further than the
      // run's end or kMaxLead characters away.
      if (p == NextSuffix::kNone || p > s + run_len) {
        s += run_len + 1;
      } else {
        s = std::max(s + 1, p - kMaxLead);
      }
      continue;
    }
    std::size_t end = p + suffix.at(p);
    // Greedy further groups: the most name characters first, and the first
    // group that fits is kept (nothing after the groups can fail).
    while (true) {
      bool extended = false;
      for (std::size_t c = std::min<std::size_t>(kMaxInner, run.at(end)) + 1; c-- > 0;) {
        if (suffix.at(end + c) != 0) {
          end = end + c + suffix.at(end + c);
          extended = true;
          break;
        }
      }
      if (!extended) break;
    }
    const std::size_t start = s;
    s = end;
    if (!take(start, end)) break;
  }
  return s;
}

}  // namespace

void OrgCandidateScanner::run_to(std::size_t to,
                                 std::vector<std::pair<std::size_t, std::size_t>>& out) {
  // The suffix lengths and the stretch free of suffixes walk as locals (a
  // copy of 1 KB a stretch), which the compiler keeps apart from the name
  // runs it must read back after each call into them.
  Walk& w = *walk_;
  SuffixCache suffix = w.suffix;
  NextSuffix next_suffix(w.next_suffix, suffix);
  s_ = walk_candidates(w.run, suffix, next_suffix, text_, s_, to,
                       [&](std::size_t start, std::size_t end) {
                         out.emplace_back(start, end);
                         return true;
                       });
  w.suffix = suffix;
  w.next_suffix = NextSuffix(next_suffix, w.suffix);
}

std::vector<std::pair<std::size_t, std::size_t>> find_org_candidates(const TextView& view) {
  const Chars text(view.chars);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (text.size() < 3) return out;
  // The walk only ever looks ahead of where it stands, and a few dozen
  // characters at most past a suffix: name runs and suffix lengths are
  // found as it goes, not in tables over the whole text.
  NameRuns run(text);
  SuffixCache suffix(text, suffix_index());
  NextSuffix next_suffix(text.size(), suffix);
  walk_candidates(run, suffix, next_suffix, text, 0, text.size(),
                  [&](std::size_t start, std::size_t end) {
                    out.emplace_back(start, end);
                    return true;
                  });
  return out;
}

}  // namespace ostrel

// The one regular-expression layer of the engine, over PCRE2 (UTF + UCP,
// JIT). Patterns are written in the engine's dialect: Unicode \d \s \w \b,
// \p{Han}, "(?i:" groups, \u{XXXX} escapes and class subtraction [A--[B]];
// translate_dialect turns that into PCRE2 syntax. Offsets are bytes; turn
// them into character positions with a TextView.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"

namespace ostrel {

inline constexpr std::size_t kNoPos = static_cast<std::size_t>(-1);

struct Capture {
  std::size_t start = kNoPos;
  std::size_t end = kNoPos;
  bool matched() const { return start != kNoPos; }
};

// One match: groups[0] is the whole match; a group that did not take part
// has start == end == kNoPos.
struct Match {
  std::vector<Capture> groups;

  std::size_t start() const { return groups[0].start; }
  std::size_t end() const { return groups[0].end; }
  bool empty() const { return groups[0].start == groups[0].end; }
  bool has(std::size_t g) const { return g < groups.size() && groups[g].matched(); }
  std::string_view str(std::string_view text, std::size_t g = 0) const {
    return has(g) ? text.substr(groups[g].start, groups[g].end - groups[g].start)
                  : std::string_view();
  }
};

struct RegexOptions {
  // Users' patterns: matching is bounded (match and depth limits) and a
  // limit hit counts as "no match"; the compiled size is capped. Their
  // searches can also be held to a deadline while they run (see
  // for_each_until).
  bool limited = false;
  uint32_t match_limit = 2'000'000;
  uint32_t depth_limit = 10'000;
  std::size_t max_compiled_size = 0;  // 0: no cap
};

// Translates the engine's pattern dialect into PCRE2 syntax.
std::string translate_dialect(std::string_view pattern);

// How a pattern's searches keep to a deadline (see Regex::for_each_until).
enum class SearchBounding {
  // The deadline is only looked at between matches: built-in patterns, and
  // users' patterns that can take neither of the two ways below.
  BetweenMatches,
  // Users' patterns: a search tries a window of start positions at a time,
  // first with a quick look that does little work whatever the pattern,
  // then, when that cannot decide, with the pattern compiled with a
  // deadline check before each of its items. The deadline is also looked
  // at between windows.
  Windows,
  // As Windows, for a pattern too large to compile with the checks: a
  // window the quick look cannot decide runs unchecked.
  WindowsWithoutChecks,
  // \G and the verbs (*COMMIT), (*SKIP) ... see where a search begins, so
  // these patterns are not cut into windows: every search runs with the
  // checks.
  EveryItem,
};

class Regex {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  Regex() = default;

  // Compiles a pattern of the dialect. The error carries PCRE2's message
  // and the offset where compilation stopped.
  static Result<Regex> compile(std::string_view pattern, const RegexOptions& options = {});

  bool valid() const { return static_cast<bool>(code_); }
  std::size_t group_count() const { return groups_; }

  // First match starting at or after byte `from`, looking at the whole text
  // (so ^, \b and look-behind see the real neighbours). `text` must be
  // valid UTF-8 unless `validated` is false, in which case PCRE2 checks it.
  bool search(std::string_view text, std::size_t from, Match& m, bool validated = true) const;
  // As search, but the match must start at `from` (and, with `to_end`, end
  // at the end of the text).
  bool match_at(std::string_view text, std::size_t from, Match& m, bool to_end = false) const;

  // Walks the successive non-overlapping matches from the start of the
  // text. After an empty match the search resumes one character further;
  // an empty match directly at the end of the previous match is skipped.
  // `f` gets each match; returning false from a bool-returning `f` stops.
  template <typename F>
  void for_each(std::string_view text, F&& f, std::size_t from = 0) const;
  // As for_each, but the walk ends once `deadline` has passed, for a
  // limited pattern also in the middle of a search; the matches already
  // given to `f` stand. Until then the matches are exactly those of
  // for_each. False when the deadline cut the walk short.
  template <typename F>
  bool for_each_until(std::string_view text, Deadline deadline, F&& f, std::size_t from = 0) const;
  // Finding out may compile the variant with the checks.
  SearchBounding bounding() const;

  std::vector<Match> find_all(std::string_view text) const;
  bool is_match(std::string_view text) const;
  // Whether the whole text matches (the pattern anchored at both ends).
  bool full_match(std::string_view text) const;
  // Every match replaced by what `f` returns for it.
  std::string replace_all(std::string_view text,
                          const std::function<std::string(const Match&)>& f) const;

 private:
  struct Code;
  // LimitHit after a quick look: undecided, look again in full.
  enum class Outcome { Matched, NoMatch, LimitHit, OutOfTime };
  // A walk held to a deadline: how many items are left to run before the
  // next clock reading, how many start positions a window holds, and when
  // the last window ended.
  struct Pacing {
    Deadline deadline;
    uint32_t checks_left;
    std::size_t window;
    std::chrono::steady_clock::time_point last_reading;
  };
  // One call of the matcher.
  struct Attempt {
    uint32_t flags = 0;
    // Users' patterns: a small match limit, and the text cut short (the
    // match is then only decided when the cut did not matter).
    bool quick = false;
    std::size_t text_end = kNoPos;    // kNoPos: the whole text
    std::size_t last_start = kNoPos;  // the last byte where a match may start
    // With the checks before each item, against this walk's deadline.
    Pacing* pacing = nullptr;
  };

  template <typename Search, typename F>
  static bool walk(std::string_view text, std::size_t from, Search&& search, F&& f);
  static Pacing start_pacing(Deadline deadline);
  Outcome search_paced(std::string_view text, std::size_t from, Pacing& pacing, Match& m) const;
  Outcome search_in_windows(std::string_view text, std::size_t from, Pacing& pacing,
                            Match& m) const;
  Outcome search_window(std::string_view text, std::size_t start, std::size_t last, Pacing& pacing,
                        Match& m) const;
  Outcome run(std::string_view text, std::size_t from, Match& m, const Attempt& how) const;
  // Build their variants on first need, once whichever thread asks first.
  // has_checks: whether the pattern compiled with a deadline check before
  // each item.
  bool has_checks() const;
  void prepare_partial_matching() const;
  std::shared_ptr<const Code> code_;
  std::size_t groups_ = 0;
  bool limited_ = false;
  uint32_t match_limit_ = 0;
  uint32_t depth_limit_ = 0;
};

// Compiles a built-in pattern or ends the process with "bad regex".
Regex must_compile(std::string_view pattern);

// A process-wide, compile-once slot for one built-in pattern. Any thread may
// be first; concurrent first users wait for the one that compiles.
class RegexCell {
 public:
  const Regex& get(std::string_view pattern);
  // For a pattern that is built at some cost: `make()` runs on the first
  // call only.
  template <typename Make>
  const Regex& get_made(Make&& make) {
    std::call_once(once_, [&] { value_ = must_compile(make()); });
    return value_;
  }

 private:
  std::once_flag once_;
  Regex value_;
};

// Defines `const Regex& name()`: the built-in pattern `text`, compiled once
// on first use.
#define OSTREL_PATTERN(name, text) \
  const Regex& name() {            \
    static RegexCell cell;         \
    return cell.get(text);         \
  }

// Length in bytes of the UTF-8 character starting at byte i (1 at the end).
std::size_t utf8_char_len_at(std::string_view text, std::size_t i);

// Successive non-overlapping matches; `search(pos, m)` finds the first match
// from pos. After an empty match the walk resumes one character further, and
// an empty match directly at the end of the previous match is skipped.
template <typename Search, typename F>
bool Regex::walk(std::string_view text, std::size_t from, Search&& search, F&& f) {
  Match m;
  std::size_t pos = from;
  std::size_t last_end = kNoPos;
  while (pos <= text.size()) {
    const Outcome found = search(pos, m);
    if (found == Outcome::OutOfTime) return false;
    if (found != Outcome::Matched) return true;
    if (m.empty()) {
      pos = m.end() + utf8_char_len_at(text, m.end());
      if (m.end() == last_end) continue;
    } else {
      pos = m.end();
    }
    last_end = m.end();
    if constexpr (std::is_same_v<std::invoke_result_t<F, const Match&>, bool>) {
      if (!f(static_cast<const Match&>(m))) return true;
    } else {
      f(static_cast<const Match&>(m));
    }
  }
  return true;
}

template <typename F>
void Regex::for_each(std::string_view text, F&& f, std::size_t from) const {
  walk(
      text, from,
      [&](std::size_t pos, Match& m) {
        return search(text, pos, m) ? Outcome::Matched : Outcome::NoMatch;
      },
      std::forward<F>(f));
}

template <typename F>
bool Regex::for_each_until(std::string_view text, Deadline deadline, F&& f,
                           std::size_t from) const {
  Pacing pacing = start_pacing(deadline);
  if (pacing.last_reading >= deadline) return false;
  return walk(
      text, from, [&](std::size_t pos, Match& m) { return search_paced(text, pos, pacing, m); },
      std::forward<F>(f));
}

}  // namespace ostrel

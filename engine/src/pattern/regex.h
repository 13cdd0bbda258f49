// The one regular-expression layer of the engine, over PCRE2 (UTF + UCP,
// JIT). Patterns are written in the engine's dialect: Unicode \d \s \w \b,
// \p{Han}, "(?i:" groups, \u{XXXX} escapes and class subtraction [A--[B]];
// translate_dialect turns that into PCRE2 syntax. Offsets are bytes; turn
// them into character positions with a TextView.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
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
  // limit hit counts as "no match"; the compiled size is capped.
  bool limited = false;
  uint32_t match_limit = 2'000'000;
  uint32_t depth_limit = 10'000;
  std::size_t max_compiled_size = 0;  // 0: no cap
};

// Translates the engine's pattern dialect into PCRE2 syntax.
std::string translate_dialect(std::string_view pattern);

class Regex {
 public:
  Regex() = default;

  // Compiles a pattern of the dialect. The error carries PCRE2's message
  // and the offset where compilation stopped.
  static Result<Regex> compile(std::string_view pattern, const RegexOptions& options = {});

  bool valid() const { return static_cast<bool>(code_); }
  std::size_t group_count() const { return groups_; }
  std::size_t compiled_size() const;
  // Capture number of a named group, 0 when there is none.
  std::size_t group_number(std::string_view name) const;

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

  std::vector<Match> find_all(std::string_view text) const;
  bool is_match(std::string_view text) const;
  // Whether the whole text matches (the pattern anchored at both ends).
  bool full_match(std::string_view text) const;
  // Every match replaced by what `f` returns for it.
  std::string replace_all(std::string_view text,
                          const std::function<std::string(const Match&)>& f) const;

  // Set after a bounded search gave up on a limit; reset by each call.
  bool limit_hit() const { return limit_hit_; }

 private:
  struct Code;
  bool run(std::string_view text, std::size_t from, Match& m, uint32_t flags) const;
  std::shared_ptr<const Code> code_;
  std::size_t groups_ = 0;
  bool limited_ = false;
  uint32_t match_limit_ = 0;
  uint32_t depth_limit_ = 0;
  mutable bool limit_hit_ = false;  // only meaningful for limited regexes held by one thread
};

// Compiles a built-in pattern or ends the process with "bad regex".
Regex must_compile(std::string_view pattern);

// A process-wide, compile-once slot for one built-in pattern. Any thread may
// be first; concurrent first users wait for the one that compiles.
class RegexCell {
 public:
  const Regex& get(std::string_view pattern);

 private:
  std::once_flag once_;
  Regex value_;
};

// Length in bytes of the UTF-8 character starting at byte i (1 at the end).
std::size_t utf8_char_len_at(std::string_view text, std::size_t i);

template <typename F>
void Regex::for_each(std::string_view text, F&& f, std::size_t from) const {
  Match m;
  std::size_t pos = from;
  std::size_t last_end = kNoPos;
  while (pos <= text.size()) {
    if (!search(text, pos, m)) return;
    if (m.empty()) {
      pos = m.end() + utf8_char_len_at(text, m.end());
      if (m.end() == last_end) continue;
    } else {
      pos = m.end();
    }
    last_end = m.end();
    if constexpr (std::is_same_v<std::invoke_result_t<F, const Match&>, bool>) {
      if (!f(static_cast<const Match&>(m))) return;
    } else {
      f(static_cast<const Match&>(m));
    }
  }
}

}  // namespace ostrel

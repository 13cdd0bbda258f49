#include "pattern/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ostrel {

struct Regex::Code {
  pcre2_code* code = nullptr;
  bool jit = false;  // compiled to machine code
  std::size_t size = 0;
  // Users' patterns: the translated text and compile options, for the
  // variants built on first need; whether searches may be cut into windows
  // of start positions.
  std::string source;
  uint32_t compile_options = 0;
  bool windows = false;
  // Machine code for the partial matching of quick looks, needed only for
  // texts longer than a window's look.
  mutable std::once_flag partial_once;
  // The pattern with a deadline check before each item, needed only when a
  // quick look cannot decide; null when it would not compile.
  mutable std::once_flag checked_once;
  mutable pcre2_code* checked = nullptr;
  mutable bool checked_jit = false;

  ~Code() {
    pcre2_code_free(code);
    pcre2_code_free(checked);
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// What the check before each item of a users' pattern looks at.
struct DeadlineCheck {
  Clock::time_point deadline;
  uint32_t checks_left = 0;
};

// Per-thread scratch: match data sized for the largest pattern seen, two
// match contexts with a JIT stack, one unbounded and one with the limits of
// users' patterns, and what the checks of a users' pattern look at.
struct ThreadScratch {
  pcre2_match_data* data = nullptr;
  DeadlineCheck check;
  uint32_t data_pairs = 0;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_context* plain = nullptr;
  pcre2_match_context* bounded = nullptr;
  uint32_t bounded_match_limit = 0;
  uint32_t bounded_depth_limit = 0;

  ThreadScratch() {
    jit_stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
    plain = pcre2_match_context_create(nullptr);
    bounded = pcre2_match_context_create(nullptr);
    if (jit_stack) {
      pcre2_jit_stack_assign(plain, nullptr, jit_stack);
      pcre2_jit_stack_assign(bounded, nullptr, jit_stack);
    }
  }
  ~ThreadScratch() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(plain);
    pcre2_match_context_free(bounded);
    pcre2_jit_stack_free(jit_stack);
  }
  pcre2_match_data* data_for(uint32_t pairs) {
    if (pairs > data_pairs) {
      pcre2_match_data_free(data);
      data_pairs = pairs < 32 ? 32 : pairs;
      data = pcre2_match_data_create(data_pairs, nullptr);
    }
    return data;
  }
  pcre2_match_context* bounded_ctx(uint32_t match_limit, uint32_t depth_limit) {
    if (match_limit != bounded_match_limit || depth_limit != bounded_depth_limit) {
      pcre2_set_match_limit(bounded, match_limit);
      pcre2_set_depth_limit(bounded, depth_limit);
      bounded_match_limit = match_limit;
      bounded_depth_limit = depth_limit;
    }
    return bounded;
  }
};

// A repeated group over a long run (hundreds of thousands of "a." or "1-")
// nests deeper than the per-thread JIT stack allows. Built-in patterns
// must not turn that into "no match": it would end every walk over the
// text there and leave the entities after it unfound. So the search runs
// again with a large JIT stack that lives only for this call (memory is
// only taken as the stack is used), and past that in the interpreter,
// which keeps its backtracking state on the heap.
constexpr std::size_t kDeepJitStackBytes = std::size_t{256} << 20;

int match_deep(const pcre2_code* code, std::string_view text, std::size_t from, uint32_t flags,
               pcre2_match_data* data) {
  pcre2_match_context* ctx = pcre2_match_context_create(nullptr);
  if (!ctx) return PCRE2_ERROR_NOMEMORY;
  pcre2_set_match_limit(ctx, UINT32_MAX);
  pcre2_jit_stack* stack = pcre2_jit_stack_create(64 * 1024, kDeepJitStackBytes, nullptr);
  if (stack) pcre2_jit_stack_assign(ctx, nullptr, stack);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  int rc = pcre2_match(code, subject, text.size(), from, flags, data, ctx);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(code, subject, text.size(), from, flags | PCRE2_NO_JIT, data, ctx);
  }
  pcre2_jit_stack_free(stack);
  pcre2_match_context_free(ctx);
  return rc;
}

ThreadScratch& scratch() {
  thread_local ThreadScratch s;
  return s;
}

// A clock reading costs more than running a pattern item, while one item
// (a class run, a back reference) can scan the rest of the text. Reading
// the clock before every 64th item keeps its cost small, and the time past
// the deadline to 64 such scans at most.
constexpr uint32_t kItemsPerClockReading = 64;

int check_deadline(pcre2_callout_block*, void* data) {
  auto* check = static_cast<DeadlineCheck*>(data);
  if (--check->checks_left != 0) return 0;
  check->checks_left = kItemsPerClockReading;
  return Clock::now() < check->deadline ? 0 : PCRE2_ERROR_CALLOUT;
}

// The quick look at a window: the text is cut kReadAhead bytes after the
// window, and each start position may take kQuickMatchLimit steps. So a
// look costs little however the pattern spends its time (a step scans at
// most the cut text), while ordinary patterns decide at once: their matches
// are short and take a few steps each.
constexpr std::size_t kReadAhead = 1024;
constexpr uint32_t kQuickMatchLimit = 100;

// Windows should take about kWindowTime each, so the deadline is looked at
// that often; they grow only while they are quick. A window that starts in
// cheap text can still run into costly positions, so the largest one stays
// small.
constexpr std::size_t kFirstWindow = 64;
constexpr std::size_t kMaxWindow = 1024;
constexpr Clock::duration kWindowTime = std::chrono::milliseconds(1);

std::size_t next_window(std::size_t window, Clock::duration took) {
  if (took > kWindowTime) {
    const auto shrunk = static_cast<std::size_t>(window * kWindowTime.count() / took.count());
    return std::max<std::size_t>(1, shrunk);
  }
  if (took < kWindowTime / 4) return std::min(window * 2, kMaxWindow);
  return window;
}

// The first character start after byte i.
std::size_t char_start_after(std::string_view text, std::size_t i) {
  ++i;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// \G and the backtracking verbs (which also start every "(*") see where a
// search call began, so cutting a search into windows would change what
// they find.
bool sees_search_start(std::string_view translated) {
  return translated.find("\\G") != std::string_view::npos ||
         translated.find("(*") != std::string_view::npos;
}

// The mistakes people make in a pattern, in the words the rest of the
// system speaks; the compiler's own text for the rest.
std::string_view chinese_compile_message(int code) {
  switch (code) {
    case PCRE2_ERROR_END_BACKSLASH:
      return "末尾多了一个反斜杠 \\";
    case PCRE2_ERROR_UNKNOWN_ESCAPE:
      return "反斜杠后面的写法不认识";
    case PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER:
      return "{} 里的次数前大后小";
    case PCRE2_ERROR_QUANTIFIER_TOO_BIG:
      return "{} 里的次数太大";
    case PCRE2_ERROR_MISSING_SQUARE_BRACKET:
      return "缺少右方括号 ]";
    case PCRE2_ERROR_ESCAPE_INVALID_IN_CLASS:
      return "方括号里的反斜杠写法不对";
    case PCRE2_ERROR_CLASS_RANGE_ORDER:
      return "方括号里的范围前大后小";
    case PCRE2_ERROR_QUANTIFIER_INVALID:
      return "*、+、? 或 {} 前面没有可以重复的内容";
    case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS:
      return "缺少右括号 )";
    case PCRE2_ERROR_BAD_SUBPATTERN_REFERENCE:
      return "引用了不存在的分组";
    case PCRE2_ERROR_MISSING_COMMENT_CLOSING:
      return "注释 (?# 没有用 ) 结束";
    case PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS:
      return "多了一个右括号 )";
    case PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH:
      return "向后查找 (?<= 或 (?<! 里的内容长度要固定";
    case PCRE2_ERROR_PATTERN_TOO_COMPLICATED:
      return "规则太复杂";
    case PCRE2_ERROR_PATTERN_TOO_LARGE:
    case PCRE2_ERROR_PATTERN_STRING_TOO_LONG:
    case PCRE2_ERROR_HEAP_FAILED:
      return "规则太大";
    case PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP:
    case PCRE2_ERROR_PARENTHESES_STACK_CHECK:
    case PCRE2_ERROR_QUERY_BARJX_NEST_TOO_DEEP:
      return "括号套得太深";
    case PCRE2_ERROR_LOOKBEHIND_TOO_COMPLICATED:
    case PCRE2_ERROR_LOOKBEHIND_TOO_LONG:
      return "向后查找 (?<= 或 (?<! 里的内容太长或太复杂";
    case PCRE2_ERROR_TOO_MANY_CAPTURES:
    case PCRE2_ERROR_TOO_MANY_NAMED_SUBPATTERNS:
      return "分组太多";
    case PCRE2_ERROR_CODE_POINT_TOO_BIG:
    case PCRE2_ERROR_BACKSLASH_U_CODE_POINT_TOO_BIG:
    case PCRE2_ERROR_UNICODE_DISALLOWED_CODE_POINT:
      return "字符编码超出范围";
    case PCRE2_ERROR_UNKNOWN_POSIX_CLASS:
    case PCRE2_ERROR_UNKNOWN_UNICODE_PROPERTY:
    case PCRE2_ERROR_MALFORMED_UNICODE_PROPERTY:
      return "字符类的名字不认识";
    case PCRE2_ERROR_INVALID_AFTER_PARENS_QUERY:
    case PCRE2_ERROR_UNRECOGNIZED_AFTER_QUERY_P:
      return "(? 后面的写法不认识";
    case PCRE2_ERROR_DUPLICATE_SUBPATTERN_NAME:
      return "分组名字重复";
    case PCRE2_ERROR_INVALID_SUBPATTERN_NAME:
    case PCRE2_ERROR_MISSING_NAME_TERMINATOR:
    case PCRE2_ERROR_SUBPATTERN_NAME_EXPECTED:
      return "分组名字写法不对";
    default:
      return {};
  }
}

std::string pcre2_message(int code) {
  if (std::string_view chinese = chinese_compile_message(code); !chinese.empty()) {
    return std::string(chinese);
  }
  // The library's own text is English, which the page's users may not
  // read; its number still tells a maintainer which error it was.
  return "这种写法不支持（错误号 " + std::to_string(code) + "）";
}

// Copies characters of an escape sequence starting at p[i] == '\\' to out,
// translating \u{XXXX}; returns the index after the escape.
std::size_t copy_escape(std::string_view p, std::size_t i, std::string& out) {
  if (i + 1 >= p.size()) {
    out.push_back('\\');
    return i + 1;
  }
  char c = p[i + 1];
  if (c == 'u' && i + 2 < p.size() && p[i + 2] == '{') {
    std::size_t close = p.find('}', i + 3);
    if (close != std::string_view::npos) {
      out += "\\x{";
      out.append(p.substr(i + 3, close - (i + 3)));
      out.push_back('}');
      return close + 1;
    }
  }
  if ((c == 'p' || c == 'P' || c == 'x') && i + 2 < p.size() && p[i + 2] == '{') {
    std::size_t close = p.find('}', i + 3);
    if (close != std::string_view::npos) {
      out.append(p.substr(i, close + 1 - i));
      return close + 1;
    }
  }
  out.push_back('\\');
  // Copy one whole UTF-8 character after the backslash.
  std::size_t len = utf8_char_len_at(p, i + 1);
  out.append(p.substr(i + 1, len));
  return i + 1 + len;
}

// Reads a bracket class body starting after '[' at index i; translates its
// escapes into `body`; returns the index of the closing ']' (or of the
// "--[" that starts a subtraction, with *subtract set).
std::size_t read_class_body(std::string_view p, std::size_t i, std::string& body, bool* subtract) {
  *subtract = false;
  bool first = true;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\\') {
      i = copy_escape(p, i, body);
      first = false;
      continue;
    }
    if (c == ']' && !first) return i;
    if (c == '^' && first) {
      body.push_back(c);
      ++i;
      continue;  // "[^]" keeps ']' literal as in PCRE2
    }
    if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      std::size_t close = p.find(":]", i + 2);
      if (close != std::string_view::npos) {
        body.append(p.substr(i, close + 2 - i));
        i = close + 2;
        first = false;
        continue;
      }
    }
    if (c == '-' && i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] == '[') {
      *subtract = true;
      return i;
    }
    body.push_back(c);
    ++i;
    first = false;
  }
  return i;
}

}  // namespace

std::size_t utf8_char_len_at(std::string_view text, std::size_t i) {
  if (i >= text.size()) return 1;
  unsigned char b = static_cast<unsigned char>(text[i]);
  std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  return i + len <= text.size() ? len : 1;
}

std::string translate_dialect(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\\') {
      i = copy_escape(p, i, out);
      continue;
    }
    if (c != '[') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::string a;
    bool subtract = false;
    std::size_t j = read_class_body(p, i + 1, a, &subtract);
    if (!subtract) {
      out.push_back('[');
      out += a;
      if (j < p.size()) out.push_back(']');
      i = j + 1;
      continue;
    }
    // [A--[B]]: a character of A that is not one of B.
    std::string b;
    bool nested = false;
    std::size_t k = read_class_body(p, j + 3, b, &nested);
    std::size_t after = k + 1;  // past B's ']'
    if (after < p.size() && p[after] == ']') ++after;
    out += "(?:(?![";
    out += b;
    out += "])[";
    out += a;
    out += "])";
    i = after;
  }
  return out;
}

namespace {

// Users' patterns may nest groups only this deep.
constexpr uint32_t kUserParensNestLimit = 250;

pcre2_code* compile_translated(const std::string& source, uint32_t options, bool limited, int* err,
                               PCRE2_SIZE* offset) {
  pcre2_compile_context* cctx = nullptr;
  if (limited) {
    cctx = pcre2_compile_context_create(nullptr);
    pcre2_set_parens_nest_limit(cctx, kUserParensNestLimit);
  }
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                   options, err, offset, cctx);
  pcre2_compile_context_free(cctx);
  return code;
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, const RegexOptions& options) {
  std::string translated = translate_dialect(pattern);
  int err = 0;
  PCRE2_SIZE offset = 0;
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
  // Changes neither the compiled size nor the matches; lets a search be cut
  // into windows of start positions.
  if (options.limited) flags |= PCRE2_USE_OFFSET_LIMIT;
  pcre2_code* code = compile_translated(translated, flags, options.limited, &err, &offset);
  if (!code) {
    return error_from_message(pcre2_message(err) + "（位置 " + std::to_string(offset) + "）");
  }
  auto holder = std::make_shared<Code>();
  holder->code = code;
  pcre2_pattern_info(code, PCRE2_INFO_SIZE, &holder->size);
  if (options.max_compiled_size && holder->size > options.max_compiled_size) {
    return error_from_message("规则太复杂：编译后超过 " +
                              std::to_string(options.max_compiled_size) + " 字节");
  }
  // Falls back to the interpreter on failure.
  holder->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  if (options.limited) {
    holder->windows = !sees_search_start(translated);
    holder->compile_options = flags;
    holder->source = std::move(translated);
  }
  uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  Regex r;
  r.code_ = std::move(holder);
  r.groups_ = captures;
  r.limited_ = options.limited;
  r.match_limit_ = options.match_limit;
  r.depth_limit_ = options.depth_limit;
  return r;
}

SearchBounding Regex::bounding() const {
  if (!limited_ || !code_) return SearchBounding::BetweenMatches;
  const bool checks = has_checks();
  if (code_->windows) {
    return checks ? SearchBounding::Windows : SearchBounding::WindowsWithoutChecks;
  }
  return checks ? SearchBounding::EveryItem : SearchBounding::BetweenMatches;
}

// The checks roughly triple the compiled size, so a very large pattern may
// not compile with them.
bool Regex::has_checks() const {
  std::call_once(code_->checked_once, [&] {
    int err = 0;
    PCRE2_SIZE offset = 0;
    code_->checked = compile_translated(code_->source, code_->compile_options | PCRE2_AUTO_CALLOUT,
                                        true, &err, &offset);
    if (code_->checked) {
      code_->checked_jit = pcre2_jit_compile(code_->checked, PCRE2_JIT_COMPLETE) == 0;
    }
  });
  return code_->checked != nullptr;
}

void Regex::prepare_partial_matching() const {
  std::call_once(code_->partial_once, [&] {
    if (code_->jit) pcre2_jit_compile(code_->code, PCRE2_JIT_PARTIAL_HARD);
  });
}

bool Regex::search(std::string_view text, std::size_t from, Match& m, bool validated) const {
  // Built-in patterns search most; their attempts are not rebuilt each time.
  static constexpr Attempt kValid{.flags = PCRE2_NO_UTF_CHECK};
  static constexpr Attempt kUnchecked{};
  return run(text, from, m, validated ? kValid : kUnchecked) == Outcome::Matched;
}

bool Regex::match_at(std::string_view text, std::size_t from, Match& m, bool to_end) const {
  const uint32_t flags = PCRE2_NO_UTF_CHECK | PCRE2_ANCHORED | (to_end ? PCRE2_ENDANCHORED : 0u);
  return run(text, from, m, {.flags = flags}) == Outcome::Matched;
}

Regex::Pacing Regex::start_pacing(Deadline deadline) {
  return Pacing{deadline, kItemsPerClockReading, kFirstWindow, Clock::now()};
}

Regex::Outcome Regex::search_paced(std::string_view text, std::size_t from, Pacing& pacing,
                                   Match& m) const {
  if (limited_ && code_->windows) return search_in_windows(text, from, pacing, m);
  if (limited_ && has_checks()) {
    return run(text, from, m, {.flags = PCRE2_NO_UTF_CHECK, .pacing = &pacing});
  }
  if (Clock::now() >= pacing.deadline) return Outcome::OutOfTime;
  return run(text, from, m, {.flags = PCRE2_NO_UTF_CHECK});
}

// Each window's search sees the whole text before it (look-behind, \b) but
// may only start a match within the window; the leftmost match of the first
// window that has one is the leftmost match of all.
Regex::Outcome Regex::search_in_windows(std::string_view text, std::size_t from, Pacing& pacing,
                                        Match& m) const {
  // One clock reading per window: a window's time is counted from the end
  // of the one before, which only adds the caller's time between searches.
  std::size_t start = from;
  for (;;) {
    if (pacing.last_reading >= pacing.deadline) return Outcome::OutOfTime;
    const std::size_t last =
        text.size() - start < pacing.window ? text.size() : start + pacing.window - 1;
    const Outcome found = search_window(text, start, last, pacing, m);
    const Clock::time_point done = Clock::now();
    pacing.window = next_window(pacing.window, done - pacing.last_reading);
    pacing.last_reading = done;
    if (found != Outcome::NoMatch || last == text.size()) return found;
    start = char_start_after(text, last);
  }
}

// The quick look sees the text only up to a little past the window and
// reports a hard partial match when the cut could matter: what it does
// decide, a search of the whole text would decide the same way. A window it
// cannot decide is searched again over the whole text, with the checks if
// the pattern has them.
Regex::Outcome Regex::search_window(std::string_view text, std::size_t start, std::size_t last,
                                    Pacing& pacing, Match& m) const {
  std::size_t cut = text.size();
  uint32_t partial = 0;
  if (text.size() - last > kReadAhead) {
    cut = char_start_after(text, last + kReadAhead);
    partial = cut < text.size() ? PCRE2_PARTIAL_HARD : 0u;
    prepare_partial_matching();
  }
  const Outcome quick = run(
      text, start, m,
      {.flags = PCRE2_NO_UTF_CHECK | partial, .quick = true, .text_end = cut, .last_start = last});
  if (quick == Outcome::Matched || quick == Outcome::NoMatch) return quick;
  return run(text, start, m,
             {.flags = PCRE2_NO_UTF_CHECK,
              .last_start = last,
              .pacing = has_checks() ? &pacing : nullptr});
}

Regex::Outcome Regex::run(std::string_view text, std::size_t from, Match& m,
                          const Attempt& how) const {
  const std::size_t length = how.text_end == kNoPos ? text.size() : how.text_end;
  if (!code_ || from > length) return Outcome::NoMatch;
  ThreadScratch& s = scratch();
  pcre2_match_data* data = s.data_for(static_cast<uint32_t>(groups_ + 1));
  pcre2_match_context* ctx = s.plain;
  const pcre2_code* code = code_->code;
  bool jit = code_->jit;
  if (limited_) {
    ctx = s.bounded_ctx(how.quick ? kQuickMatchLimit : match_limit_, depth_limit_);
    if (how.pacing) {
      code = code_->checked;
      jit = code_->checked_jit;
      s.check = {how.pacing->deadline, how.pacing->checks_left};
      pcre2_set_callout(ctx, check_deadline, &s.check);
    } else {
      pcre2_set_callout(ctx, nullptr, nullptr);
    }
    pcre2_set_offset_limit(ctx, how.last_start == kNoPos ? PCRE2_UNSET : how.last_start);
  }
  // A plain search of valid UTF-8 goes straight to the machine code:
  // pcre2_match would only repeat checks that hold here.
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  int rc = jit && how.flags == PCRE2_NO_UTF_CHECK
               ? pcre2_jit_match(code, subject, length, from, how.flags, data, ctx)
               : pcre2_match(code, subject, length, from, how.flags, data, ctx);
  if (how.pacing) how.pacing->checks_left = s.check.checks_left;
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !limited_) {
    rc = match_deep(code, text, from, how.flags, data);
  }
  if (rc < 0) {
    if (!limited_ || rc == PCRE2_ERROR_NOMATCH) return Outcome::NoMatch;
    if (how.quick) return Outcome::LimitHit;
    return rc == PCRE2_ERROR_CALLOUT ? Outcome::OutOfTime : Outcome::LimitHit;
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  m.groups.resize(groups_ + 1);
  for (std::size_t g = 0; g <= groups_; ++g) {
    if (g < static_cast<std::size_t>(rc) && ov[2 * g] != PCRE2_UNSET) {
      m.groups[g].start = ov[2 * g];
      m.groups[g].end = ov[2 * g + 1];
    } else {
      m.groups[g].start = m.groups[g].end = kNoPos;
    }
  }
  // \K can put the start after the end; such a match counts as empty.
  if (m.groups[0].start > m.groups[0].end) m.groups[0].start = m.groups[0].end;
  return Outcome::Matched;
}

std::vector<Match> Regex::find_all(std::string_view text) const {
  std::vector<Match> out;
  for_each(text, [&](const Match& m) { out.push_back(m); });
  return out;
}

bool Regex::is_match(std::string_view text) const {
  Match m;
  return search(text, 0, m);
}

bool Regex::full_match(std::string_view text) const {
  Match m;
  return match_at(text, 0, m, true);
}

std::string Regex::replace_all(std::string_view text,
                               const std::function<std::string(const Match&)>& f) const {
  std::string out;
  std::size_t cursor = 0;
  for_each(text, [&](const Match& m) {
    out.append(text.substr(cursor, m.start() - cursor));
    out += f(m);
    cursor = m.end();
  });
  out.append(text.substr(cursor));
  return out;
}

Regex must_compile(std::string_view pattern) {
  auto r = Regex::compile(pattern);
  if (!r.ok()) {
    std::fprintf(stderr, "bad regex: %s: %.*s\n", r.error().full().c_str(),
                 static_cast<int>(pattern.size()), pattern.data());
    std::abort();
  }
  return std::move(r).value();
}

const Regex& RegexCell::get(std::string_view pattern) {
  std::call_once(once_, [&] { value_ = must_compile(pattern); });
  return value_;
}

}  // namespace ostrel

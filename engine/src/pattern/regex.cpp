#include "pattern/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

namespace ostrel {

struct Regex::Code {
  pcre2_code* code = nullptr;
  bool jit = false;  // compiled to machine code
  ~Code() { pcre2_code_free(code); }
};

namespace {

// Per-thread scratch: match data sized for the largest pattern seen, and two
// match contexts with a JIT stack, one unbounded and one with the limits of
// users' patterns.
struct ThreadScratch {
  pcre2_match_data* data = nullptr;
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

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "unknown error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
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

Result<Regex> Regex::compile(std::string_view pattern, const RegexOptions& options) {
  std::string translated = translate_dialect(pattern);
  int err = 0;
  PCRE2_SIZE offset = 0;
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
  pcre2_compile_context* cctx = nullptr;
  if (options.limited) {
    cctx = pcre2_compile_context_create(nullptr);
    pcre2_set_parens_nest_limit(cctx, 250);
  }
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()),
                                   translated.size(), flags, &err, &offset, cctx);
  pcre2_compile_context_free(cctx);
  if (!code) {
    return error_from_message(pcre2_message(err) + " (位置 " + std::to_string(offset) + ")");
  }
  auto holder = std::make_shared<Code>();
  holder->code = code;
  if (options.max_compiled_size) {
    std::size_t size = 0;
    pcre2_pattern_info(code, PCRE2_INFO_SIZE, &size);
    if (size > options.max_compiled_size) {
      return error_from_message("compiled regex exceeds size limit of " +
                                std::to_string(options.max_compiled_size) + " bytes");
    }
  }
  // Falls back to the interpreter on failure.
  holder->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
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

std::size_t Regex::compiled_size() const {
  std::size_t size = 0;
  if (code_) pcre2_pattern_info(code_->code, PCRE2_INFO_SIZE, &size);
  return size;
}

std::size_t Regex::group_number(std::string_view name) const {
  if (!code_) return 0;
  std::string n(name);
  int r = pcre2_substring_number_from_name(code_->code, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  return r > 0 ? static_cast<std::size_t>(r) : 0;
}

bool Regex::search(std::string_view text, std::size_t from, Match& m, bool validated) const {
  return run(text, from, m, validated ? PCRE2_NO_UTF_CHECK : 0);
}

bool Regex::match_at(std::string_view text, std::size_t from, Match& m, bool to_end) const {
  return run(text, from, m, PCRE2_NO_UTF_CHECK | PCRE2_ANCHORED | (to_end ? PCRE2_ENDANCHORED : 0));
}

bool Regex::run(std::string_view text, std::size_t from, Match& m, uint32_t flags) const {
  // Built-in patterns are shared by every thread: only users' patterns,
  // which belong to one engine at a time, record a limit hit.
  if (limited_) limit_hit_ = false;
  if (!code_ || from > text.size()) return false;
  ThreadScratch& s = scratch();
  pcre2_match_data* data = s.data_for(static_cast<uint32_t>(groups_ + 1));
  pcre2_match_context* ctx =
      limited_ ? s.bounded_ctx(match_limit_, depth_limit_) : s.plain;
  // A plain search of checked text goes straight to the machine code:
  // pcre2_match would only repeat checks that hold here.
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  int rc = code_->jit && flags == PCRE2_NO_UTF_CHECK
               ? pcre2_jit_match(code_->code, subject, text.size(), from, flags, data, ctx)
               : pcre2_match(code_->code, subject, text.size(), from, flags, data, ctx);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !limited_) {
    rc = match_deep(code_->code, text, from, flags, data);
  }
  if (rc < 0) {
    if (limited_ && rc != PCRE2_ERROR_NOMATCH) limit_hit_ = true;
    return false;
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
  return true;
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

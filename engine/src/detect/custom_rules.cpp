/*
 * Compiles, vets and tries out users' patterns. Both compile_custom_rule and test_custom_rule go
 * the same way: compile with the bounded options, then refuse a pattern that matches empty text or
 * whose first match in a fixed prose sample runs longer than 14 characters. A compiler error is
 * cut down to its last trimmed line so the user sees one short message. test_custom_rule then runs
 * the accepted pattern over a sample, which it repairs first if it is invalid UTF-8.
 */
#include "detect/custom_rules.h"

#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// Ordinary prose that no sensible rule matches at length.
constexpr std::string_view kProseSample = "这是一段普通的中文句子，包含 abc 和 123。";
// A first match of 15 or more characters in the prose sample marks a rule as too broad.
constexpr std::size_t kMaxProseMatchChars = 14;

// The last line of a compiler message, trimmed; the whole text when it has
// no line at all.
std::string_view last_error_line(std::string_view message) {
  std::string_view last;
  bool any = false;
  std::size_t pos = 0;
  while (pos < message.size()) {
    std::size_t nl = message.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? message.size() : nl;
    std::string_view line = message.substr(pos, end - pos);
    // A CRLF message keeps its carriage return out of the line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    last = line;
    any = true;
    // A message that ends in a newline stops here, so its last line is the one before that
    // newline, not an empty one.
    pos = nl == std::string_view::npos ? message.size() : nl + 1;
  }
  // any stays false only for an empty message, which is returned as it is.
  return any ? trim_whitespace(last) : message;
}

}  // namespace

RegexOptions custom_rule_options() {
  RegexOptions options;
  options.limited = true;
  options.max_compiled_size = kCustomRuleMaxCompiledSize;
  return options;
}

Result<Regex> compile_custom_rule(std::string_view pattern) {
  Result<Regex> compiled = Regex::compile(pattern, custom_rule_options());
  if (!compiled.ok()) {
    // Concatenated, never formatted: the compiler's text may quote the pattern.
    std::string message = "写法有误：";
    message += last_error_line(compiled.error().full());
    return error_from_message(std::move(message));
  }
  const Regex& re = compiled.value();
  // A pattern such as a* or x? matches empty text and is refused here.
  if (re.is_match("")) {
    return error_from_message("这条规则能匹配空内容，请写得具体一些");
  }
  Match first;
  // Only the first match is measured, in characters and not bytes.
  if (re.search(kProseSample, 0, first) &&
      count_chars(first.str(kProseSample)) > kMaxProseMatchChars) {
    return error_from_message("这条规则太宽泛，会把大段普通文字也替换掉");
  }
  return compiled;
}

Result<std::vector<std::string>> test_custom_rule(std::string_view pattern,
                                                  std::string_view sample) {
  Result<Regex> compiled = compile_custom_rule(pattern);
  if (!compiled.ok()) return std::move(compiled).error();
  const Regex& re = compiled.value();
  std::string repaired;
  // Matches are taken from a repaired copy, so the returned texts are valid UTF-8; repaired must
  // outlive every use of sample.
  if (!is_valid_utf8(sample)) {
    repaired = sanitize_utf8(sample);
    sample = repaired;
  }
  std::vector<std::string> found;
  re.for_each(sample, [&](const Match& m) {
    // Group 1 when it took part, else the whole match: the same choice run_custom_rules makes in
    // detection.
    std::size_t g = m.has(1) ? 1 : 0;
    found.emplace_back(m.str(sample, g));
    // Returning false ends the scan once 50 texts are held.
    return found.size() < kCustomRuleMaxTestResults;
  });
  return found;
}

}  // namespace ostrel

#include "detect/link_spans.h"

#include <algorithm>
#include <unordered_set>

#include "detect/detect.h"
#include "rules/rule_pass.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// Besides what a link can carry on its own, a name the rules find by its
// label ("联系人：…"): alternative texts, prompts and comments that lie
// outside the body hold such names, and no placeholder of the body
// reaches them when the body does not name the same person.
bool is_link_kind(Kind kind) {
  switch (kind) {
    case Kind::Person:
    case Kind::Phone:
    case Kind::Landline:
    case Kind::IdNumber:
    case Kind::BankCard:
    case Kind::Email:
    case Kind::Passport:
      return true;
    default:
      return false;
  }
}

bool holds_han(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = decode_utf8(text, i);
    if (c >= 0x3400 && c <= 0x9FFF) return true;
  }
  return false;
}

// The cells and lines of the body: pieces between TAB and LF.
std::unordered_set<std::string_view> body_pieces(std::string_view body) {
  std::unordered_set<std::string_view> pieces;
  std::size_t from = 0;
  while (from <= body.size()) {
    std::size_t end = body.find_first_of("\t\n", from);
    if (end == std::string_view::npos) end = body.size();
    if (end > from) pieces.insert(body.substr(from, end - from));
    from = end + 1;
  }
  return pieces;
}

// Names, and whatever the user's dictionary lists.
bool kept_from_engine(const Span& s) {
  return (s.kind == Kind::Person && s.source != Source::Unsure) || s.source == Source::Dict ||
         s.source == Source::User;
}

void add_span(std::vector<Span>& spans, const Span& span) {
  for (const Span& s : spans) {
    if (s.start < span.end && span.start < s.end) return;
  }
  spans.push_back(span);
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
}

}  // namespace

Result<void> add_engine_link_spans(Engine& engine, std::string_view body,
                                   const std::vector<std::string>& texts, LinkSpans& found) {
  const std::unordered_set<std::string_view> pieces = body_pieces(body);
  std::vector<const std::string*> read;
  std::vector<std::size_t> starts;  // character positions in `joined`
  std::string joined;
  std::size_t chars = 0;
  for (const std::string& text : texts) {
    if (!holds_han(text) || pieces.contains(text) || !is_valid_utf8(text)) continue;
    read.push_back(&text);
    starts.push_back(chars);
    joined += text;
    joined += '\n';
    chars += count_chars(text) + 1;
  }
  if (read.empty()) return {};
  auto spans = detect(engine, joined, false);
  if (!spans) return std::move(spans).error();
  for (const Span& s : *spans) {
    if (!kept_from_engine(s)) continue;
    const auto after = std::upper_bound(starts.begin(), starts.end(), s.start);
    const std::size_t k = static_cast<std::size_t>(after - starts.begin()) - 1;
    const std::size_t start = s.start - starts[k];
    const std::size_t end = s.end - starts[k];
    if (end > count_chars(*read[k])) continue;  // runs over into the next text
    add_span(found[*read[k]], {start, end, s.kind, s.source});
  }
  return {};
}

LinkSpans detect_link_spans(const std::vector<std::string>& texts) {
  LinkSpans found;
  for (const std::string& text : texts) {
    std::vector<Span> spans = detect_by_rules(build_text_view(text));
    std::erase_if(spans, [](const Span& s) { return !is_link_kind(s.kind); });
    if (!spans.empty()) found.emplace(text, std::move(spans));
  }
  return found;
}

}  // namespace ostrel

#include "detect/link_spans.h"

#include <algorithm>
#include <unordered_map>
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
  return kind_row(kind).link_kind;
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

// The spans found in `added` put in with those a text already has, in
// one sort: one that overlaps a span the text had, or an earlier one
// added, is dropped. The rules leave a text's spans in the order their
// blocks found them, and some overlap (a domain inside an address): they
// are put in order of start first.
void merge_spans(std::vector<Span>& spans, std::vector<Span> added) {
  const auto by_start = [](const Span& a, const Span& b) { return a.start < b.start; };
  std::stable_sort(spans.begin(), spans.end(), by_start);
  std::stable_sort(added.begin(), added.end(), by_start);
  const std::size_t had = spans.size();
  std::size_t k = 0;
  std::size_t last_end = 0;
  for (const Span& span : added) {
    if (span.start < last_end) continue;
    while (k < had && spans[k].end <= span.start) ++k;
    if (k < had && spans[k].start < span.end) continue;
    spans.push_back(span);
    last_end = span.end;
  }
  std::inplace_merge(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(had), spans.end(),
                     by_start);
}

// How much of the joined texts one detection pass reads: the texts of a
// large package go in several, none of them far above this.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

}  // namespace

Result<void> add_engine_link_spans(Engine& engine, std::string_view body,
                                   const std::vector<std::string>& texts, LinkSpans& found) {
  const std::unordered_set<std::string_view> pieces = body_pieces(body);
  std::vector<const std::string*> read;
  for (const std::string& text : texts) {
    if (!holds_han(text) || pieces.contains(text) || !is_valid_utf8(text)) continue;
    read.push_back(&text);
  }
  std::unordered_map<const std::string*, std::vector<Span>> added;
  for (std::size_t from = 0; from < read.size();) {
    std::vector<std::size_t> starts;   // character positions in `joined`
    std::vector<std::size_t> lengths;  // in characters
    std::string joined;
    std::size_t chars = 0;
    std::size_t to = from;
    for (; to < read.size() && (to == from || joined.size() + read[to]->size() < kChunkBytes);
         ++to) {
      starts.push_back(chars);
      lengths.push_back(count_chars(*read[to]));
      joined += *read[to];
      joined += '\n';
      chars += lengths.back() + 1;
    }
    auto spans = detect(engine, joined, false);
    if (!spans) return std::move(spans).error();
    for (const Span& s : *spans) {
      if (!kept_from_engine(s)) continue;
      const auto after = std::upper_bound(starts.begin(), starts.end(), s.start);
      const std::size_t k = static_cast<std::size_t>(after - starts.begin()) - 1;
      const std::string* text = read[from + k];
      const std::size_t start = s.start - starts[k];
      const std::size_t end = s.end - starts[k];
      if (end > lengths[k]) continue;  // runs over into the next text
      added[text].push_back({start, end, s.kind, s.source});
    }
    from = to;
  }
  for (auto& [text, spans] : added) merge_spans(found[*text], std::move(spans));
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

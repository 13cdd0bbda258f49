// Fuzz target for the text road: detection (plain, with layout repair,
// with a user configuration), the NER model's tokens and decoding, masking with the spans found and
// with arbitrary spans, restoring, and span resolution over arbitrary candidates. Besides "no
// crash, no hang, no leak" it checks what every caller relies on: spans inside the text, sorted and
// disjoint; segments that add up to the text; placeholders that restore to the original.
//
// Input layout: one control byte, then the text. With the "arbitrary
// spans" bit set, the last bytes of the input are read as span triples
// (start, length, kind) instead of text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "detect/detect.h"
#include "detect/engine.h"
#include "mask/mapping.h"
#include "models/ner_labels.h"
#include "models/ner_tokens.h"
#include "resolve/resolve.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace {

using namespace ostrel;

void check(bool ok) {
  if (!ok) std::abort();
}

enum ControlBits : uint8_t {
  kLayout = 1,
  kConfigured = 2,
  kArbitrarySpans = 4,
};

Engine& plain_engine() {
  static Engine engine = new_engine();
  return engine;
}

// A user's configuration as the server would apply it: a dictionary, a
// whitelist and a few custom rules of the kinds users write.
Engine& configured_engine() {
  static Engine engine = [] {
    Engine e = new_engine();
    EngineConfig config;
    config.dictionary_text =
        "张三丰,人名\n星河科技,机构\nProject Aurora\t自定义\n阿,人名\n1,数字\n  \n";
    config.whitelist_text = "北京\n有限公司\n138\n";
    config.custom_rules = {
        {"(?i)proj-\\d{2,8}", Kind::Custom},
        {"合同编号[:：]\\s*([A-Z0-9-]+)", Kind::Custom},
        {"\\d{3}\\s*\\d{4}", Kind::Phone},
        {"(a|b)+c", Kind::Custom},
    };
    apply_engine_config(e, config);
    return e;
  }();
  return engine;
}

bool spans_well_formed(const std::vector<Span>& spans, std::size_t size) {
  std::size_t cursor = 0;
  for (const Span& s : spans) {
    if (s.start >= s.end || s.end > size || s.start < cursor) return false;
    if (static_cast<std::size_t>(s.kind) >= kKindCount) return false;
    cursor = s.end;
  }
  return true;
}

std::string joined_text(const std::vector<Segment>& segments) {
  std::string out;
  for (const Segment& s : segments) out += s.text;
  return out;
}

std::string joined_masked(const std::vector<Segment>& segments) {
  std::string out;
  for (const Segment& s : segments) out += s.placeholder ? *s.placeholder : s.text;
  return out;
}

// Masks with one style and checks the invariants of the masking state.
void mask_and_restore(std::string_view text, const TextView& view, const std::vector<Span>& spans,
                      Style style) {
  Mapping mapping;
  mapping.style = style;
  const std::string masked = mask_spans(text, spans, mapping);
  const std::vector<Segment> segments = mask_segments(text, spans, mapping);
  check(joined_text(segments) == view.text);
  // The memo hands out the same replacement for the same text again.
  check(joined_masked(segments) == masked);
  const std::string restored = restore_placeholders(masked, mapping);
  // Numbers already written in the text are never handed out, so a fresh
  // table restores every text exactly.
  if (style == Style::Placeholder) check(restored == view.text);

  // A reloaded table restores the same way.
  Mapping reloaded;
  reloaded.entries = mapping.entries;
  rebuild_index(reloaded);
  check(restore_placeholders(masked, reloaded) == restored);
}

// Spans read from the tail of the input; positions wrap into the text (and
// a little past it, to exercise the skipping of bad spans).
std::vector<Span> spans_from_bytes(std::string_view bytes, std::size_t size) {
  std::vector<Span> spans;
  for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
    const auto a = static_cast<uint8_t>(bytes[i]);
    const auto len = static_cast<uint8_t>(bytes[i + 1]) % 24;
    const auto k = static_cast<uint8_t>(bytes[i + 2]);
    const std::size_t start = a % (size + 2);
    spans.push_back({start, start + len, static_cast<Kind>(k % kKindCount),
                     static_cast<Source>((k / kKindCount) % kSourceCount)});
  }
  return spans;
}

void run_arbitrary_spans(std::string_view body) {
  // At most a quarter of the input (and at most 64 spans) becomes spans.
  std::size_t span_bytes = std::min<std::size_t>(body.size() / 4 / 3 * 3, 64 * 3);
  std::string_view text = body.substr(0, body.size() - span_bytes);
  std::string_view tail = body.substr(body.size() - span_bytes);
  const TextView view = build_text_view(text);
  std::vector<Span> spans = spans_from_bytes(tail, view.size());

  for (Style style : {Style::Placeholder, Style::Partial, Style::Stars}) {
    mask_and_restore(text, view, spans, style);
  }

  // Resolution takes candidates inside the text, empty ones included.
  std::vector<Span> candidates;
  for (const Span& s : spans) {
    if (s.end <= view.size()) candidates.push_back(s);
  }
  std::vector<Span> resolved = resolve_spans(candidates, view);
  check(spans_well_formed(resolved, view.size()));

  // The same bytes as a table with user overrides restore without harm.
  Mapping mapping;
  for (const Span& s : spans) {
    if (s.end > view.size()) continue;
    std::string original(view.slice(s.start, s.end));
    std::string replacement(view.slice(s.start, std::min(s.end + 2, view.size())));
    (void)set_override(mapping, s.kind, original, replacement);
  }
  // With a report the restore is the same; what it lists is each a piece
  // of the (repaired) input, listed once.
  RestoreReport report;
  check(restore_placeholders(text, mapping, report) == restore_placeholders(text, mapping));
  check(report.unrestored.size() <= RestoreReport::kListed);
  const std::string valid = sanitize_utf8(text);
  for (std::size_t i = 0; i < report.unrestored.size(); ++i) {
    check(valid.find(report.unrestored[i]) != std::string::npos);
    for (std::size_t j = 0; j < i; ++j) check(report.unrestored[j] != report.unrestored[i]);
  }
}

// The NER model's tokens and decoding without a model: tokens in order,
// not empty, inside the text; the windows cover every token; the spans of
// labels taken from the token ids lie inside the text.
void check_ner_side(const TextView& view) {
  static const NerVocab vocab = {{"[UNK]", 0}, {"a", 1},   {"##b", 2}, {"ab", 3},
                                 {"中", 4},    {"##1", 5}, {"张", 6},  {"é", 7}};
  static const std::vector<std::string> labels = {"O",     "B-PERSON", "I-PERSON", "E-ORG",
                                                  "S-LOC", "-X",       "B-"};
  const std::vector<NerToken> tokens = tokenize_for_ner(view.chars, vocab, 0, 2);
  std::size_t last_end = 0;
  for (const NerToken& t : tokens) {
    check(t.start >= last_end && t.start < t.end && t.end <= view.size());
    last_end = t.end;
  }
  std::size_t covered = 0;
  for (const TokenWindow& w : ner_token_windows(tokens.size())) {
    check(w.start <= covered && w.end > covered && w.end - w.start <= kNerWindowTokens);
    covered = w.end;
  }
  check(covered == tokens.size());
  std::vector<std::size_t> ids;
  for (const NerToken& t : tokens) ids.push_back((t.id * 7 + t.start) % (labels.size() + 1));
  std::vector<Span> spans;
  decode_bioes(tokens, ids, labels, spans);
  for (const Span& s : spans) check(s.start < s.end && s.end <= view.size());
}

void run_detection(std::string_view text, bool layout, bool configured) {
  Engine& engine = configured ? configured_engine() : plain_engine();
  Result<std::vector<Span>> found = detect(engine, text, layout);
  check(found.ok());
  const TextView view = build_text_view(text);
  check(spans_well_formed(found.value(), view.size()));
  check_ner_side(view);
  mask_and_restore(text, view, found.value(), Style::Placeholder);
  mask_and_restore(text, view, found.value(), Style::Partial);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  if (control & kArbitrarySpans) {
    run_arbitrary_spans(body);
  } else {
    run_detection(body, (control & kLayout) != 0, (control & kConfigured) != 0);
  }
  return 0;
}

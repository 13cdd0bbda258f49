#include "formats/masking.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "formats/ooxml_reader.h"
#include "formats/writer.h"
#include "formats/xlsx_reader.h"
#include "pattern/multi_matcher.h"
#include "pattern/regex.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

bool cuts_span(char32_t c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// A text and its offset index: all that masking and restoring read of a
// text. A full view would add four bytes a character, on a large text
// more than the text itself.
struct IndexedText {
  std::string_view text;
  const OffsetIndex& offsets;

  std::size_t size() const { return offsets.char_count(); }
  std::string_view slice(std::size_t start, std::size_t end) const {
    return offsets.slice(text, start, end);
  }
};

// What a piece of the text replaces in the file, when that is not the
// piece itself: the exact value of a number cell the text shows rounded.
using ExactOriginal = std::function<std::optional<std::string>(std::size_t, std::size_t)>;

// `chars` are the characters of the span being cut, the first at `base`.
void add_piece(const IndexedText& text, std::u32string_view chars, std::size_t base,
               std::size_t from, std::size_t to, Kind kind, Mapping& mapping,
               const ExactOriginal& exact, std::vector<Replacement>& out) {
  while (from < to && is_white_space(chars[from - base])) ++from;
  while (to > from && is_white_space(chars[to - 1 - base])) --to;
  if (from == to) return;
  const std::optional<std::string> original = exact ? exact(from, to) : std::nullopt;
  std::string placeholder =
      placeholder_for(mapping, kind, original ? std::string_view(*original) : text.slice(from, to));
  out.push_back({from, to, std::move(placeholder)});
}

std::optional<Replacement> restore_match(const IndexedText& text, const Match& m,
                                         const Mapping& mapping) {
  const std::string* original = restored_text(mapping, text.text, m);
  if (!original) return std::nullopt;
  return Replacement{text.offsets.char_at_byte(m.start()), text.offsets.char_at_byte(m.end()),
                     *original};
}

std::vector<Replacement> replacements_of(const IndexedText& text, const std::vector<Span>& given,
                                         Mapping& mapping, const ExactOriginal& exact = {}) {
  // Detection gives its spans in start order already; only other lists
  // are copied to be sorted.
  const auto by_start = [](const Span& a, const Span& b) { return a.start < b.start; };
  std::vector<Span> sorted;
  if (!std::is_sorted(given.begin(), given.end(), by_start)) {
    sorted = given;
    std::stable_sort(sorted.begin(), sorted.end(), by_start);
  }
  const std::vector<Span>& spans = sorted.empty() ? given : sorted;
  // Mostly one replacement a span: growing by doubling would hold the old
  // and the new list together, three times the list at its peak.
  std::vector<Replacement> out;
  out.reserve(spans.size());
  std::u32string chars;
  for (const Span& span : spans) {
    if (!out.empty() && span.start < out.back().end) continue;
    if (span.end > text.size() || span.end < span.start) continue;
    const std::string_view bytes = text.slice(span.start, span.end);
    chars.clear();
    for (std::size_t i = 0; i < bytes.size();) chars.push_back(decode_utf8(bytes, i));
    std::size_t piece = span.start;
    for (std::size_t i = span.start; i < span.end; ++i) {
      if (!cuts_span(chars[i - span.start])) continue;
      add_piece(text, chars, span.start, piece, i, span.kind, mapping, exact, out);
      piece = i + 1;
    }
    add_piece(text, chars, span.start, piece, span.end, span.kind, mapping, exact, out);
  }
  return out;
}

std::optional<LinkPair> masked_pair(const IndexedText& text, const Replacement& r) {
  if (r.end - r.start <= 1) return std::nullopt;
  return LinkPair{std::string(text.slice(r.start, r.end)), r.text};
}

std::vector<LinkPair> pairs_of(const IndexedText& text,
                               const std::vector<Replacement>& replacements) {
  // Longest first, a pair equal to the one before left out. Only the order
  // is sorted, and a pair is made only when it is kept: a list of every
  // pair with its length, the sort's buffer of as many and the final list
  // were each tens of bytes a replacement, where a long document repeats
  // the same few values thousands of times.
  const auto length = [&](std::size_t i) { return replacements[i].end - replacements[i].start; };
  std::vector<std::size_t> order;
  order.reserve(replacements.size());
  for (std::size_t i = 0; i < replacements.size(); ++i) {
    if (length(i) > 1) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return length(a) > length(b); });
  std::vector<LinkPair> pairs;
  for (std::size_t i : order) {
    const Replacement& r = replacements[i];
    if (!pairs.empty() && pairs.back().placeholder == r.text &&
        pairs.back().original == text.slice(r.start, r.end)) {
      continue;
    }
    pairs.push_back(*masked_pair(text, r));
  }
  return pairs;
}

std::vector<Replacement> restore_replacements_of(const IndexedText& text, const Mapping& mapping) {
  std::vector<Replacement> out;
  loose_placeholder().for_each(text.text, [&](const Match& m) {
    if (auto r = restore_match(text, m, mapping)) out.push_back(std::move(*r));
  });
  return out;
}

// The document's text as detection read it: made valid when it is not, so
// that positions count the same characters.
struct ValidText {
  explicit ValidText(std::string_view text) : view(valid_utf8(text, repaired)), offsets(view) {}
  ValidText(const ValidText&) = delete;
  ValidText& operator=(const ValidText&) = delete;
  IndexedText indexed() const { return {view, offsets}; }

  std::string repaired;
  std::string_view view;
  OffsetIndex offsets;
};

bool writes_package(FileKind kind) {
  return file_format(kind).writer != FormatWriter::Text;
}

// Only the Office writers keep the original's links, which the rewriter
// masks; text and the package written for a PDF or an image have none.
bool keeps_links(FileKind kind) {
  return file_format(kind).writer == FormatWriter::Package;
}

}  // namespace

std::vector<Replacement> mask_replacements(const TextView& view, const std::vector<Span>& given,
                                           Mapping& mapping) {
  return replacements_of({view.text, view.offsets}, given, mapping);
}

void dedupe_adjacent_pairs(std::vector<LinkPair>& pairs) {
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

std::vector<LinkPair> link_pairs(const TextView& view,
                                 const std::vector<Replacement>& replacements) {
  return pairs_of({view.text, view.offsets}, replacements);
}

std::vector<Replacement> collect_restore_replacements(const TextView& view,
                                                      const Mapping& mapping) {
  return restore_replacements_of({view.text, view.offsets}, mapping);
}

Error leftover_originals_error(std::size_t surplus) {
  return error_from_message(
      "有 " + std::to_string(surplus) +
      " 处要脱敏的内容没能写进文件（例如公式单元格里的计算结果），为防止泄露，"
      "没有生成文件；可以先把公式转换成数值再试");
}

Result<std::size_t> count_leftover_originals(FileKind kind, const std::string& bytes,
                                             const std::string& masked_text,
                                             const std::vector<std::string>& originals) {
  if (originals.empty()) return std::size_t{0};
  const FileKind written =
      file_format(kind).writer == FormatWriter::WordOfLines ? FileKind::Word : kind;
  auto back = read_ooxml(written, bytes);
  if (!back) {
    return std::move(back).error().with_context("写出的文件读不回来，没有生成文件");
  }
  const MultiMatcher matcher(originals);
  std::vector<std::size_t> in_file(originals.size(), 0);
  std::vector<std::size_t> in_text(originals.size(), 0);
  matcher.for_each(back->text, [&](const LiteralMatch& m) { ++in_file[m.pattern]; });
  matcher.for_each(masked_text, [&](const LiteralMatch& m) { ++in_text[m.pattern]; });
  std::size_t surplus = 0;
  for (std::size_t i = 0; i < originals.size(); ++i) {
    if (in_file[i] > in_text[i]) surplus += in_file[i] - in_text[i];
  }
  return surplus;
}

namespace {

// What masking needs from the text, taken before the masked copies are
// written.
struct MaskPlan {
  std::vector<Replacement> replacements;
  std::vector<LinkPair> pairs;
  std::vector<std::string> originals;  // distinct, for the read-back check
};

// The value a number cell holds, when a piece of the text covers the
// whole of the cell's shown value and that was rounded from it: restoring
// the placeholder must give the cell back exactly.
std::optional<std::string> exact_number_value(const Document& doc, std::size_t from,
                                              std::size_t to) {
  const auto it =
      std::lower_bound(doc.package().anchors.begin(), doc.package().anchors.end(), from,
                       [](const TextAnchor& a, std::size_t pos) { return a.char_start < pos; });
  if (it == doc.package().anchors.end() || it->char_start != from || it->char_end() != to) {
    return std::nullopt;
  }
  if (it->tag != AnchorTag::Cell && it->tag != AnchorTag::FormulaCell) return std::nullopt;
  const auto value = number_cell_value(doc, *it);
  if (!value || number_cell_text(*value) == *value) return std::nullopt;
  return value;
}

MaskPlan plan_masking(const Document& doc, const std::vector<Span>& spans, Mapping& mapping) {
  const ValidText valid(doc.text);
  const IndexedText text = valid.indexed();
  MaskPlan plan;
  const ExactOriginal exact = [&](std::size_t from, std::size_t to) {
    return exact_number_value(doc, from, to);
  };
  plan.replacements =
      replacements_of(text, spans, mapping, doc.kind == FileKind::Excel ? exact : ExactOriginal{});
  if (keeps_links(doc.kind)) plan.pairs = pairs_of(text, plan.replacements);
  if (writes_package(doc.kind)) {
    std::set<std::string, std::less<>> distinct;
    for (const Replacement& r : plan.replacements) {
      const std::string_view original = text.slice(r.start, r.end);
      if (!distinct.contains(original)) distinct.emplace(original);
    }
    plan.originals.assign(distinct.begin(), distinct.end());
  }
  return plan;
}

}  // namespace

MaskDraft draft_masking(const Document& doc, const std::vector<Span>& spans,
                        const LinkSpans& link_spans, Mapping& mapping) {
  MaskPlan plan = plan_masking(doc, spans, mapping);
  MaskDraft draft;
  draft.kind = doc.kind;
  draft.text = apply_replacements(doc.text, plan.replacements);
  if (keeps_links(doc.kind)) {
    LinkRewriter rewriter = LinkRewriter::masking(plan.pairs, link_spans, mapping);
    draft.entries = write_package_entries(doc, plan.replacements, rewriter);
  }
  draft.originals = std::move(plan.originals);
  return draft;
}

Result<MaskedDocument> finish_masking(MaskDraft draft) {
  MaskedDocument out;
  if (file_format(draft.kind).writer == FormatWriter::Text) {
    // The file is the masked text itself.
    out.bytes = draft.text;
    out.text = std::move(draft.text);
    return out;
  }
  // A PDF, scan or image becomes a Word document of its masked lines.
  auto bytes = keeps_links(draft.kind) ? build_zip(draft.entries)
                                       : build_docx(lines_to_paragraphs(draft.text));
  draft.entries = {};
  if (!bytes) return std::move(bytes).error();
  auto surplus = count_leftover_originals(draft.kind, *bytes, draft.text, draft.originals);
  if (!surplus) return std::move(surplus).error();
  if (*surplus > 0) return leftover_originals_error(*surplus);
  out.bytes = std::move(*bytes);
  out.text = std::move(draft.text);
  return out;
}

Result<MaskedDocument> mask_document(const Document& doc, const std::vector<Span>& spans,
                                     const LinkSpans& link_spans, Mapping& mapping) {
  return finish_masking(draft_masking(doc, spans, link_spans, mapping));
}

Result<RestoredDocument> restore_document(const Document& doc, const Mapping& mapping) {
  const ValidText valid(doc.text);
  const std::vector<Replacement> replacements = restore_replacements_of(valid.indexed(), mapping);
  LinkRewriter rewriter = LinkRewriter::restoring(mapping);
  auto bytes = write_document(doc, replacements, rewriter);
  if (!bytes) return std::move(bytes).error();
  return RestoredDocument{std::move(*bytes), replacements.size(), rewriter.restored_texts()};
}

}  // namespace ostrel

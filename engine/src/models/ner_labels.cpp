/*
 * Turns a window's logits into one label per token and runs of B-, I-, E- and S- labels into
 * spans, then reshapes the new spans to word and line boundaries. token_label_scores or
 * token_best_labels pick each row's label index. decode_bioes reads those indexes and emits spans
 * through flush_ner_entity, which keeps only types that ner_kind_for_type maps to a kind.
 * widen_to_whole_words and cut_names_at_line_breaks then change only spans from index `from` on,
 * so the spans of earlier windows stay as they were.
 */
#include "models/ner_labels.h"

#include <algorithm>
#include <cmath>

#include "models/float_order.h"
#include "text/unicode.h"

namespace ostrel {

std::size_t o_label_index(const std::vector<std::string>& labels) {
  auto it = std::find(labels.begin(), labels.end(), "O");
  return it == labels.end() ? 0 : static_cast<std::size_t>(it - labels.begin());
}

std::vector<TokenScore> token_label_scores(const float* logits, std::size_t rows,
                                           std::size_t classes, std::size_t o_label) {
  std::vector<TokenScore> scores(rows);
  // With no classes every row keeps best 0, best_non_o 0 and non_o 0, and the logits are never
  // read.
  if (classes == 0) return scores;
  for (std::size_t r = 0; r < rows; ++r) {
    const float* row = logits + r * classes;
    TokenScore& s = scores[r];
    std::optional<std::size_t> best_other;
    for (std::size_t j = 0; j < classes; ++j) {
      // `s.best` starts at 0, and `>=` lets a later column with an equal key take over, so ties go
      // to the later label.
      if (total_order_key(row[j]) >= total_order_key(row[s.best])) s.best = j;
      if (j != o_label &&
          (!best_other || total_order_key(row[j]) >= total_order_key(row[*best_other]))) {
        best_other = j;
      }
    }
    // When O is the only column, no other label exists and best_non_o falls back to 0.
    s.best_non_o = best_other.value_or(0);
    if (o_label >= classes) {
      s.non_o = 1.0f;  // the model has no O column: nothing is certainly outside
      continue;
    }
    // Subtracting the top logit keeps every exp at most 1; for O = 2 and PER = 0, sum = 1 + e^-2 ≈
    // 1.135, so P(O) ≈ 0.881 and non_o ≈ 0.119.
    const float top = row[s.best];
    float sum = 0;
    for (std::size_t j = 0; j < classes; ++j) sum += std::exp(row[j] - top);
    s.non_o = 1.0f - std::exp(row[o_label] - top) / sum;
  }
  return scores;
}

void token_best_labels(const float* logits, std::size_t rows, std::size_t classes,
                       std::vector<std::size_t>& out) {
  out.assign(rows, 0);
  for (std::size_t r = 0; r < rows; ++r) {
    const float* row = logits + r * classes;
    std::size_t best = 0;
    // The loop starts at column 1 because best already holds column 0; a row of `classes` 0 leaves
    // 0.
    for (std::size_t j = 1; j < classes; ++j) {
      if (total_order_key(row[j]) >= total_order_key(row[best])) best = j;
    }
    out[r] = best;
  }
}

std::optional<Kind> ner_kind_for_type(std::string_view type) {
  if (type == "name" || type == "PERSON") return Kind::Person;
  if (type == "address" || type == "LOC" || type == "GPE" || type == "FAC") return Kind::Address;
  if (type == "ORG" || type == "company" || type == "government" || type == "organization") {
    return Kind::Org;
  }
  return std::nullopt;
}

void flush_ner_entity(std::optional<NerEntity>& open, std::vector<Span>& out) {
  if (!open) return;
  if (auto kind = ner_kind_for_type(open->type)) {
    out.push_back({open->start, open->end, *kind, Source::Ner});
  }
  open.reset();
}

void decode_bioes(std::span<const NerToken> tokens, const std::vector<std::size_t>& label_ids,
                  const std::vector<std::string>& labels, std::vector<Span>& out) {
  static const std::string kOutside = "O";
  std::optional<NerEntity> open;
  const std::size_t n = std::min(tokens.size(), label_ids.size());
  for (std::size_t i = 0; i < n; ++i) {
    const NerToken& token = tokens[i];
    const std::string& name = label_ids[i] < labels.size() ? labels[label_ids[i]] : kOutside;
    // Only a name whose second character is '-' is a tag; "O" (find gives npos) and any other name
    // close the open entity.
    if (name.find('-') != 1) {
      flush_ner_entity(open, out);
      continue;
    }
    const char prefix = name[0];
    // The type is a view into `labels`, which outlives every entity opened in this call.
    const std::string_view type = std::string_view(name).substr(2);
    if (prefix == 'B' || prefix == 'S') {
      flush_ner_entity(open, out);
      open = NerEntity{token.start, token.end, type};
      if (prefix == 'S') flush_ner_entity(open, out);
    } else if (prefix == 'I' || prefix == 'E') {
      if (!open || open->type != type) {
        flush_ner_entity(open, out);
        open = NerEntity{token.start, token.end, type};
      } else {
        open->end = token.end;
      }
      if (prefix == 'E') flush_ner_entity(open, out);
    } else {
      flush_ner_entity(open, out);
    }
  }
  // An entity still open at the window's end is kept.
  flush_ner_entity(open, out);
}

void widen_to_whole_words(std::u32string_view chars, std::vector<Span>& spans, std::size_t from) {
  for (std::size_t i = from; i < spans.size(); ++i) {
    Span& s = spans[i];
    // Empty spans and spans past the text are left unchanged.
    if (s.start >= s.end || s.end > chars.size()) continue;
    // A span that begins at the period of an initial ("Q. Stenberg" read
    // as ". Stenberg") begins at the initial.
    if (s.start > 0 && chars[s.start] == U'.' && is_ascii_alpha(chars[s.start - 1])) --s.start;
    // A period after a word of two or more letters ends a sentence, not an
    // initial ("Frank Navarro." but "Frank N.").
    if (s.end - s.start >= 3 && chars[s.end - 1] == U'.' && is_ascii_alpha(chars[s.end - 2]) &&
        is_ascii_alpha(chars[s.end - 3])) {
      // The dropped period must follow two letters, so "N." of an initial keeps its period.
      --s.end;
    }
    // For "Ca" at [7, 9) of "Claire Castillo", the end moves on while both neighbours are letters,
    // to 15.
    while (s.start > 0 && is_ascii_alnum(chars[s.start - 1]) && is_ascii_alnum(chars[s.start]))
      --s.start;
    while (s.end < chars.size() && is_ascii_alnum(chars[s.end - 1]) && is_ascii_alnum(chars[s.end]))
      ++s.end;
  }
  // Compacts in place: a span joins the last kept one only when it has the same kind and starts
  // inside it, so [0, 6) and [4, 10) become [0, 10).
  std::size_t kept = from;
  for (std::size_t i = from; i < spans.size(); ++i) {
    if (kept > from) {
      Span& last = spans[kept - 1];
      if (last.kind == spans[i].kind && last.start <= spans[i].start && spans[i].start < last.end) {
        last.end = std::max(last.end, spans[i].end);
        continue;
      }
    }
    spans[kept++] = spans[i];
  }
  spans.resize(kept);
}

void cut_names_at_line_breaks(std::u32string_view chars, std::vector<Span>& spans,
                              std::size_t from) {
  auto is_break = [](char32_t c) { return c == U'\n' || c == U'\r'; };
  const std::size_t listed = spans.size();
  for (std::size_t i = from; i < listed; ++i) {
    const Span whole = spans[i];
    if (whole.kind != Kind::Person || whole.end > chars.size()) continue;
    std::vector<Span> pieces;
    std::size_t piece_start = whole.start;
    std::size_t visible = 0;
    std::size_t k = whole.start;
    while (k < whole.end) {
      // `visible` counts characters other than white space since the piece began; a break met
      // before two of them is walked over, keeping 张⏎建国 whole.
      if (!is_break(chars[k]) || visible < 2) {
        if (!is_white_space(chars[k])) ++visible;
        ++k;
        continue;
      }
      // The piece ends before trailing white space, and the scan then skips the whole white run
      // after the break.
      std::size_t end = k;
      while (end > piece_start && is_white_space(chars[end - 1])) --end;
      pieces.push_back({piece_start, end, whole.kind, whole.source});
      while (k < whole.end && is_white_space(chars[k])) ++k;
      piece_start = k;
      visible = 0;
    }
    if (pieces.empty()) continue;
    // The text after the last break becomes the final piece.
    if (piece_start < whole.end)
      pieces.push_back({piece_start, whole.end, whole.kind, whole.source});
    // The first piece replaces the span in place; the others go past `listed`, so the loop never
    // cuts them again.
    spans[i] = pieces.front();
    spans.insert(spans.end(), pieces.begin() + 1, pieces.end());
  }
  // The pieces go back in text order among the window's spans.
  if (spans.size() != listed) {
    // A stable sort keeps spans with equal starts in their earlier order.
    std::stable_sort(spans.begin() + static_cast<std::ptrdiff_t>(from), spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
  }
}

}  // namespace ostrel

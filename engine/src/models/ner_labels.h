// The NER model's output side: a label for every token of a window from its
// logits, and runs of B-, I-, E- and S- labels turned into spans.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "models/ner_tokens.h"

namespace ostrel {

struct TokenScore {
  std::size_t best = 0;        // highest logit; the later label on a tie
  std::size_t best_non_o = 0;  // highest logit among the labels but O; the later on a tie
  float non_o = 0;             // 1 − softmax probability of the O label
};

// The first label that is exactly "O"; 0 when there is none.
std::size_t o_label_index(const std::vector<std::string>& labels);

// One score per row of `rows` × `classes` logits.
std::vector<TokenScore> token_label_scores(const float* logits, std::size_t rows,
                                           std::size_t classes, std::size_t o_label);

// Only the best label of each row (as TokenScore::best), into `out`.
void token_best_labels(const float* logits, std::size_t rows, std::size_t classes,
                       std::vector<std::size_t>& out);

// The kind of an entity type ("PERSON", "LOC", "company" …); none for a type
// the system does not keep.
std::optional<Kind> ner_kind_for_type(std::string_view type);

// An entity being read: characters [start, end) and its type.
struct NerEntity {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view type;
};

// Closes the open entity, appending its span when its type has a kind.
void flush_ner_entity(std::optional<NerEntity>& open, std::vector<Span>& out);

// Appends the entities of one window: `label_ids[i]` labels `tokens[i]`; an
// index beyond `labels` reads as "O".
void decode_bioes(std::span<const NerToken> tokens, const std::vector<std::size_t>& label_ids,
                  const std::vector<std::string>& labels, std::vector<Span>& out);

// A word-piece model can close an entity inside a Latin word ("Claire
// Ca" of "Claire Castillo"); no name starts or ends inside one, so the spans
// of `spans` from index `from` on are widened to whole runs of ASCII letters
// and digits in `chars` (one that begins at the period of an initial, to the
// initial; a period after a longer word is left out), and a widened span that now overlaps the one
// before it (of the same kind, not starting before it) joins it.
void widen_to_whole_words(std::u32string_view chars, std::vector<Span>& spans, std::size_t from);

// The model never sees white space, so it can read a name on into the next
// line (程永⏎合议庭 as 程永合). A person's span of `spans` from index `from`
// on that runs over a line break of `chars` after two or more characters
// ends there, and the rest after the break is a span of its own. A name
// wrapped over two lines reaches the model without the break once the
// layout repair joined the lines, and one broken after a single character
// (张⏎建国) is left whole.
void cut_names_at_line_breaks(std::u32string_view chars, std::vector<Span>& spans,
                              std::size_t from);

}  // namespace ostrel

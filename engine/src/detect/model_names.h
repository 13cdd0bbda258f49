// The model's person names are kept only where they look like names. The
// model reads a name from where a word stands, and in technical prose,
// manuals and code many words stand where names could: it takes 命令, 路径,
// "License", "xeCJK_" or the 钟前 of 6分钟前 for names. A Latin-script
// name must have the shape of a person's name; a Chinese one may be no
// common word of the language and may not cut a frequent word in two,
// unless a rule's name, a label or a title beside it confirms it. The
// same test limits how far a value only the model found is repeated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/kinds.h"
#include "rules/common_words.h"
#include "text/text_view.h"

namespace ostrel {

// Whether [start, end) of the view has the shape of a person's name where
// it stands (its own characters and those beside it), without asking any
// other finding.
bool looks_like_name_here(const TextView& view, std::size_t start, std::size_t end);

// Whether a label or role word just before [start, end) or a title just
// after it marks a person's name there (收货人：, 审判长, 王明老师), or an
// English title before it (Mr. Smith).
bool name_marked_here(const TextView& view, std::size_t start, std::size_t end);

// Whether a name found at [start, end) is an ordinary word there: Chinese
// that does not look like a name where it stands and that no label or
// title marks (程式, 通常), or Latin words that are all English words with
// no known given name among them, or capitals that are headings and
// commands (SEE ALSO, CREATE SCHEMA, DHCP DUID) or the names of
// characters (LEFT SINGLE QUOTATION MARK, DONG SIGN). A Latin name after
// an English title or a greeting is never an ordinary word (Mr. Smith,
// Dear Piers White).
bool is_ordinary_word_here(const TextView& view, std::size_t start, std::size_t end);

// Drops the Person findings of the rules and the later mentions (source
// Rule or Dict) that are ordinary words where they stand: what resolution
// made of a longer candidate (网络连接 cut to 连接) and its mentions. A
// mention of the surname of a Latin name that stays stays too (Brown
// after Mr. Brown).
void drop_ordinary_word_names(std::vector<Span>& spans, const TextView& view);

// Drops the rules' Person findings that are ordinary words where they
// stand, then the model's Person findings (source Ner or Unsure) that do not
// look like names where they stand, unless a Person finding of a rule, the
// user's dictionary or a custom rule overlaps them or a label or title
// marks them. A Latin name of the model is first fitted to its own words:
// without a title, greeting or lead before it (Mr., Dear, Written by) or
// words in small letters after it, up to a sentence's end, and on to the
// end of a word it stops inside (Lef|èvre, Ruiz|-Gómez). Other findings
// stay as they are, in their order.
void drop_unlikely_names(std::vector<Span>& spans, const TextView& view);

// How many more places a value the model alone found may be masked in,
// given how many times the model found it: a word the model took for a
// name once in a long document is not a name in its hundreds of other
// places.
std::size_t model_value_spread_limit(std::size_t found);

// Whether a value only the model found may be masked at [start, end) as
// well: it looks like a name there, or a label or title marks it.
bool model_value_stands_here(const TextView& view, std::size_t start, std::size_t end);

// The Person values of a list of findings that only the model found (no
// rule, dictionary entry or custom rule found them anywhere; mentions of
// them count for nothing), each with how often the model found it.
class ModelOnlyValues {
 public:
  ModelOnlyValues(const std::vector<Span>& spans, const TextView& view);
  bool empty() const { return found_.empty(); }
  // How often the model found the value, when only the model found it;
  // 0 otherwise.
  std::size_t found(std::u32string_view value) const;

 private:
  std::unordered_map<std::u32string, std::size_t> found_;
};

// Thins the later mentions of names (source Dict) of the values only the
// model found in `resolved`: a mention where the value does not stand as a
// name goes, and all of a value's mentions go when they are more than
// model_value_spread_limit allows.
void limit_model_only_mentions(std::vector<Span>& mentions, const std::vector<Span>& resolved,
                               const TextView& view);

// Later mentions of a Latin name by its surname alone (Knuth after Donald
// Knuth, Smith after Mr. Smith): the last word of a Person finding of two
// or more name words, or of one after an English title, when it has three
// letters or more and is no label or given name, wherever it stands as a
// word of its own with its capital; a surname that is an English word as
// well only where no capitalised word stands beside it (Rose Hill).
// Places inside a Person finding are left out.
std::vector<Span> latin_surname_mentions(const std::vector<Span>& resolved, const TextView& view);

}  // namespace ostrel

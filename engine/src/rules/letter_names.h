// Full names in Latin letters where an English letter, notice or credit
// line puts them: after a greeting (Hi Anselm Okafor,), alone on the line
// after a sign-off, after "certify that", "contact" or "by", set off by
// commas after a noun (the account owner, Ilse Nakamura, has been), after
// a copyright year, in the lists joined to any of these, and with initials
// (D.E. Knuth, Paul W. Abrahams). Letters outside ASCII (Grätzer, Łukasz)
// and hyphenated surnames belong to the name.
#pragma once

#include <vector>

#include "core/kinds.h"
#include "rules/match_walk.h"
#include "text/text_view.h"

namespace ostrel {

// Appends a Person span (source Rule) for each such name; `capitals` are
// the character positions of the view's ASCII capitals, ascending.
void names_in_english_letters(const TextView& view, const std::vector<StartPosition>& capitals,
                              std::vector<Span>& out);

// Capital and small Latin letters of ASCII, Latin-1 and Latin Extended-A
// (Grätzer, Łukasiewicz, Dvořák).
bool is_latin_capital(char32_t c);
bool is_latin_small(char32_t c);

// Whether the Latin name at [start, end) follows a title (Mr., Dr, Prof.).
bool follows_english_title(const TextView& view, std::size_t start);

// Whether a letter puts a name at [start, end) whatever its words: after a
// greeting or after "certify that".
bool letter_marks_name(const TextView& view, std::size_t start, std::size_t end);

// Whether [start, end) is one initial and a surname (E. Moss) where a
// letter or a credit puts a name: alone on its line after a sign-off or
// above the writer's role, after a copyright year, after "by", "thanks to"
// or "contact", or after a label such as "Author:". Its surname may be a
// word of the language; the initial alone, or the same words elsewhere,
// say nothing (Figure A. Results).
bool initial_name_marked(const TextView& view, std::size_t start, std::size_t end);

// Whether [start, end) follows a copyright year and holds a word of the
// language without a known given name before it: a product, a service or a
// place there (Xbox Live, Dropbox Paper), not a person.
bool copyright_holder_is_a_thing(const TextView& view, std::size_t start, std::size_t end);

// Where a name word cut at `end` inside it really ends: past the rest of
// its letters (Grätzer cut at the ä) and a hyphenated part (Ruiz-Gómez);
// `end` itself when the word ends there.
std::size_t latin_name_word_end(const TextView& view, std::size_t end);

}  // namespace ostrel

#include "rules/letter_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/english_text.h"
#include "rules/tests/candidate_strings.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

struct Case {
  std::string_view text;
  std::vector<std::string> expected;  // "Person start end text"
};

std::vector<std::string> letter_names_of(std::string_view text) {
  const TextView view = build_text_view(text);
  const LatinCapitals capitals = latin_capitals(view);
  std::vector<Span> out;
  names_in_english_letters(view, capitals.positions, out);
  return testing::describe_all(view, out);
}

TEST(LetterNames, NamesWhereLettersPutThem) {
  const std::vector<Case> cases = {
      // Greetings, sign-offs and the writer's role below the name.
      {"Hi Anselm Okonkwo,", {"Person 3 17 Anselm Okonkwo"}},
      {"Good morning Ilse Warburton,", {"Person 13 27 Ilse Warburton"}},
      {"Best regards,\n\nPiers Abernathy\n", {"Person 15 30 Piers Abernathy"}},
      {"Yours faithfully,\nOdile Nkemelu\n", {"Person 18 31 Odile Nkemelu"}},
      {"Odile Nkemelu\nHead of Admissions", {"Person 0 13 Odile Nkemelu"}},
      // A line alone without a sign-off above it is a heading.
      {"Introduction\n\nOdile Nkemelu\n\nThe rest.", {}},
      // Leads and labels.
      {"certify that Idris Quarshie, holder", {"Person 13 27 Idris Quarshie"}},
      {"please contact Eszter Halvorsen at", {"Person 15 31 Eszter Halvorsen"}},
      {"the account owner, Ottilie Drummond, has", {"Person 19 35 Ottilie Drummond"}},
      {"In 2020, Visual Studio, and more", {}},
      {"Present: Magnus Featherstone", {"Person 9 28 Magnus Featherstone"}},
      {"Note: Magnus Featherstone", {}},
      // Lists take the names joined to a marked one, either way.
      {"Copyright 2004-9 Andy Hammerlindl, John Bowman, and Tom Prince.",
       {"Person 17 33 Andy Hammerlindl", "Person 35 46 John Bowman", "Person 52 62 Tom Prince"}},
      {"Leslie Lamport, Frank Mittelbach and D.E. Knuth",
       {"Person 0 14 Leslie Lamport", "Person 16 32 Frank Mittelbach", "Person 37 47 D.E. Knuth"}},
      {"Leslie Lamport, Frank Mittelbach; thanks to Karl Berry",
       {"Person 0 14 Leslie Lamport", "Person 16 32 Frank Mittelbach", "Person 44 54 Karl Berry"}},
      {"North America, Western Europe, South East Asia", {}},
      // A list of names by their words, with a known given name in it,
      // without blanks after the commas or with tabs between the words.
      {"Barbara Beeton,Marc Bevand", {"Person 0 14 Barbara Beeton", "Person 15 26 Marc Bevand"}},
      {"Simon\tDales\t(armhf-linux),\tJohannes\tHielscher",
       {"Person 0 11 Simon\tDales", "Person 27 45 Johannes\tHielscher"}},
      {"Visual Studio, Android Studio", {}},
      {"Los Angeles, San Diego", {}},
      // A person as the subject of a sentence; things do not write.
      {"Leslie Lamport wrote LaTeX.", {"Person 0 14 Leslie Lamport"}},
      {"Karl Berry wrote the guide.", {"Person 0 10 Karl Berry"}},
      {"Donald E. Knuth wrote TeX.", {"Person 0 15 Donald E. Knuth"}},
      {"Frank Mittelbach and Leslie Lamport wrote it.",
       {"Person 0 16 Frank Mittelbach", "Person 21 35 Leslie Lamport"}},
      {"Human Resources wrote the guide.", {}},
      {"Enable Kerberos on the cluster.", {}},
      {"Windows Server is a product.", {}},
      // Alone in parentheses or after a bullet.
      {"意大利语 (Claudio Beccari) 提供", {"Person 6 21 Claudio Beccari"}},
      {"• Heiko Oberdiek，", {"Person 2 16 Heiko Oberdiek"}},
      {"(Visual Basic)", {}},
      {"• Table Of Contents", {}},
      // After a copyright year a product, a service or a place holds words
      // of the language; a person's name holds none, or a known given name
      // before them.
      {"Copyright (c) 2019 Xbox Live.", {}},
      {"Copyright 2021 Riverside Campus", {}},
      {"Copyright 2022 Tom Prince.", {"Person 15 25 Tom Prince"}},
      {"Copyright (c) 2018 Ottilie Brannigan", {"Person 19 36 Ottilie Brannigan"}},
      // Initials, letters outside ASCII, double surnames, particles.
      {"Copyright 2022 D.E. Knuth.", {"Person 15 25 D.E. Knuth"}},
      {"by Paul W. Abrahams", {"Person 3 19 Paul W. Abrahams"}},
      {"by Zoë Šimunović-Grätzer", {"Person 3 24 Zoë Šimunović-Grätzer"}},
      {"by Ludwig van Beethoven", {"Person 3 23 Ludwig van Beethoven"}},
      {"by Łucja Ødegaard", {"Person 3 17 Łucja Ødegaard"}},
      {"by Sean O'Brien and Ian McDonald",
       {"Person 3 15 Sean O'Brien", "Person 20 32 Ian McDonald"}},
      // A title makes a name of one word; a title alone is none.
      {"Mr. Böhm", {"Person 4 8 Böhm"}},
      {"Dear Dr. Dr. Moss", {"Person 13 17 Moss"}},
      {"请联系Mr. Böhm", {}},
      // Things: a company, an institution, a place's street or a heading
      // of many words.
      {"by Ravenscroft Hotel", {}},
      {"by Ravenscroft Holloway Limited", {}},
      {"Dear Annual Report Of The Board Committee", {}},
      {"Sincerely,\nCustomer Service\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(letter_names_of(c.text), c.expected) << c.text;
}

TEST(LetterNames, WordsCutInsideGoOnToTheirEnd) {
  const TextView view = build_text_view("Gr\u00e4tzer Ruiz-G\u00f3mez ab");
  EXPECT_EQ(latin_name_word_end(view, 2), 7u);    // Gr|ätzer
  EXPECT_EQ(latin_name_word_end(view, 12), 18u);  // Ruiz|-Gómez
  EXPECT_EQ(latin_name_word_end(view, 7), 7u);    // a word's own end
  EXPECT_EQ(latin_name_word_end(view, 0), 0u);
  // A run of letters longer than any name is left where it was cut.
  const TextView long_run = build_text_view("Ab" + std::string(100, 'c') + " x");
  EXPECT_EQ(latin_name_word_end(long_run, 2), 2u);
}

TEST(LetterNames, LatinLetterCase) {
  for (char32_t c : {U'A', U'\u00c4', U'\u00d8', U'\u0141', U'\u0160', U'\u017d', U'\u0178'})
    EXPECT_TRUE(is_latin_capital(c) && !is_latin_small(c)) << static_cast<uint32_t>(c);
  for (char32_t c : {U'a', U'\u00e4', U'\u00f8', U'\u0142', U'\u0161', U'\u017e', U'\u00df'})
    EXPECT_TRUE(is_latin_small(c) && !is_latin_capital(c)) << static_cast<uint32_t>(c);
  for (char32_t c : {U'\u00d7', U'\u00f7', U'1', U'\u4e00'})
    EXPECT_FALSE(is_latin_small(c) || is_latin_capital(c)) << static_cast<uint32_t>(c);
}

}  // namespace
}  // namespace ostrel

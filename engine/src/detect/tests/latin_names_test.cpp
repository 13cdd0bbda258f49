// Names in English letters, notices and credit lines come out whole: the
// name after a title even when it is an English word, without the title or
// the word after it; greetings, sign-offs, certificates, lists joined by
// commas and "and", initials, letters outside ASCII, double surnames and
// later mentions of the surname. Capitalised words that are no names stay
// as they are. Every case runs through the whole detection pass, by the
// rules alone and with the NER model shipped in the models folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "models/ner_model.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

struct Case {
  std::string text;
  std::vector<std::string> persons;  // the Person spans' texts, in order
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // A title's name is a name, English word or not, and so is its next
      // mention; the span is the name alone.
      {"Mr. Smith called yesterday.", {"Smith"}},
      {"Mrs. Brown arrived at noon.", {"Brown"}},
      {"Please ask Dr. Wolf about it.", {"Wolf"}},
      {"Mr. Johnson called.", {"Johnson"}},
      {"Prof. Knuth wrote it.", {"Knuth"}},
      {"Mrs. Booth wrote the first version; Booth later revised it.", {"Booth", "Booth"}},
      {"Dr Ruiz-Gómez wrote it.", {"Ruiz-Gómez"}},
      {"Dear Dr Moss,\n\nYour paper was accepted.", {"Moss"}},
      {"Ask Ms. Böhm about it.", {"Böhm"}},
      // Credit and copyright lists, initials included.
      {"Copyright 2004-9 Andy Hammerlindl, John Bowman, and Tom Prince.",
       {"Andy Hammerlindl", "John Bowman", "Tom Prince"}},
      {"Copyright 2022 D.E. Knuth.", {"D.E. Knuth"}},
      {"Copyright (c) 2003 Paul W. Abrahams, Kathryn A. Hargreaves, and Karl Berry.",
       {"Paul W. Abrahams", "Kathryn A. Hargreaves", "Karl Berry"}},
      {"Thanks to Leslie Lamport, Frank Mittelbach and Karl Berry",
       {"Leslie Lamport", "Frank Mittelbach", "Karl Berry"}},
      // Letters outside ASCII belong to the name; the surname alone later
      // is the same person.
      {"Edited by George Grätzer. Grätzer said so.", {"George Grätzer", "Grätzer"}},
      // Letter shapes with uncommon names.
      {"Hi Anselm Okonkwo,\n\nThe meeting moved to Friday.\n", {"Anselm Okonkwo"}},
      {"Dear Xanthe Ravenscroft,\n\nThank you.\n", {"Xanthe Ravenscroft"}},
      {"See you there.\n\nSincerely,\nLyla Olson\n", {"Lyla Olson"}},
      {"See you there.\n\nBest regards,\n\nTadeusz Wojcik-Mortensen\n",
       {"Tadeusz Wojcik-Mortensen"}},
      {"We hereby certify that Idris Quarshie, holder of passport E1234567, works here.",
       {"Idris Quarshie"}},
      {"If you have questions, please contact Eszter Halvorsen at the desk.", {"Eszter Halvorsen"}},
      {"We regret that the account owner, Ottilie Drummond, has been notified.",
       {"Ottilie Drummond"}},
      {"The work was chaired by Radomir J. Kilbride. Kilbride opened it.",
       {"Radomir J. Kilbride", "Kilbride"}},
      {"Present: Magnus Featherstone, Solveig Nightingale\n",
       {"Magnus Featherstone", "Solveig Nightingale"}},
      {"Please reply by Monday.\n\nŁucja Dabrowski\nHead of Admissions\n", {"Łucja Dabrowski"}},
      // One initial and a surname that is also a word, where a letter or a
      // credit puts a name.
      {"See you there.\n\nSincerely,\nE. Moss\n", {"E. Moss"}},
      {"Copyright 2020 E. Moss.", {"E. Moss"}},
      {"The tables were drawn by E. Moss and checked by Karl Berry.", {"E. Moss", "Karl Berry"}},
      {"Author: R. Bird\n", {"R. Bird"}},
      // A person as the subject of a sentence, in lists with or without
      // blanks or with tabs, in parentheses and after a bullet; the name
      // ends before the verb.
      {"Donald E. Knuth wrote TeX.", {"Donald E. Knuth"}},
      {"Leslie Lamport wrote LaTeX.", {"Leslie Lamport"}},
      {"Karl Berry wrote the guide.", {"Karl Berry"}},
      {"Donald Knuth wrote TeX.", {"Donald Knuth"}},
      {"Frank Mittelbach and Leslie Lamport wrote it.", {"Frank Mittelbach", "Leslie Lamport"}},
      {"感谢 Barbara Beeton,Marc Bevand 的帮助。", {"Barbara Beeton", "Marc Bevand"}},
      {"意大利语连字 (Claudio Beccari) 提供。", {"Claudio Beccari"}},
      {"• Heiko Oberdiek，", {"Heiko Oberdiek"}},
      {"Simon\tDales\t(armhf-linux),\tJohannes\tHielscher",
       {"Simon\tDales", "Johannes\tHielscher"}},
      // Capitalised words that are no names.
      {"Human Resources wrote the guide.", {}},
      {"Windows Server is a product.", {}},
      {"Thanks,\nHuman Resources\n", {}},
      {"Sincerely,\nThe Support Team\n", {}},
      {"Mark the box and return the form.", {}},
      {"Will you Bill the client? Grace period ends in May.", {}},
      {"Table 4. Sales by Region\nNorth America, Western Europe, South East Asia\n", {}},
      {"See Figure A. Results of the run.", {}},
      {"Contents\n\nA. Results\nB. Methods\n", {}},
      {"The suffix is G. Use 0 for none.", {}},
      {"Copyright 2005 Free Software Foundation, Inc.", {}},
      // The names of characters in capitals.
      {"U+2018 LEFT SINGLE QUOTATION MARK\nU+20AB DONG SIGN\n", {}},
      {"字符 LEFT SINGLE QUOTATION MARK 和 DONG SIGN 可以输入。", {}},
      {"联系人 ZHANG WEI 和 JOHN SMITH", {"ZHANG WEI", "JOHN SMITH"}},
  };
  return table;
}

// Letter shapes where no word marks the name for the rules: the name model
// finds these, and leaves the capitalised words that stand in the same
// places.
const std::vector<Case>& model_cases() {
  static const std::vector<Case> table = {
      {"Please return the signed lease to Marguerite Oyelaran before Monday.",
       {"Marguerite Oyelaran"}},
      {"Isidora Kettleborough will present the findings at the board meeting.",
       {"Isidora Kettleborough"}},
      {"Who approved the travel request?\nTeodor Vaszary\n", {"Teodor Vaszary"}},
      {"I have forwarded your note to Ruairi Castellane, who handles the lease.",
       {"Ruairi Castellane"}},
      {"We thank Émeric Lindtvedt for the help.", {"Émeric Lindtvedt"}},
      // The surname the model found, between Chinese characters as well.
      {"一代宗师Knuth卓越不凡。Knuth教授提出了TeX。", {"Knuth", "Knuth"}},
      {"Please return the signed lease to Payroll Services before Monday.", {}},
      {"Renew a Kerberos Ticket before it expires.", {}},
      {"Enable Kerberos on the cluster.", {}},
      {"Fri Oct 31 10:20:11 2014", {}},
  };
  return table;
}

void check_cases(Engine& engine, const std::vector<Case>& table, const char* who) {
  for (const Case& c : table) {
    const std::u32string chars = chars_from_utf8(c.text);
    Result<std::vector<Span>> spans = detect(engine, c.text, false);
    ASSERT_TRUE(spans.ok()) << spans.error().full();
    std::vector<std::string> persons;
    for (const Span& s : *spans) {
      if (s.kind != Kind::Person) continue;
      persons.push_back(
          utf8_from_chars(std::u32string_view(chars).substr(s.start, s.end - s.start)));
    }
    EXPECT_EQ(persons, c.persons) << who << ": " << c.text;
  }
}

TEST(LatinNames, RulesAlone) {
  Engine engine = new_engine();
  check_cases(engine, cases(), "rules");
}

TEST(LatinNames, WithTheShippedModel) {
  auto model = load_ner_model(std::string(OSTREL_MODELS_DIR) + "/ner", true);
  ASSERT_TRUE(model.ok()) << model.error().full();
  Engine engine = new_engine(std::move(*model));
  check_cases(engine, cases(), "shipped model");
  check_cases(engine, model_cases(), "shipped model");
}

}  // namespace
}  // namespace ostrel

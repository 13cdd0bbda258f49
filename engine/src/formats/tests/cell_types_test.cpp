// Restoring a masked workbook gives every cell back as it was: its type
// (a number, a text, a formula whose result is a number or a text) and its
// value. A formula that copies an identity number kept as text is the
// case that shows it: given back as a number cell, its eighteen digits
// become a double and are lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "fixture_files.h"
#include "formats/find.h"
#include "formats/load.h"
#include "formats/masking.h"
#include "formats/number_formulas.h"
#include "formats/ooxml_reader.h"
#include "formats/xml_text.h"
#include "office_output.h"
#include "package_builder.h"

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A cell as a spreadsheet program reads it before recalculating.
struct CellRead {
  std::string type;  // "number", "text", "formula number" or "formula text"
  std::string value;
  friend bool operator==(const CellRead&, const CellRead&) = default;
};

std::ostream& operator<<(std::ostream& out, const CellRead& c) {
  return out << c.type << " " << c.value;
}

std::string first_group(const std::string& text, const std::regex& re) {
  std::smatch m;
  return std::regex_search(text, m, re) ? m[1].str() : std::string();
}

std::string joined_texts(const std::string& xml) {
  static const std::regex text_element("<t(?: [^>]*)?>([^<]*)</t>");
  std::string out;
  for (std::sregex_iterator it(xml.begin(), xml.end(), text_element), end; it != end; ++it) {
    out += xml_unescape((*it)[1].str());
  }
  return out;
}

// The cells of the package's first sheet, by reference.
std::map<std::string, CellRead> sheet_cells(const std::string& package) {
  const std::string sheet = testing::package_entry(package, "xl/worksheets/sheet1.xml");
  const std::string strings = testing::package_entry(package, "xl/sharedStrings.xml");
  static const std::regex item("<si>([\\s\\S]*?)</si>");
  std::vector<std::string> shared;
  for (std::sregex_iterator it(strings.begin(), strings.end(), item), end; it != end; ++it) {
    shared.push_back(joined_texts((*it)[1].str()));
  }
  static const std::regex cell("<c ([^>]*?)(?:/>|>([\\s\\S]*?)</c>)");
  static const std::regex ref("\\br=\"([^\"]*)\"");
  static const std::regex type("\\bt=\"([^\"]*)\"");
  static const std::regex value("<v>([^<]*)</v>");
  std::map<std::string, CellRead> cells;
  for (std::sregex_iterator it(sheet.begin(), sheet.end(), cell), end; it != end; ++it) {
    const std::string attributes = (*it)[1].str();
    const std::string content = (*it)[2].str();
    std::string t = first_group(attributes, type);
    if (t.empty()) t = "n";
    const std::string v = xml_unescape(first_group(content, value));
    CellRead read;
    if (content.find("<f") != std::string::npos) {
      read = {t == "str" ? "formula text" : "formula number", v};
    } else if (t == "n") {
      read = {"number", v};
    } else if (t == "s") {
      read = {"text", shared.at(std::stoul(v))};
    } else if (t == "inlineStr") {
      read = {"text", joined_texts(content)};
    } else {
      read = {"text", v};
    }
    cells[first_group(attributes, ref)] = read;
  }
  return cells;
}

TEST(CellTypes, RestoringGivesEveryCellItsTypeAndValueBack) {
  auto doc = load_document(std::string(OSTREL_TEST_DATA) + "/copies.xlsx", nullptr, {});
  ASSERT_TRUE(doc.ok()) << doc.error().full();
  const std::string original =
      testing::read_fixture(std::string(OSTREL_TEST_DATA) + "/copies.xlsx");
  const std::map<std::string, CellRead> before = sheet_cells(original);
  // What the fixture holds: copies of text kept as text, of numbers as numbers.
  EXPECT_EQ(before.at("C2"), (CellRead{"formula text", "110101199003071233"}));
  EXPECT_EQ(before.at("E2"), (CellRead{"formula number", "6222021234567890"}));
  EXPECT_EQ(before.at("G3"), (CellRead{"formula text", "6217003810001230"}));
  EXPECT_EQ(before.at("E3"), (CellRead{"formula number", "6217003810001230"}));
  EXPECT_EQ(before.at("K2"), (CellRead{"formula text", "5000.00"}));
  EXPECT_EQ(before.at("I2"), (CellRead{"formula number", "12345.67"}));

  Engine engine = new_engine();
  auto found = find_in_document(engine, *doc);
  ASSERT_TRUE(found.ok()) << found.error().full();
  Mapping mapping;
  auto masked = mask_document(*doc, found->spans, found->link_spans, mapping);
  ASSERT_TRUE(masked.ok()) << masked.error().full();
  EXPECT_THAT(testing::malformed_xml_entries(masked->bytes), IsEmpty());
  const std::map<std::string, CellRead> hidden = sheet_cells(masked->bytes);
  for (const char* ref : {"B2", "C2", "D2", "E2", "F2", "G2", "H2", "I2", "J2", "K2", "B3", "C3",
                          "D3", "E3", "F3", "G3", "J3", "K3"}) {
    EXPECT_THAT(hidden.at(ref).value, ::testing::StartsWith("[")) << ref;
  }
  // The masked copy holds the values nowhere.
  for (const char* value : {"110101199003071233", "320102198506123454", "6228480012345671",
                            "6217003810001230", "6222021234567890", "12345.67", "5000.00"}) {
    EXPECT_THAT(testing::package_entry(masked->bytes, "xl/sharedStrings.xml") +
                    testing::package_entry(masked->bytes, "xl/worksheets/sheet1.xml"),
                Not(HasSubstr(value)))
        << value;
  }

  auto back = read_ooxml(FileKind::Excel, masked->bytes);
  ASSERT_TRUE(back.ok()) << back.error().full();
  auto restored = restore_document(*back, mapping);
  ASSERT_TRUE(restored.ok()) << restored.error().full();
  EXPECT_EQ(sheet_cells(restored->bytes), before);
  // Nothing is left to restore, so the note went with the placeholders.
  const std::string sheet = testing::package_entry(restored->bytes, "xl/worksheets/sheet1.xml");
  EXPECT_THAT(sheet, Not(HasSubstr("numberFormulas")));
  EXPECT_THAT(sheet, Not(HasSubstr("extLst")));

  // A mapping that knows only some placeholders gives those back; the
  // others keep their mark for a later restore.
  Mapping part;
  for (const auto& [key, text] : mapping.entries) {
    if (text != "6217003810001230") part.entries.emplace(key, text);
  }
  auto half = restore_document(*back, part);
  ASSERT_TRUE(half.ok());
  const std::string half_sheet = testing::package_entry(half->bytes, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(read_number_formula_note(half_sheet).refs, (CellRefs{"E3"}));
  auto again = read_ooxml(FileKind::Excel, half->bytes);
  ASSERT_TRUE(again.ok());
  auto whole = restore_document(*again, mapping);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(sheet_cells(whole->bytes), before);
}

// The note lives in the sheet's list of extensions, beside those of other
// programs, whatever prefix the sheet gives its elements.
TEST(CellTypes, TheNoteKeepsToItsOwnExtension) {
  const std::string other = R"(<ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}"><x14:y/></ext>)";
  struct Case {
    const char* name;
    std::string sheet;
    CellRefs refs;
    std::string want;
  };
  const std::string note =
      R"(<ext uri="{5E3B1F0A-7C2D-4A96-B8E1-0D4C6F2A9B37}" )"
      R"(xmlns:on="urn:ostrel:number-formulas"><on:numberFormulas ref="A1 B2"/>)"
      R"(</ext>)";
  const std::string prefixed_note =
      R"(<x:ext uri="{5E3B1F0A-7C2D-4A96-B8E1-0D4C6F2A9B37}" )"
      R"(xmlns:on="urn:ostrel:number-formulas"><on:numberFormulas ref="A1 B2"/></x:ext>)";
  const Case cases[] = {
      {"new list",
       "<worksheet><sheetData/></worksheet>",
       {"A1", "B2"},
       "<worksheet><sheetData/><extLst>" + note + "</extLst></worksheet>"},
      {"beside another",
       "<worksheet><sheetData/><extLst>" + other + "</extLst>\n</worksheet>\n",
       {"A1", "B2"},
       "<worksheet><sheetData/><extLst>" + other + note + "</extLst>\n</worksheet>\n"},
      {"prefixed",
       "<x:worksheet><x:sheetData/></x:worksheet>",
       {"A1", "B2"},
       "<x:worksheet><x:sheetData/><x:extLst>" + prefixed_note + "</x:extLst></x:worksheet>"},
      {"dropped with its list",
       "<worksheet><sheetData/><extLst>" + note + "</extLst></worksheet>",
       {},
       "<worksheet><sheetData/></worksheet>"},
      {"dropped beside another",
       "<worksheet><sheetData/><extLst>" + other + note + "</extLst></worksheet>",
       {},
       "<worksheet><sheetData/><extLst>" + other + "</extLst></worksheet>"},
      {"shortened",
       "<worksheet><sheetData/><extLst>" + note + "</extLst></worksheet>",
       {"B2"},
       "<worksheet><sheetData/><extLst><ext uri=\"{5E3B1F0A-7C2D-4A96-B8E1-0D4C6F2A9B37}\" "
       "xmlns:on=\"urn:ostrel:number-formulas\"><on:numberFormulas ref=\"B2\"/></ext></extLst>"
       "</worksheet>"},
      {"nothing to note",
       "<worksheet><sheetData/></worksheet>",
       {},
       "<worksheet><sheetData/></worksheet>"},
      {"no end tag", "<worksheet><sheetData/>", {"A1"}, "<worksheet><sheetData/>"},
  };
  for (const Case& c : cases) {
    const NumberFormulaNote read = read_number_formula_note(c.sheet);
    std::string out = c.sheet;
    if (auto edit = number_formula_note_edit(c.sheet, read, c.refs)) {
      out = c.sheet.substr(0, edit->start) + edit->text + c.sheet.substr(edit->end);
    }
    EXPECT_EQ(out, c.want) << c.name;
    if (out != c.sheet || c.refs.empty()) {
      EXPECT_EQ(read_number_formula_note(out).refs, c.refs) << c.name;
    }
  }
  // A note written by hand reads only what are cell references.
  const std::string odd = R"(<ext uri="{5E3B1F0A-7C2D-4A96-B8E1-0D4C6F2A9B37}"><a ref="B2 x 3C )"
                          R"(  AA10 A1B"/></ext>)";
  EXPECT_EQ(read_number_formula_note(odd).refs, (CellRefs{"AA10", "B2"}));
  EXPECT_TRUE(read_number_formula_note(R"(<ext uri="{5E3B1F0A-7C2D-4A96-B8E1-0D4C6F2A9B37}">)")
                  .refs.empty());
  // Among the cells it is no note.
  EXPECT_FALSE(read_number_formula_note("<sheetData>" + odd + "</sheetData>").at);
}

}  // namespace
}  // namespace ostrel

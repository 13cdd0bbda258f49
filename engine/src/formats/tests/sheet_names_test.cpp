#include "formats/sheet_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/link_spans.h"
#include "formats/load.h"
#include "formats/masking.h"
#include "package_builder.h"

namespace ostrel {
namespace {

std::string entry_of(const std::string& package, const std::string& name) {
  const auto zip = read_zip(package, {});
  EXPECT_TRUE(zip.ok());
  if (!zip.ok()) return {};
  for (std::size_t i = 0; i < zip->names.size(); ++i) {
    if (zip->names[i] == name) return zip->bytes[i];
  }
  ADD_FAILURE() << "no entry " << name;
  return {};
}

// A sheet per person: the name of the sheet of 张三 goes wherever the
// workbook refers to it, and restoring brings it back there.
TEST(SheetNames, RenamedWithEveryReference) {
  const std::string workbook =
      R"(<workbook><sheets><sheet name="张三" sheetId="1" r:id="rId1"/>)"
      R"(<sheet name="汇总" sheetId="2" r:id="rId2"/><sheet name="O&apos;Neil 13812345678" sheetId="3" r:id="rId3"/></sheets>)"
      R"(<definedNames><definedName name="工资">'张三'!$B$1</definedName></definedNames></workbook>)";
  const std::string sheet1 =
      R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>张三</t></is></c>)"
      R"(<c r="B1"><v>5000</v></c></row></sheetData></worksheet>)";
  const std::string sheet2 =
      R"(<worksheet><sheetData><row r="1"><c r="A1"><f>SUM(张三!B1,'张三'!B1)+汇总!A2+'O''Neil 13812345678'!A1</f><v>10000</v></c></row></sheetData>)"
      R"(<hyperlinks><hyperlink ref="A1" location="'张三'!A1" display="x"/></hyperlinks></worksheet>)";
  const std::string chart = "<c:chart><c:f>张三!$B$1</c:f><c:f>汇总!$A$1</c:f></c:chart>";
  const std::string pivot =
      R"(<cacheSource><worksheetSource ref="A1:B1" sheet="张三"/></cacheSource>)";
  const std::string app =
      "<Properties><TitlesOfParts><vt:vector><vt:lpstr>张三</vt:lpstr><vt:lpstr>汇总</vt:lpstr>"
      "</vt:vector></TitlesOfParts></Properties>";
  auto doc =
      testing::load_package(FileKind::Excel, {{"xl/workbook.xml", workbook},
                                              {"xl/worksheets/sheet1.xml", sheet1},
                                              {"xl/worksheets/sheet2.xml", sheet2},
                                              {"xl/charts/chart1.xml", chart},
                                              {"xl/pivotCache/pivotCacheDefinition1.xml", pivot},
                                              {"docProps/app.xml", app}});
  ASSERT_TRUE(doc.ok()) << doc.error().full();
  EXPECT_EQ(workbook_sheet_names(*doc),
            (std::vector<std::string>{"张三", "汇总", "O'Neil 13812345678"}));

  const std::size_t at = doc->text.find("张三");
  ASSERT_NE(at, std::string::npos);
  const std::vector<Span> spans = {{0, 2, Kind::Person, Source::User}};
  Mapping mapping;
  auto masked = mask_document(*doc, spans, detect_link_spans(doc->link_texts), mapping);
  ASSERT_TRUE(masked.ok()) << masked.error().full();
  const std::string& out = masked->bytes;
  EXPECT_THAT(entry_of(out, "xl/workbook.xml"),
              ::testing::AllOf(::testing::HasSubstr(R"(<sheet name="【人名1】" sheetId="1")"),
                               ::testing::HasSubstr(R"(<sheet name="汇总")"),
                               ::testing::HasSubstr(R"(<sheet name="O'Neil 【手机号1】")"),
                               ::testing::HasSubstr(">'【人名1】'!$B$1</definedName>")));
  EXPECT_THAT(entry_of(out, "xl/worksheets/sheet2.xml"),
              ::testing::AllOf(
                  ::testing::HasSubstr(
                      "<f>SUM('【人名1】'!B1,'【人名1】'!B1)+汇总!A2+'O''Neil 【手机号1】'!A1</f>"),
                  ::testing::HasSubstr(R"(location="'【人名1】'!A1")")));
  EXPECT_EQ(entry_of(out, "xl/charts/chart1.xml"),
            "<c:chart><c:f>'【人名1】'!$B$1</c:f><c:f>汇总!$A$1</c:f></c:chart>");
  EXPECT_THAT(entry_of(out, "xl/pivotCache/pivotCacheDefinition1.xml"),
              ::testing::HasSubstr(R"(sheet="【人名1】")"));
  EXPECT_THAT(entry_of(out, "docProps/app.xml"),
              ::testing::HasSubstr("<vt:lpstr>【人名1】</vt:lpstr><vt:lpstr>汇总</vt:lpstr>"));

  auto back = load_office_document(FileKind::Excel, "", out);
  ASSERT_TRUE(back.ok()) << back.error().full();
  auto restored = restore_document(*back, mapping);
  ASSERT_TRUE(restored.ok()) << restored.error().full();
  EXPECT_THAT(entry_of(restored->bytes, "xl/workbook.xml"),
              ::testing::AllOf(::testing::HasSubstr(R"(<sheet name="张三" sheetId="1")"),
                               ::testing::HasSubstr(R"(<sheet name="O'Neil 13812345678")"),
                               ::testing::HasSubstr(">'张三'!$B$1</definedName>")));
  EXPECT_THAT(
      entry_of(restored->bytes, "xl/worksheets/sheet2.xml"),
      ::testing::HasSubstr("<f>SUM('张三'!B1,'张三'!B1)+汇总!A2+'O''Neil 13812345678'!A1</f>"));
}

}  // namespace
}  // namespace ostrel

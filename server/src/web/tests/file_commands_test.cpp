// The commands on the open document's pages and on produced files, with
// the page work replaced by stand-ins that record what they were asked.
#include "web/file_commands.h"

#include <gtest/gtest.h>

#include <limits>

#include "formats/ooxml_reader.h"
#include "formats/pdf_image_branch.h"
#include "formats/zip_archive.h"
#include "text/text_view.h"
#include "web/tests/web_test_support.h"
#include "web/uploads.h"

namespace ostrel {
namespace {

using namespace web_testing;

// Two pages; previews answer "JPEG" and remember their width.
struct FakePages {
  // Starts from the default operations and replaces each member the tests use.
  PageOps ops = default_page_ops();
  // The width each preview was asked for, in call order.
  std::vector<uint32_t> widths;
  // The manual boxes the last export_blackout call received.
  std::vector<PageBox> manual_seen;

  FakePages() {
    ops.document_page_sizes = [](const Document&) {
      return std::vector<std::pair<float, float>>{{595, 842}, {595, 842}};
    };
    // Records the width and returns fixed bytes, so the reply's data URL carries them in base64.
    ops.page_preview_jpeg = [this](const Document&, std::size_t,
                                   uint32_t width) -> Result<std::string> {
      widths.push_back(width);
      return std::string("JPEG");
    };
    ops.page_regions = [](const Document&, std::size_t page) -> Result<std::vector<PageRegion>> {
      // The context is joined before the message with ": ", as the auto_boxes error below shows.
      if (page == 1) return error_from_message("找印章失败").with_context("第 2 页");
      return std::vector<PageRegion>{{"印章", {0.5f, 0.5f, 0.75f, 0.75f}},
                                     {"二维码", {0, 0, 0.25f, 0.25f}}};
    };
    ops.span_regions = [](const Document&, std::size_t start, std::size_t) {
      // A range starting at character 0 has no boxes; any other range has one box on the second
      // page.
      if (start == 0) return std::vector<PageBox>{};
      return std::vector<PageBox>{{1, {0.25f, 0.5f, 0.5f, 0.75f}}};
    };
    // Keeps the cleaned manual boxes for the test to compare and returns a fixed PDF result.
    ops.export_blackout = [this](const Document&, const std::vector<Span>&,
                                 const std::vector<PageBox>& manual) -> Result<BlackoutFile> {
      manual_seen = manual;
      return BlackoutFile{"%PDF-", "pdf"};
    };
  }
};

// Puts a PDF document with an empty layer straight into the session's open file, without an
// upload, so only the page operations decide what the pages hold.
void open_pdf(Session& session) {
  Document doc;
  doc.kind = FileKind::Pdf;
  doc.ext = "pdf";
  doc.text = "张三的手机是13812345678";
  doc.body = PdfLayer{};
  std::lock_guard lock(session.mutex);
  session.state.open_file = OpenFile{"合同.pdf", std::move(doc), {}};
}

// Opens a Word file through process_upload, as a real open does.
void open_word(Fixture& f, const std::string& text) {
  CommandResult r =
      process_upload(f.state, f.session, "open", {UploadedFile{"合同.docx", "", word_file(text)}});
  ASSERT_TRUE(r.ok()) << r.error().full();
}

TEST(FileCommandsTest, PageImageClampsTheWidthAndChecksThePage) {
  Fixture f;
  FakePages fake;
  auto image = [&](const json& args) { return cmd_page_image(*f.session, args, fake.ops); };
  // Before any file is open, page_image refuses at once.
  EXPECT_EQ(error_text(image({{"page", 0}, {"width", 800}})), "没有打开的文件");
  open_pdf(*f.session);
  // Widths are clamped before the preview is asked: 50 becomes 200 and 10000 becomes 2400, while
  // 800 passes unchanged, as the check after the loop shows.
  for (uint32_t width : {50u, 10000u, 800u}) {
    EXPECT_EQ(ok_text(image({{"page", 1}, {"width", width}})),
              R"("data:image/jpeg;base64,SlBFRw==")");
  }
  EXPECT_EQ(fake.widths, (std::vector<uint32_t>{200, 2400, 800}));
  struct Case {
    json args;
    std::string error;
  };
  // Pages are counted from 0 in the arguments and from 1 in the messages. For the largest uint64
  // the message shows one more than that value instead of wrapping to 0. Negative and fractional
  // pages fail in the argument reader, and a missing width reads as null.
  const std::vector<Case> cases = {
      {{{"page", 2}, {"width", 800}}, "没有第 3 页"},
      {{{"page", std::numeric_limits<uint64_t>::max()}, {"width", 800}},
       "没有第 18446744073709551616 页"},
      {{{"page", -1}, {"width", 800}}, "参数 page 不对：取值不对：应为非负整数，收到的是整数 -1"},
      {{{"page", 0.5}, {"width", 800}}, "参数 page 不对：类型不对：应为非负整数，收到的是小数 0.5"},
      {{{"page", 0}}, "参数 width 不对：类型不对：应为非负整数，收到的是空值 null"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(image(c.args)), c.error) << c.args;
  // None of the refused calls reached the preview: the width list still has the three good ones.
  EXPECT_EQ(fake.widths.size(), 3u);
  // The engine's page work reads the document itself: this one's layer has
  // no pages.
  EXPECT_EQ(
      error_text(cmd_page_image(*f.session, {{"page", 0}, {"width", 800}}, default_page_ops())),
      "没有第 1 页");
  open_word(f, "张三");
  // A Word document has no pages, which is a different refusal from a missing page number.
  EXPECT_EQ(error_text(image({{"page", 0}, {"width", 800}})), "这个文件没有页面");
}

TEST(FileCommandsTest, BoxesOfSealsAndOfCharacterRanges) {
  Fixture f;
  FakePages fake;
  const json ranges = {{"ranges", json::array({json::array({0, 2}), json::array({6, 17})})}};
  // With no open file span_boxes answers an empty list, while auto_boxes refuses.
  EXPECT_EQ(ok_text(cmd_span_boxes(*f.session, ranges, fake.ops)), "[]");
  EXPECT_EQ(error_text(cmd_auto_boxes(*f.session, {{"page", 0}}, fake.ops)), "没有打开的文件");
  open_pdf(*f.session);
  // Box values are floats, so 0 prints as 0.0.
  EXPECT_EQ(ok_text(cmd_auto_boxes(*f.session, {{"page", 0}}, fake.ops)),
            R"([["印章",[0.5,0.5,0.75,0.75]],["二维码",[0.0,0.0,0.25,0.25]]])");
  EXPECT_EQ(error_text(cmd_auto_boxes(*f.session, {{"page", 1}}, fake.ops)), "第 2 页: 找印章失败");
  // The page is checked against the document's pages before page_regions is asked, since the
  // FakePages version would have answered for page 5.
  EXPECT_EQ(error_text(cmd_auto_boxes(*f.session, {{"page", 5}}, fake.ops)), "没有第 6 页");
  // One list per range, also when the first has no boxes.
  EXPECT_EQ(ok_text(cmd_span_boxes(*f.session, ranges, fake.ops)),
            R"([[],[[1,[0.25,0.5,0.5,0.75]]]])");
  EXPECT_EQ(error_text(cmd_span_boxes(*f.session, {{"ranges", "x"}}, fake.ops)),
            R"(参数 ranges 不对：类型不对：应为数组，收到的是文字 "x")");
}

TEST(FileCommandsTest, ExportFileMasksTheOpenDocumentIntoTheSessionTable) {
  Fixture f;
  const std::string text = "张三的手机是13812345678";
  const json spans =
      json::array({json::array({0, 2, "Person", "User"}), json::array({6, 17, "Phone", "User"})});
  EXPECT_EQ(f.error("export_file", {{"spans", spans}}), "没有打开的文件");
  open_word(f, text);
  EXPECT_EQ(
      f.error("export_file", {{"spans", json::array({json::array({0, 40, "Person", "User"})})}}),
      "参数 spans 不对：第 1 项 [0, 40) 超出文本（共 19 个字）");
  // The refused export recorded nothing.
  EXPECT_EQ(f.ok("status")["mapping_count"], 0);
  json reply = f.ok("export_file", {{"spans", spans}});
  // The output name adds "（脱敏）" before the source's extension; count is the number of spans
  // masked.
  EXPECT_EQ(reply["result"].dump(), R"({"count":2,"path":"合同（脱敏）.docx"})");
  EXPECT_EQ(reply["download"]["name"], "合同（脱敏）.docx");
  auto written = read_ooxml(FileKind::Word, downloaded(reply));
  ASSERT_TRUE(written) << written.error().full();
  EXPECT_EQ(written->text, "[人名1]的手机是[手机号1]\n\n");
  // The export filled the session table, the same one commit uses.
  EXPECT_EQ(f.ok("status")["mapping_count"], 2);
}

// A span marked by hand that reaches into the fraction of a number cell is
// dropped as a found one is: the cell keeps its number; the span over the
// whole cell masks it.
TEST(FileCommandsTest, ExportDropsHandSpansInTheFractionOfANumberCell) {
  Fixture f;
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // A minimal workbook with one sheet holding two number cells.
  auto xlsx = write_zip_refs(
      {{"xl/workbook.xml", R"(<workbook xmlns=")" + main + R"(" xmlns:r=")" + rel +
                               R"("><sheets><sheet name="账" sheetId="1" r:id="rId1"/>)"
                               "</sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels",
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type=")" +
            rel + R"(/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
       {"xl/worksheets/sheet1.xml",
        R"(<worksheet xmlns=")" + main +
            R"("><sheetData><row r="1"><c r="A1"><v>1234.5678</v></c>)"
            R"(<c r="B1"><v>8765.4321</v></c></row></sheetData></worksheet>)"}},
      ZipMethod::Deflate);
  ASSERT_TRUE(xlsx.ok());
  ASSERT_TRUE(
      process_upload(f.state, f.session, "open", {UploadedFile{"账.xlsx", "", *xlsx}}).ok());
  std::string text;
  {
    std::lock_guard lock(f.session->mutex);
    text = f.session->state.open_file->document.text;
  }
  // Spans take character indexes, so the byte offsets found in the text are turned into characters
  // first.
  const std::size_t first = build_text_view(text).char_at_byte(text.find("1234.5678"));
  const std::size_t second = build_text_view(text).char_at_byte(text.find("8765.4321"));
  // In "1234.5678" the fifth character, at offset 4, is the point, so [first+5, first+9) lies
  // entirely in the fraction and is dropped; the second span covers all nine characters of its
  // cell.
  const json spans = json::array({json::array({first + 5, first + 9, "Phone", "User"}),
                                  json::array({second, second + 9, "Money", "User"})});
  const json reply = f.ok("export_file", {{"spans", spans}});
  auto zip = read_zip(downloaded(reply), {});
  ASSERT_TRUE(zip.ok());
  std::string sheet;
  for (std::size_t i = 0; i < zip->names.size(); ++i) {
    if (zip->names[i] == "xl/worksheets/sheet1.xml") sheet = zip->bytes[i];
  }
  EXPECT_NE(sheet.find("1234.5678"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("8765.4321"), std::string::npos) << sheet;
  // Only the money cell was recorded.
  EXPECT_EQ(f.ok("status")["mapping_count"], 1);
}

// The links' spans are found when the file is opened; the export masks
// with them what only a link holds, and each export does it again alike.
TEST(FileCommandsTest, ExportMasksWhatTheOpenDocumentsLinksAloneHold) {
  Fixture f;
  // An external mailto link held only in the relationships part.
  const std::string rels =
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="h" Target="mailto:li%40example.com" TargetMode="External"/>)"
      R"(</Relationships>)";
  // A tel link held only in a field instruction, outside the visible text.
  const std::string body =
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
      "<w:body><w:p><w:r><w:t>张三写信</w:t></w:r>"
      R"(<w:r><w:instrText> HYPERLINK "tel:13812345678" </w:instrText></w:r></w:p>)"
      "</w:body></w:document>";
  auto docx = write_zip_refs({{"word/document.xml", body}, {"word/_rels/document.xml.rels", rels}},
                             ZipMethod::Deflate);
  ASSERT_TRUE(docx.ok());
  ASSERT_TRUE(
      process_upload(f.state, f.session, "open", {UploadedFile{"信.docx", "", *docx}}).ok());
  // Only the person is given; the link contents come from spans found when the file was opened.
  const json spans = json::array({json::array({0, 2, "Person", "User"})});
  std::string first;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const json reply = f.ok("export_file", {{"spans", spans}});
    auto zip = read_zip(downloaded(reply), {});
    ASSERT_TRUE(zip.ok());
    std::string written;
    for (std::size_t i = 0; i < zip->names.size(); ++i) written += zip->bytes[i];
    // Both links are masked with placeholders from the session table, and the originals are gone
    // from every part.
    EXPECT_NE(written.find(R"(Target="mailto:[邮箱1]")"), std::string::npos) << written;
    EXPECT_NE(written.find(R"( HYPERLINK "tel:[手机号1]" )"), std::string::npos) << written;
    EXPECT_EQ(written.find("example.com"), std::string::npos);
    EXPECT_EQ(written.find("13812345678"), std::string::npos);
    if (round == 0) {
      first = downloaded(reply);
    } else {
      // The second export is byte-identical: the table already holds these values, so the same
      // placeholders come back.
      EXPECT_EQ(downloaded(reply), first);
    }
  }
  // Three entries: the person, the e-mail and the phone.
  EXPECT_EQ(f.ok("status")["mapping_count"], 3);
}

TEST(FileCommandsTest, ExportRedactedTakesOnlyDocumentsWithPagesAndCleansManualBoxes) {
  Fixture f;
  FakePages fake;
  const json spans = json::array({json::array({0, 2, "Person", "User"})});
  auto redact = [&](const json& args) { return cmd_export_redacted(*f.session, args, fake.ops); };
  EXPECT_EQ(error_text(redact({{"spans", spans}})), "没有打开的文件");
  open_word(f, "张三的手机是13812345678");
  EXPECT_EQ(error_text(redact({{"spans", spans}})), "只有 PDF、扫描件和图片可以导出涂黑版");
  // The dispatcher gives the same refusal as the direct call.
  EXPECT_EQ(f.error("export_redacted", {{"spans", spans}}), "只有 PDF、扫描件和图片可以导出涂黑版");
  open_pdf(*f.session);
  // manual is optional, but spans is required.
  EXPECT_EQ(error_text(redact({{"manual", json::array()}})),
            "参数 spans 不对：类型不对：应为数组，收到的是空值 null");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    json manual;
    std::vector<PageBox> seen;
  };
  // Manual box rows: absent or non-array input gives no boxes and no error, and a box with three
  // numbers is dropped. Corners are put in order per axis, so (0.5, 0.75, 0.25, 0.5) becomes
  // (0.25, 0.5, 0.5, 0.75). Values are clamped to 0..1, so (-1, 2, 0.5, 0.5) becomes (0, 0.5, 0.5,
  // 1). A box with an infinite value is dropped, and page 9 is kept without being checked against
  // the document.
  const std::vector<Case> cases = {
      {nullptr, {}},
      {"x", {}},
      {json::array({json::array({0, json::array({0.1, 0.2, 0.3})})}), {}},
      {json::array({json::array({0, json::array({0.5, 0.75, 0.25, 0.5})})}),
       {{0, {0.25f, 0.5f, 0.5f, 0.75f}}}},
      {json::array({json::array({9, json::array({-1, 2, 0.5, 0.5})}),
                    json::array({1, json::array({0.1, inf, 0.2, 0.3})})}),
       {{9, {0, 0.5f, 0.5f, 1}}}},
  };
  for (const Case& c : cases) {
    json args = {{"spans", spans}};
    if (!c.manual.is_null()) args["manual"] = c.manual;
    CommandResult r = redact(args);
    ASSERT_TRUE(r.ok()) << c.manual << ": " << r.error().plain();
    // count is the one span. The name adds "（涂黑）" and takes the extension that export_blackout
    // returned.
    EXPECT_EQ(r.value()["result"].dump(), R"({"count":1,"path":"合同（涂黑）.pdf"})");
    EXPECT_EQ(fake.manual_seen, c.seen) << c.manual;
  }
  // The download carries exactly the bytes export_blackout produced.
  EXPECT_EQ(downloaded(redact({{"spans", spans}}).value()), "%PDF-");
}

TEST(FileCommandsTest, SchemeFilesAreNamedAndWrittenAndReadBack) {
  Fixture f;
  struct Case {
    json args;
    std::string name;
  };
  // The file takes its name from the scheme's name when that is a string; a number, null or
  // missing scheme falls back to "方案".
  const std::vector<Case> cases = {
      {{{"scheme", {{"name", "我的方案"}, {"kinds", json::array({"Person"})}}}},
       "我的方案.otscheme"},
      {{{"scheme", {{"name", 5}}}}, "方案.otscheme"},
      {{{"scheme", nullptr}}, "方案.otscheme"},
      {nullptr, "方案.otscheme"},
  };
  for (const Case& c : cases) {
    json reply = f.ok("export_scheme", c.args);
    EXPECT_EQ(reply["result"], c.name);
    EXPECT_EQ(reply["download"]["name"], c.name);
  }
  json reply = f.ok("export_scheme", cases[0].args);
  const std::string bytes = downloaded(reply);
  // The file is indented by two spaces with sorted keys, wrapping the scheme next to app, type and
  // version fields.
  EXPECT_EQ(
      bytes,
      "{\n  \"app\": \"ostrel-reredizevid\",\n  \"scheme\": {\n    \"kinds\": [\n      \"Person\"\n"
      "    ],\n    \"name\": \"我的方案\"\n  },\n  \"type\": \"scheme\",\n  \"version\": 1\n}");
  // Reading the file back yields the scheme object alone.
  EXPECT_EQ(ok_text(import_scheme_file(bytes)), R"({"kinds":["Person"],"name":"我的方案"})");
  struct Read {
    std::string file;
    std::string answer;
  };
  // A bare object with kinds and a name is read as the scheme itself; the other three inputs all
  // get the same refusal.
  const std::vector<Read> reads = {
      {R"({"kinds":[],"name":"x"})", R"({"kinds":[],"name":"x"})"},
      {R"({"kinds":[],"scheme":{"name":"x"}})", "error: 这不是Veskor的方案文件"},
      {R"({"scheme":5})", "error: 这不是Veskor的方案文件"},
      {"not json", "error: 这不是Veskor的方案文件"},
  };
  for (const Read& r : reads) EXPECT_EQ(ok_text(import_scheme_file(r.file)), r.answer) << r.file;
}

TEST(FileCommandsTest, MappingFileCarriesTheTableIntoAnotherSession) {
  Fixture a;
  // An empty table cannot be exported.
  EXPECT_EQ(a.error("export_mapping"), "映射表是空的：先脱敏一些内容再保存");
  const std::string text = "张三的手机是13812345678";
  const std::string masked =
      a.ok("commit", {{"text", text},
                      {"spans", json::array({json::array({0, 2, "Person", "User"}),
                                             json::array({6, 17, "Phone", "User"})})}});
  json reply = a.ok("export_mapping");
  const std::string name = reply["result"];
  EXPECT_EQ(reply["download"]["name"], name);
  EXPECT_TRUE(name.starts_with("映射表-") && name.ends_with(".otmap")) << name;
  const std::string file = downloaded(reply);
  // The file is compact JSON with sorted keys, mapping each placeholder to its original.
  EXPECT_EQ(
      file,
      R"({"app":"ostrel-reredizevid","entries":{"[人名1]":"张三","[手机号1]":"13812345678"},"version":1})");

  // A second fixture with another id is a separate session with its own table.
  Fixture b("fedcba9876543210fedcba9876543210");
  for (int round = 0; round < 2; ++round) {
    // The answer is 2 in both rounds and the count stays 2, so importing the same entries twice
    // adds nothing.
    EXPECT_EQ(ok_text(import_mapping_file(*b.session, file)), "2");
    EXPECT_EQ(b.ok("status")["mapping_count"], 2);
  }
  EXPECT_EQ(b.ok("restore", {{"text", masked}}), text);
  // The session's own value wins a clash; numbering goes on after the file's.
  Fixture c("00000000000000000000000000000001");
  // Session c already maps [人名1] to 李四 before the import.
  c.ok("commit",
       {{"text", "李四"}, {"spans", json::array({json::array({0, 2, "Person", "User"})})}});
  EXPECT_EQ(ok_text(import_mapping_file(*c.session, file)), "2");
  EXPECT_EQ(c.ok("restore", {{"text", "[人名1]"}}), "李四");
  // Worked: the file and the session both stop at 人名 1, so the next person is 2.
  EXPECT_EQ(c.ok("commit", {{"text", "王五"},
                            {"spans", json::array({json::array({0, 2, "Person", "User"})})}}),
            "[人名2]");

  // Trailing text after the JSON, a non-string value and a top-level array are all refused with
  // one message.
  for (std::string bad :
       {file + " x", std::string(R"({"entries":{"[人名1]":5}})"), std::string("[]")}) {
    EXPECT_EQ(error_text(import_mapping_file(*b.session, bad)), "这不是Veskor保存的映射表") << bad;
  }
  // A well-formed file with no entries gets a message of its own.
  EXPECT_EQ(error_text(import_mapping_file(*b.session, R"({"entries":{}})")), "这个映射表是空的");
  b.ok("reset_session");
  // After the reset the table is empty again, so export refuses as at the start.
  EXPECT_EQ(b.error("export_mapping"), "映射表是空的：先脱敏一些内容再保存");
  // The file's date is the day in UTC+8: 17:00 UTC is already tomorrow.
  EXPECT_EQ(mapping_file_name(1709571600), "映射表-20240305.otmap");  // 2024-03-04 17:00:00Z
}

}  // namespace
}  // namespace ostrel

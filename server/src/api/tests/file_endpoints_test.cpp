#include "api/file_endpoints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "boot/model_loader.h"
#include "boot/tests/test_server.h"
#include "formats/generated_packages.h"
#include "formats/ooxml_reader.h"
#include "image/decode_image.h"
#include "image/encode_image.h"
#include "jobs/engine_pool.h"
#include "pdf/pdf_text.h"

namespace ostrel {
namespace {

using json = nlohmann::json;
using testing::HttpReply;
using testing::TestServer;

// One part of a form: name, optional file name, content.
struct Part {
  // The form field name; the routes read only the part named "file" as the upload, and the other
  // names are options such as scheme, whitelist, dict, style and mapping.
  std::string name;
  // When empty, no filename attribute is written; the table below shows a file part without one is
  // taken as type .bin and refused.
  std::optional<std::string> filename;
  std::string data;
  // Empty means the part gets no Content-Type line; the UTF-16 case uses it to give the charset
  // that decodes its option.
  std::string content_type;
};

// Each part is a boundary line, a Content-Disposition header, an optional Content-Type, a blank
// line, then the data and CRLF; the closing "--FORMB--" ends the body. Data goes in unescaped, so
// it must not itself contain a FORMB boundary line.
std::string form_body(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& p : parts) {
    body += "--FORMB\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.filename) body += "; filename=\"" + *p.filename + "\"";
    body += "\r\n";
    if (!p.content_type.empty()) body += "Content-Type: " + p.content_type + "\r\n";
    body += "\r\n" + p.data + "\r\n";
  }
  return body + "--FORMB--\r\n";
}

// Headers are taken by value so the form's Content-Type can be appended without touching the
// caller's list; its boundary must match the one form_body writes.
HttpReply post_form(TestServer& server, const std::string& path, const std::vector<Part>& parts,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
  headers.emplace_back("Content-Type", "multipart/form-data; boundary=FORMB");
  return server.request("POST", path, headers, form_body(parts));
}

// On a failed build the test is marked failed and an empty string comes back, so the request that
// follows still runs rather than crashing.
std::string contract_docx(const std::string& text) {
  auto docx = build_docx({Paragraph{text}});
  EXPECT_TRUE(docx.ok());
  return docx.ok() ? *docx : std::string();
}

using testing::from_base64;

// Parsing without exceptions turns a non-JSON body into a discarded value, which callers catch
// with is_object before indexing.
json body_json(const HttpReply& r) {
  return json::parse(r.body, nullptr, false);
}

// Falls back to the raw body, which is what the plain-text refusals in IntakeRefusals are compared
// against.
std::string error_of(const HttpReply& r) {
  json j = body_json(r);
  return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : r.body;
}

const std::string kContract = "甲方：张三，手机13812345678，住北京市海淀区中关村大街1号。";

TEST(MaskFile, AWordFileComesBackMaskedWithItsTable) {
  TestServer server;
  HttpReply r =
      post_form(server, "/api/v1/mask-file", {{"file", "合同.docx", contract_docx(kContract), ""}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The reply is JSON carrying count, data, filename and mapping; the mapping holds only its
  // entries table.
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  json reply = body_json(r);
  EXPECT_EQ(reply["filename"], "合同（脱敏）.docx");
  EXPECT_GE(reply["count"].get<int>(), 2);
  EXPECT_EQ(reply["mapping"].size(), 1u);  // entries only
  json entries = reply["mapping"]["entries"];
  EXPECT_EQ(entries["[手机号1]"], "13812345678");
  EXPECT_FALSE(reply.contains("restorable"));
  EXPECT_FALSE(reply.contains("masked"));
  // Keys in byte order.
  EXPECT_TRUE(r.body.starts_with("{\"count\":")) << r.body.substr(0, 40);
  EXPECT_LT(r.body.find("\"data\""), r.body.find("\"filename\""));

  // Reading the returned Word file back proves the placeholder replaced the number in the document
  // itself, not only in the mapping.
  auto masked = read_ooxml(FileKind::Word, from_base64(reply["data"]));
  ASSERT_TRUE(masked.ok()) << masked.error().full();
  EXPECT_NE(masked->text.find("[手机号1]"), std::string::npos) << masked->text;
  EXPECT_EQ(masked->text.find("13812345678"), std::string::npos);
}

// The options of the form, read as JSON or else as bare text.
TEST(MaskFile, FormTable) {
  TestServer server;
  const std::string docx = contract_docx(kContract);
  const Part file{"file", "合同.docx", docx, ""};
  struct Case {
    const char* name;
    std::vector<Part> parts;
    int status;
    // starts_with on an empty prefix always holds, so such a case checks only the status, as for
    // the damaged Word file.
    std::string error_prefix;  // empty: success
  };
  // Each option is read as JSON first and as bare text if that fails: a bare scheme or dict is
  // accepted, while a bare whitelist is refused because it must be a JSON array.
  const std::vector<Case> cases = {
      {"bare gov", {file, {"scheme", {}, "gov", ""}}, 200, ""},
      {"JSON gov", {file, {"scheme", {}, "\"gov\"", ""}}, 200, ""},
      {"scheme with a byte-order mark", {file, {"scheme", {}, "\xEF\xBB\xBF\"gov\"", ""}}, 200, ""},
      {"UTF-16 scheme by its charset",
       {file, {"scheme", {}, std::string("g\0o\0v\0", 6), "text/plain; charset=utf-16le"}},
       200,
       ""},
      {"unknown scheme", {file, {"scheme", {}, "Gov", ""}}, 400, "没有这个方案：Gov"},
      {"bare whitelist", {file, {"whitelist", {}, "张三", ""}}, 400, "参数不对："},
      {"JSON whitelist", {file, {"whitelist", {}, "[\"张三\"]", ""}}, 200, ""},
      {"dict 5", {file, {"dict", {}, "5", ""}}, 400, "参数不对："},
      {"dict null", {file, {"dict", {}, "null", ""}}, 400, "参数不对："},
      {"bare dict", {file, {"dict", {}, "李四,人名", ""}}, 200, ""},
      {"style Stars", {file, {"style", {}, "Stars", ""}}, 200, ""},
      {"style Foo", {file, {"style", {}, "Foo", ""}}, 400, "参数不对：unknown variant `Foo`"},
      {"no file and a bad style", {{"style", {}, "Foo", ""}}, 400, "缺少 file 字段"},
      {"a file field under another name", {{"x", "合同.docx", docx, ""}}, 400, "缺少 file 字段"},
      {"file without a file name", {{"file", {}, docx, ""}}, 400, "不支持的文件类型：.bin"},
      {"unsupported type", {{"file", "a.exe", "MZ", ""}}, 400, "不支持的文件类型：.exe"},
      {"damaged Word file", {{"file", "a.docx", "not a zip", ""}}, 400, ""},
      {"unknown parts are ignored",
       {{"other", {}, "\xFF\xFE junk", ""}, file, {"", {}, "nameless", ""}},
       200,
       ""},
  };
  // All cases share one server, so none may depend on state a previous case left behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpReply r = post_form(server, "/api/v1/mask-file", c.parts);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 200) {
      EXPECT_EQ(body_json(r)["filename"], "合同（脱敏）.docx");
    } else {
      // Refusals are JSON too, whichever field caused them.
      EXPECT_EQ(r.header("Content-Type"), "application/json");
      EXPECT_TRUE(error_of(r).starts_with(c.error_prefix)) << error_of(r);
    }
  }

  // The whitelist and the style really apply.
  json kept = body_json(
      post_form(server, "/api/v1/mask-file", {file, {"whitelist", {}, "[\"13812345678\"]", ""}}));
  // With the number whitelisted it is left in place, so no phone placeholder is made for it.
  EXPECT_FALSE(kept["mapping"]["entries"].contains("[手机号1]")) << kept["mapping"];
  json starred =
      body_json(post_form(server, "/api/v1/mask-file", {file, {"style", {}, "Stars", ""}}));
  // The Stars style replaces the number without writing the bracketed placeholder.
  auto starred_doc = read_ooxml(FileKind::Word, from_base64(starred["data"]));
  ASSERT_TRUE(starred_doc.ok());
  EXPECT_EQ(starred_doc->text.find("[手机号1]"), std::string::npos);
  EXPECT_EQ(starred_doc->text.find("13812345678"), std::string::npos);
}

TEST(MaskFile, TheLastFilePartCountsAndAMappingContinuesTheNumbering) {
  TestServer server;
  // Two parts are both named file; only the last one counts, so the reply takes its name and its
  // text.
  json first = body_json(post_form(server, "/api/v1/mask-file",
                                   {{"file", "旧.docx", contract_docx("电话13812345678"), ""},
                                    {"file", "合同.docx", contract_docx("手机13812345678"), ""}}));
  EXPECT_EQ(first["filename"], "合同（脱敏）.docx");
  ASSERT_EQ(first["mapping"]["entries"]["[手机号1]"], "13812345678");

  // A plain-text file with the first reply's table: the known number keeps
  // its placeholder, a new one takes the next.
  HttpReply second = post_form(server, "/api/v1/mask-file",
                               {{"file", "附件.txt", "手机13812345678，另一个13900001111\n", ""},
                                {"mapping", {}, first["mapping"].dump(), ""}});
  // The first reply's mapping, posted back as JSON, makes the known number reuse its placeholder
  // and the new one take the next number; a .txt file is returned as text with the replacements
  // made in place.
  ASSERT_EQ(second.status, 200) << second.body;
  json reply = body_json(second);
  EXPECT_EQ(reply["filename"], "附件（脱敏）.txt");
  EXPECT_EQ(reply["mapping"]["entries"]["[手机号1]"], "13812345678");
  EXPECT_EQ(reply["mapping"]["entries"]["[手机号2]"], "13900001111");
  EXPECT_EQ(from_base64(reply["data"]), "手机[手机号1]，另一个[手机号2]\n");
}

TEST(FileRoutes, IntakeRefusals) {
  TestServer server;
  for (const char* path : {"/api/v1/mask-file", "/api/v1/redact-file"}) {
    SCOPED_TRACE(path);
    // A request that is not multipart gets a plain-text body, not JSON, from the form parser.
    HttpReply plain = server.request("POST", path, {{"Content-Type", "text/plain"}}, "x");
    EXPECT_EQ(plain.status, 400);
    EXPECT_EQ(plain.body, "Invalid `boundary` for `multipart/form-data` request");

    // This body stops without its closing boundary, so the form cannot be parsed and a JSON error
    // comes back.
    HttpReply cut = server.request(
        "POST", path, {{"Content-Type", "multipart/form-data; boundary=FORMB"}},
        "--FORMB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nab");
    EXPECT_EQ(cut.status, 400);
    EXPECT_EQ(cut.body, R"({"error":"Error parsing `multipart/form-data` request"})");
  }
}

TEST(FileRoutes, AnOverLimitBodyIsAFormError) {
  TestServer server;
  // handle_mask_file is called directly so body_too_large can be set; the promise blocks until the
  // Responder hands over the Response.
  auto request = std::make_shared<Request>();
  request->method = "POST";
  request->path = "/api/v1/mask-file";
  request->headers = {{"Content-Type", "multipart/form-data; boundary=FORMB"}};
  request->set_body(form_body({{"file", "a.txt", "x", ""}}));
  request->body_too_large = true;
  std::promise<Response> replied;
  handle_mask_file(server.state(), request,
                   Responder([&](Response r) { replied.set_value(std::move(r)); }));
  Response r = replied.get_future().get();
  EXPECT_EQ(r.status, 400);
  // An oversized body is answered with the same error as a broken form.
  EXPECT_EQ(r.body, R"({"error":"Error parsing `multipart/form-data` request"})");
}

TEST(FileRoutes, TheTokenGuardCoversBoth) {
  Config config;
  config.token = "s3cret";
  TestServer server(config);
  const std::vector<Part> form = {{"file", "a.txt", "x", ""}};
  for (const char* path : {"/api/v1/mask-file", "/api/v1/redact-file"}) {
    // Without the bearer token both routes answer 401; with it the request reaches the route,
    // which may still refuse the file, but always answers in JSON.
    EXPECT_EQ(post_form(server, path, form).status, 401) << path;
    HttpReply passed = post_form(server, path, form, {{"Authorization", "Bearer s3cret"}});
    EXPECT_NE(passed.status, 401) << path;
    EXPECT_EQ(passed.header("Content-Type"), "application/json");
  }
}

TEST(RedactFile, OfficeFilesAreRefusedByTheExport) {
  TestServer server;
  HttpReply r = post_form(server, "/api/v1/redact-file",
                          {{"file", "合同.docx", contract_docx(kContract), ""},
                           {"mapping", {}, R"({"entries":{"[人名1]":"李四"}})", ""},
                           {"style", {}, "Stars", ""}});
  // An Office file is refused by redact-file even when a mapping and a style are given.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "只有 PDF、扫描件和图片可以导出涂黑版");
}

// A file of a kind with no pages is refused by its name before it is read:
// a damaged Office file or a text gets the same answer as a whole one.
TEST(RedactFile, KindsWithoutPagesAreRefusedBeforeReading) {
  TestServer server;
  // Damaged bytes get the same refusal as a whole file would, since the kind is decided by the
  // name.
  for (const char* name : {"坏的.docx", "坏的.xlsx", "坏的.pptx", "坏的.doc", "说明.txt"}) {
    HttpReply r = post_form(server, "/api/v1/redact-file", {{"file", name, "不是这种文件", ""}});
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(error_of(r), "只有 PDF、扫描件和图片可以导出涂黑版") << name;
  }
  // An unknown extension has no kind at all, so it gets the unsupported-type error instead.
  HttpReply r = post_form(server, "/api/v1/redact-file", {{"file", "a.xyz", "x", ""}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "不支持的文件类型：.xyz");
}

std::string letter_pdf() {
  // The folder of this test's data need not exist: the path is resolved
  // lexically.
  const auto path = (std::filesystem::path(OSTREL_TEST_DATA) /
                     "../../../../../engine/src/pdf/tests/data/letter.pdf")
                        .lexically_normal();
  std::ifstream in(path, std::ios::binary);
  // A missing file yields an empty string, which the test asserts against before use.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RedactFile, ThePdfRoadThroughTheExportSeam) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not installed";
  const std::string pdf = letter_pdf();
  ASSERT_FALSE(pdf.empty());
  std::vector<Engine> engines;
  engines.push_back(new_engine());
  EnginePool pool(std::move(engines));
  Settings settings;
  std::size_t seen_spans = 0;
  auto reply = redact_file_with_engine(
      pool, settings, "", "函（脱敏）.pdf", pdf,
      [&](const Document& doc, const std::vector<Span>& spans) -> Result<BlackoutFile> {
        EXPECT_NE(doc.pdf(), nullptr);
        seen_spans = spans.size();
        return BlackoutFile{"%PDF-blacked", "pdf"};
      });
  ASSERT_TRUE(reply.ok()) << reply.error().full();
  json j = json::parse(*reply);
  EXPECT_EQ(j["count"], seen_spans);
  EXPECT_GT(seen_spans, 0u);
  EXPECT_EQ(j["filename"], "函（涂黑）.pdf");
  EXPECT_EQ(from_base64(j["data"]), "%PDF-blacked");

  // A failing export's error is passed up with its context, as the whole chain of messages.
  auto failing = redact_file_with_engine(
      pool, settings, "", "a.pdf", pdf, [](const Document&, const std::vector<Span>&) {
        return Result<BlackoutFile>(error_from_message("cause").with_context("涂黑失败"));
      });
  ASSERT_FALSE(failing.ok());
  // The chain is kept for the REST API to answer whole.
  EXPECT_EQ(failing.error().full(), "涂黑失败: cause");

  // The real export: an image-only PDF with the source's pages and no text.
  TestServer server;
  HttpReply r = post_form(server, "/api/v1/redact-file", {{"file", "函.pdf", pdf, ""}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_json(r)["filename"], "函（涂黑）.pdf");
  EXPECT_EQ(body_json(r)["count"], seen_spans);
  const std::string blacked = from_base64(body_json(r)["data"]);
  EXPECT_EQ(blacked.rfind("%PDF-1.5\n", 0), 0u);
  auto source_text = extract_pdf_text(pdf);
  auto blacked_text = extract_pdf_text(blacked);
  ASSERT_TRUE(source_text.ok() && blacked_text.ok());
  ASSERT_EQ(blacked_text->pages.size(), source_text->pages.size());
  for (std::size_t i = 0; i < source_text->pages.size(); ++i) {
    EXPECT_NEAR(blacked_text->pages[i].first, source_text->pages[i].first, 0.01);
    EXPECT_NEAR(blacked_text->pages[i].second, source_text->pages[i].second, 0.01);
  }
  // Extracted text that is only whitespace shows the output has no text layer left.
  EXPECT_EQ(blacked_text->text.find_first_not_of(" \n\r\t"), std::string::npos)
      << blacked_text->text;

  // mask-file of a PDF gives a Word document.
  HttpReply masked = post_form(server, "/api/v1/mask-file", {{"file", "函.PDF", pdf, ""}});
  ASSERT_EQ(masked.status, 200) << masked.body;
  EXPECT_EQ(body_json(masked)["filename"], "函（脱敏）.docx");
  EXPECT_TRUE(read_ooxml(FileKind::Word, from_base64(body_json(masked)["data"])).ok());
}

// An image needs the OCR models, which this server has not loaded; the
// export of recognised pages itself is tested in the engine.
TEST(RedactFile, AnImageWaitsForTextRecognition) {
  // This server loads no OCR models, so the image is refused with error_needs_ocr's text.
  RgbImage white{200, 100, std::vector<uint8_t>(200 * 100 * 3, 255)};
  auto png = encode_png(white);
  ASSERT_TRUE(png.ok());
  TestServer server;
  HttpReply r = post_form(server, "/api/v1/redact-file", {{"file", "照片.png", *png, ""}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), error_needs_ocr().plain());
}

// With the OCR models of the checkout (scripts/setup), an image comes back
// blacked out as a PNG of its own size, its recognised text counted.
TEST(RedactFile, AnImageIsReadByTheModelsAndComesBackBlackedOut) {
  Config config;
  config.models = OSTREL_MODELS_DIR;
  config.workers = 1;
  // The engines are loaded from the models folder and handed to the server, which gives it text
  // recognition.
  LoadedEngines loaded = load_engines(config);
  std::ifstream in(std::string(OSTREL_TINY_MODELS) + "/two_paragraphs.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(png.empty());
  auto source = decode_image(png);
  ASSERT_TRUE(source.ok()) << source.error().full();
  TestServer server(config, std::move(loaded.engines), loaded.ner_warning);
  HttpReply r = post_form(server, "/api/v1/redact-file", {{"file", "照片.png", png, ""}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json reply = body_json(r);
  EXPECT_EQ(reply["filename"], "照片（涂黑）.png");
  auto blacked = decode_image(from_base64(reply["data"]));
  ASSERT_TRUE(blacked.ok()) << blacked.error().full();
  // The blacked-out PNG keeps the source's width and height.
  EXPECT_EQ(blacked->width, source->width);
  EXPECT_EQ(blacked->height, source->height);
}

TEST(BatchItem, MasksWithTheSessionsMappingAcrossFiles) {
  std::vector<Engine> engines;
  engines.push_back(new_engine());
  EnginePool pool(std::move(engines));
  Session session;
  // The SharedMapping wraps the session's mutex and mapping, so each call adds to
  // session.state.mapping and later files continue its numbering.
  const SharedMapping mapping{session.mutex, session.state.mapping};
  Settings settings;
  auto first =
      batch_item_with_engine(pool, settings, "", mapping, "a/第一.txt", "手机13812345678", {});
  ASSERT_TRUE(first.ok()) << first.error().full();
  // The folder part of "a/第一.txt" is dropped from the output name.
  EXPECT_EQ(first->name, "第一（脱敏）.txt");
  EXPECT_EQ(first->bytes, "手机[手机号1]");
  EXPECT_EQ(first->spans.size(), 1u);
  auto second = batch_item_with_engine(pool, settings, "", mapping, "第二.docx",
                                       contract_docx("电话13900001111和13812345678"), {});
  ASSERT_TRUE(second.ok()) << second.error().full();
  EXPECT_EQ(second->name, "第二（脱敏）.docx");
  // In the second file the known number reuses its first placeholder and the new number takes the
  // second, so the mapping ends with two entries.
  EXPECT_EQ(session.state.mapping.entries.at("[手机号2]"), "13900001111");
  EXPECT_EQ(session.state.mapping.entries.size(), 2u);

  auto refused = batch_item_with_engine(pool, settings, "", mapping, "x.exe", "MZ", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().plain(), "不支持的文件类型：.exe");
  auto damaged = batch_item_with_engine(pool, settings, "", mapping, "x.docx", "PK", {});
  ASSERT_FALSE(damaged.ok());
  // Loading errors keep their causes, joined into the one text.
  EXPECT_EQ(damaged.error().chain().size(), 1u);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Only plain-text files get wrapped lines joined before detection.
TEST(LoadAndDetect, LayoutRepairOnlyForPlainText) {
  std::vector<Engine> engines;
  engines.push_back(new_engine());
  EnginePool pool(std::move(engines));
  // Offsets are counted in characters, so the line break here sits at index 7; a span that starts
  // before 7 and ends after 8 covers both halves of the number.
  const std::string wrapped = "电话：138-\n0013-8000";
  auto text = load_and_detect_with_engine(pool, Settings{}, "", "a.txt", wrapped);
  ASSERT_TRUE(text.ok()) << text.error().full();
  auto word = load_and_detect_with_engine(pool, Settings{}, "", "a.docx", contract_docx(wrapped));
  ASSERT_TRUE(word.ok()) << word.error().full();
  // The Word text starts with the same characters, so the same offsets apply to it.
  ASSERT_TRUE(word->doc.text.starts_with(wrapped));
  auto crosses_the_break = [&](const std::vector<Span>& spans) {
    for (const Span& s : spans) {
      if (s.start < 7 && s.end > 8) return true;
    }
    return false;
  };
  // A mobile number broken at a line end is one identifier in any file; the
  // joins of wrapped prose are made for plain text only.
  EXPECT_TRUE(crosses_the_break(text->spans));
  EXPECT_TRUE(crosses_the_break(word->spans));
  // Here the line break is at index 8; no span may run from before 8 to past 9, since the number
  // and the next line must not be joined.
  const std::string prose = "代码实现 120\n日期格式";
  auto prose_text = load_and_detect_with_engine(pool, Settings{}, "", "b.txt", prose);
  ASSERT_TRUE(prose_text.ok()) << prose_text.error().full();
  for (const Span& s : prose_text->spans) EXPECT_FALSE(s.start < 8 && s.end > 9);
}

// The upload's bytes may be given up once the document is read: detection
// works on the loaded text alone, and the hook runs for a failed load too.
TEST(LoadAndDetect, BytesMayGoOnceLoaded) {
  std::vector<Engine> engines;
  engines.push_back(new_engine());
  EnginePool pool(std::move(engines));
  for (const std::string name : {"a.txt", "a.docx"}) {
    std::string bytes =
        name == "a.txt" ? std::string("电话13812345678") : contract_docx("电话13812345678");
    int calls = 0;
    // The hook wipes and frees the upload's bytes; it must run exactly once, and detection must
    // still find the phone number from the loaded text alone.
    auto loaded = load_and_detect_with_engine(pool, Settings{}, "", name, bytes, [&] {
      ++calls;
      std::fill(bytes.begin(), bytes.end(), 'x');
      std::string().swap(bytes);
    });
    ASSERT_TRUE(loaded.ok()) << loaded.error().full();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(loaded->spans.size(), 1u) << name;
    EXPECT_EQ(loaded->spans[0].kind, Kind::Phone);
  }
  int calls = 0;
  // The hook runs even when loading fails, so the bytes are given up on every path.
  auto damaged =
      load_and_detect_with_engine(pool, Settings{}, "", "a.docx", "PK", [&] { ++calls; });
  EXPECT_FALSE(damaged.ok());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ostrel

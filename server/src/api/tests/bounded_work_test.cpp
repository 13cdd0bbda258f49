// Every request's work is bounded and follows its client: cross-site
// requests refused, broken custom rules refused, page and size limits,
// work stopped when its client hangs up or its time is up, and multi-page
// images read whole.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <string>
#include <thread>
#include <vector>

#include "boot/model_loader.h"
#include "boot/tests/test_server.h"
#include "core/job_control.h"
#include "formats/generated_packages.h"
#include "helpers/pdf_helpers.h"
#include "image/decode_image.h"
#include "image/tests/tiff_writer.h"
#include "jobs/engine_pool.h"
#include "jobs/pool_task.h"
#include "mcp/result_links.h"
#include "pdf/pdf_text.h"
#include "pdf/tests/pdf_builder.h"
#include "pdf/tests/type3_fixtures.h"
#include "pdf_builtin/qpdf_input.h"
#include "pool/blocking_pool.h"

namespace ostrel {
namespace {

using json = nlohmann::json;
using testing::HttpReply;
using testing::TestServer;

std::string form_body(const std::string& filename, const std::string& data,
                      const std::vector<std::pair<std::string, std::string>>& options = {}) {
  std::string body = "--FORMB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                     filename + "\"\r\n\r\n" + data + "\r\n";
  for (const auto& [name, value] : options) {
    body +=
        "--FORMB\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  }
  return body + "--FORMB--\r\n";
}

const std::pair<std::string, std::string> kFormType = {"Content-Type",
                                                       "multipart/form-data; boundary=FORMB"};

HttpReply post_file(TestServer& server, const std::string& path, const std::string& filename,
                    const std::string& data,
                    const std::vector<std::pair<std::string, std::string>>& options = {}) {
  return server.request("POST", path, {kFormType}, form_body(filename, data, options));
}

std::string error_of(const HttpReply& r) {
  json j = json::parse(r.body, nullptr, false);
  return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : r.body;
}

std::string text_pdf(std::size_t pages, std::size_t lines = 1) {
  testing::PdfBuilder pdf;
  const int font = pdf.helvetica();
  for (std::size_t i = 0; i < pages; ++i) {
    std::string content;
    for (std::size_t line = 0; line < lines; ++line) {
      content += "BT /F1 12 Tf 72 " + std::to_string(700 - 16 * line) + " Td (Page " +
                 std::to_string(i + 1) +
                 ": call Zhang San at 13812345678, mail zhangsan@example.com) Tj ET ";
    }
    pdf.page(content, font);
  }
  return pdf.bytes();
}

const char* const kMaskBody = R"({"text":"张三的手机是13812345678"})";

TEST(CrossSite, TheApiAndMcpRefuseWhatAnotherSitesPageSends) {
  TestServer server;
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {{}, 200},  // programs send no Origin
      {{{"Origin", "http://localhost"}}, 200},
      {{{"Sec-Fetch-Site", "same-origin"}}, 200},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Sec-Fetch-Site", "cross-site"}}, 403},
      {{{"Sec-Fetch-Site", "same-site"}, {"Origin", "http://localhost"}}, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.headers));
    EXPECT_EQ(server.post_json("/api/v1/mask", kMaskBody, c.headers).status, c.status);
    auto file_headers = c.headers;
    file_headers.push_back(kFormType);
    HttpReply file =
        server.request("POST", "/api/v1/redact-file", file_headers, form_body("a.docx", "x"));
    EXPECT_EQ(file.status, c.status == 200 ? 400 : 403);  // a broken docx is a 400
    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
    auto mcp_headers = c.headers;
    mcp_headers.emplace_back("Accept", "application/json, text/event-stream");
    EXPECT_EQ(server.post_json("/mcp", call, mcp_headers).status, c.status);
  }
  HttpReply refused =
      server.post_json("/api/v1/mask", kMaskBody, {{"Origin", "http://evil.example"}});
  EXPECT_EQ(error_of(refused), "不接受来自其他网站的请求");
}

TEST(CustomRules, ABrokenRuleRefusesAFileRequestToo) {
  TestServer server;
  const std::string rules = R"([{"name":"工号","pattern":"[0-9","kind":"Custom"}])";
  HttpReply r = post_file(server, "/api/v1/mask-file", "a.txt", "张三", {{"rules", rules}});
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(error_of(r).rfind("自定义规则「工号」不能用：写法有误：", 0) == 0) << error_of(r);
}

TEST(PageLimit, APdfOverTheSettingIsRefusedNamingTheLimit) {
  Config config;
  config.max_pages = 3;
  TestServer server(config);
  for (const char* path : {"/api/v1/mask-file", "/api/v1/redact-file"}) {
    HttpReply r = post_file(server, path, "合同.pdf", text_pdf(5));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r), too_many_pages_error(5, 3).plain()) << path;
  }
  EXPECT_EQ(post_file(server, "/api/v1/mask-file", "合同.pdf", text_pdf(3)).status, 200);
}

TEST(TooLarge, APictureTooLargeIsNotCalledDamaged) {
  TestServer server;
  auto be = [](uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return out;
  };
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + "IHDR" + be(20000) +
                          be(20000) + std::string("\x08\x02\0\0\0", 5) + std::string(64, '\0');
  HttpReply r = post_file(server, "/api/v1/mask-file", "扫描.png", png);
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(error_of(r).rfind("图片太大（20000×20000 像素）", 0) == 0) << error_of(r);
}

// A package whose one part inflates far beyond its size is charged by that
// size as soon as it is known: under a small cap it is refused before a
// byte is inflated; under a larger one it runs.
TEST(Admission, APackageIsChargedByWhatItInflatesTo) {
  auto docx = build_docx({Paragraph{std::string(std::size_t{6} << 20, 'a')}});
  ASSERT_TRUE(docx.ok());
  ASSERT_LT(docx->size(), std::size_t{1} << 20);
  TestServer server;
  server.state()->blocking->set_admission_cap(std::size_t{4} << 20);
  HttpReply refused = post_file(server, "/api/v1/mask-file", "大.docx", *docx);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(error_of(refused),
            growth_refusal_text(Admission::Growth::TooLarge, std::size_t{4} << 20));
  // The charge goes back as the task ends, which may be just after its
  // reply has gone out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.state()->blocking->admission().in_flight() != 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(server.state()->blocking->admission().in_flight(), 0u);
  server.state()->blocking->set_admission_cap(std::size_t{512} << 20);
  EXPECT_EQ(post_file(server, "/api/v1/mask-file", "大.docx", *docx).status, 200);
}

// A request whose claim alone passes the cap is let in only to be refused
// before its work holds anything: text by mask request and by file, and a
// file of any kind.
TEST(Admission, ARequestLargerThanTheCapIsRefusedNotRunAlone) {
  TestServer server;
  const std::size_t cap = std::size_t{1} << 20;
  server.state()->blocking->set_admission_cap(cap);
  std::string text;
  while (text.size() < 300'000) text += "张三的手机是13812345678，邮箱 zhangsan@example.com。\n";
  const std::string refusal = growth_refusal_text(Admission::Growth::TooLarge, cap);
  HttpReply masked = server.request("POST", "/api/v1/mask", {{"Content-Type", "application/json"}},
                                    json{{"text", text}}.dump());
  EXPECT_NE(masked.status, 200);
  EXPECT_EQ(error_of(masked), refusal);
  HttpReply file = post_file(server, "/api/v1/mask-file", "长文.txt", text);
  EXPECT_NE(file.status, 200);
  EXPECT_EQ(error_of(file), refusal);
  HttpReply pdf = post_file(server, "/api/v1/mask-file", "大.pdf", text_pdf(2) + text);
  EXPECT_NE(pdf.status, 200);
  EXPECT_EQ(error_of(pdf), refusal);
  // Within the cap the same text is masked.
  server.state()->blocking->set_admission_cap(std::size_t{64} << 20);
  EXPECT_EQ(post_file(server, "/api/v1/mask-file", "长文.txt", text).status, 200);
}

// With one engine, a black-out whose client hung up gives its engine back
// at its next page: the next small request is answered at once, not after
// the rest of the pages.
TEST(FollowsItsClient, AHungUpBlackOutFreesItsEngine) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  Config config;
  config.workers = 1;
  TestServer server(config);
  const std::string pdf = text_pdf(1500);
  {
    testing::Connection c(server.port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send_all(testing::build_request("POST", "/api/v1/redact-file", {kFormType},
                                                  form_body("长.pdf", pdf))));
    // Long enough for the export to be under way, past the reading and
    // detection of the text that come before the pages.
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  const auto started = std::chrono::steady_clock::now();
  HttpReply r = server.post_json("/api/v1/mask", kMaskBody);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.status, 200) << r.body;
  // The black-out of all the pages runs far longer; a page takes
  // milliseconds, and a machine busy with other tests may add seconds.
  EXPECT_LT(took, std::chrono::seconds(10));
}

// Small texts never wait behind long work: with two engines, a black-out
// holds the share of long work, a long text waits for it, and a small mask
// takes the engine kept free.
TEST(EngineReserve, ASmallMaskIsAnsweredWhileLongWorkWaits) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  Config config;
  config.workers = 2;
  TestServer server(config);
  std::optional<testing::Connection> blackout(std::in_place, server.port());
  ASSERT_TRUE(blackout->connected());
  // Enough text that its detection, which holds the share, outlasts the
  // steps below on a busy machine; the hang-up at the end cuts it short.
  ASSERT_TRUE(blackout->send_all(testing::build_request("POST", "/api/v1/redact-file", {kFormType},
                                                        form_body("长.pdf", text_pdf(1500, 8)))));
  // The black-out holds the long-work share before the long text comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server.state()->engines->long_leases() < 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(server.state()->engines->long_leases(), 1u) << "the black-out did not start";
  std::string long_text;
  while (long_text.size() <= kLongTextBytes) long_text += "张三的手机是13812345678。";
  testing::Connection long_detect(server.port());
  ASSERT_TRUE(long_detect.connected());
  ASSERT_TRUE(long_detect.send_all(testing::build_request("POST", "/api/v1/detect",
                                                          {{"Content-Type", "application/json"}},
                                                          R"({"text":")" + long_text + R"("})")));
  while (server.state()->engines->waiting() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server.state()->engines->waiting(), 1u) << "the long text did not wait";
  HttpReply mask = server.post_json("/api/v1/mask", kMaskBody);
  EXPECT_EQ(mask.status, 200) << mask.body;
  // The long text still waits for the black-out...
  EXPECT_EQ(server.state()->engines->waiting(), 1u);
  // ...which, hung up, gives the share back to it.
  blackout.reset();
  HttpReply detected = long_detect.read_reply(std::chrono::seconds(30));
  EXPECT_EQ(detected.status, 200) << detected.body.substr(0, 200);
}

TEST(FollowsItsClient, AJobOutOfTimeEndsWithAClearError) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  Config config;
  config.job_timeout_seconds = 1;
  TestServer server(config);
  const auto started = std::chrono::steady_clock::now();
  HttpReply r = post_file(server, "/api/v1/redact-file", "长.pdf", text_pdf(1500));
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(error_of(r).rfind("处理超时：一项工作最多运行 1 秒", 0) == 0) << error_of(r);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// Whether `done` comes to hold within `limit`.
bool eventually(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(Type3Glyphs, AFanOutIsRefusedNamingTheLimitAndSixLevelsAreBlackedOut) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  TestServer server;
  for (const char* route : {"/api/v1/redact-file", "/api/v1/mask-file"}) {
    SCOPED_TRACE(route);
    HttpReply refused = post_file(server, route, "字形.pdf", testing::type3_fan_out_pdf(20));
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(error_of(refused).rfind(
                    "第 1 页的 Type 3 字形层层嵌套地显示其他字形，展开后要绘制超过 1000000 "
                    "个字形，超过了单页的上限",
                    0) == 0)
        << error_of(refused);
  }
  HttpReply six = post_file(server, "/api/v1/redact-file", "字形.pdf",
                            testing::type3_fan_out_pdf(6, 10, "direct", 48));
  ASSERT_EQ(six.status, 200) << error_of(six);
  EXPECT_FALSE(json::parse(six.body).at("data").get<std::string>().empty());
}

// A page that renders for minutes: its black-out ends at the job's time
// limit, the helper rendering it is ended, and another client's black-out
// is done meanwhile. (Its client hanging up, and the server's shutdown, are
// tried on the executable: boot/tests/render_shutdown_test.cpp.)
TEST(FollowsItsClient, ARenderStopsAtTheTimeLimitWhileOthersAreDone) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  Config config;
  config.workers = 3;
  // Room for the other client's black-out in a sanitizer build on a busy
  // machine; the stuck one still ends at the limit.
  config.job_timeout_seconds = 10;
  TestServer server(config);
  testing::Connection held(server.port());
  ASSERT_TRUE(held.send_all(testing::build_request(
      "POST", "/api/v1/redact-file", {kFormType}, form_body("慢.pdf", testing::slow_type3_pdf()))));
  ASSERT_TRUE(eventually([] { return pdf_helpers_busy() == 1; })) << "no page rendering";
  HttpReply other = post_file(server, "/api/v1/redact-file", "合同.pdf", text_pdf(3));
  EXPECT_EQ(other.status, 200) << error_of(other);
  HttpReply stopped = held.read_reply(std::chrono::seconds(60));
  EXPECT_EQ(stopped.status, 400);
  EXPECT_TRUE(error_of(stopped).rfind("处理超时：一项工作最多运行 10 秒", 0) == 0)
      << error_of(stopped);
  EXPECT_EQ(pdf_helpers_busy(), 0u);
}

// The threads of a black-out start its helpers and end with it; the helpers
// stay for the next file, and their pages are rendered whole.
TEST(RenderHelpers, HelpersOutliveTheThreadsThatStartedThem) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  TestServer server;
  for (int round = 0; round < 2; ++round) {
    HttpReply r = post_file(server, "/api/v1/redact-file", "合同.pdf", text_pdf(8));
    ASSERT_EQ(r.status, 200) << error_of(r);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(pdf_helper_count(), 0u);
  }
}

TEST(ResultLinks, PagesOfRestoredOriginalsAreNeitherCachedNorReferred) {
  TestServer server;
  auto stored =
      store_result_link(*server.state(), "owner", "合同.txt", "张三", std::string_view("合同"));
  ASSERT_TRUE(stored.ok()) << stored.error().full();
  const std::string id = *stored;
  for (const std::string& path : {"/r/" + id, "/r/" + id + "/download"}) {
    HttpReply r = server.request("GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.header("Cache-Control").value_or(""), "no-store") << path;
    EXPECT_EQ(r.header("Referrer-Policy").value_or(""), "no-referrer") << path;
  }
}

TEST(SessionCookie, SecureWhenAProxySaysTheRequestCameOverHttps) {
  TestServer server;
  auto cookie = [&](std::vector<std::pair<std::string, std::string>> headers) {
    return server.request("GET", "/login", headers).header("Set-Cookie").value_or("");
  };
  EXPECT_EQ(cookie({}).find("Secure"), std::string::npos);
  EXPECT_EQ(cookie({{"X-Forwarded-Proto", "http"}}).find("Secure"), std::string::npos);
  EXPECT_NE(cookie({{"X-Forwarded-Proto", "https"}}).find("; Secure"), std::string::npos);
  EXPECT_NE(cookie({{"X-Forwarded-Proto", "HTTPS, http"}}).find("; Secure"), std::string::npos);
}

// A scan kept as a multi-page TIFF: every page is recognised, in order, and
// the black-out gives them all back as one PDF. With the real OCR models.
TEST(MultiPageImage, EveryPageOfATiffIsMaskedAndBlackedOut) {
  Config config;
  config.models = OSTREL_MODELS_DIR;
  config.workers = 1;
  LoadedEngines loaded = load_engines(config);
  auto read = [](const char* name) {
    std::ifstream in(std::string(OSTREL_TINY_MODELS) + "/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = decode_image(bytes);
    EXPECT_TRUE(image.ok());
    return std::make_pair(bytes, image.ok() ? *image : RgbImage{});
  };
  const auto [line_png, line] = read("line.png");
  const auto [paragraphs_png, paragraphs] = read("two_paragraphs.png");
  TestServer server(config, std::move(loaded.engines), loaded.ner_warning);
  auto count_of = [&](const std::string& name, const std::string& bytes) -> int {
    HttpReply r = post_file(server, "/api/v1/mask-file", name, bytes);
    EXPECT_EQ(r.status, 200) << name << ": " << r.body;
    json reply = json::parse(r.body, nullptr, false);
    return reply.is_object() ? reply["count"].get<int>() : -1;
  };
  const int on_line = count_of("line.png", line_png);
  const int on_paragraphs = count_of("two_paragraphs.png", paragraphs_png);
  ASSERT_GT(on_line, 0);
  ASSERT_GT(on_paragraphs, 0);

  const std::string tiff = testing::multipage_tiff({line, paragraphs, line});
  EXPECT_EQ(count_of("扫描.tif", tiff), on_line + on_paragraphs + on_line);

  // Text only from the second page on is still found.
  RgbImage blank{300, 100, std::vector<uint8_t>(300 * 100 * 3, 255)};
  EXPECT_EQ(count_of("扫描.tif", testing::multipage_tiff({blank, paragraphs, line})),
            on_paragraphs + on_line);

  HttpReply redacted = post_file(server, "/api/v1/redact-file", "扫描.tif", tiff);
  ASSERT_EQ(redacted.status, 200) << redacted.body;
  json reply = json::parse(redacted.body);
  EXPECT_EQ(reply["filename"], "扫描（涂黑）.pdf");
  EXPECT_EQ(reply["count"], on_line + on_paragraphs + on_line);
  const std::string out = testing::from_base64(reply["data"]);
  auto pdf = load_qpdf(out);
  EXPECT_EQ(QPDFPageDocumentHelper(*pdf).getAllPages().size(), 3u);
}

}  // namespace
}  // namespace ostrel

/*
 * Tests the result links that hold masked or restored output. Each is stored under an id by
 * store_result_link, shown as a page at /r/<id> or as raw bytes at /r/<id>/download, and ended by
 * sweep_sessions_once four hours after it was stored. The helpers reach into AppState directly:
 * backdate ages a link through its entry in the session table, and table_size counts every entry
 * in that table. The tests cover lifetime, id matching, HTML escaping, download naming, byte caps
 * per owner and in total, and reading those caps from the environment.
 */
#include <gtest/gtest.h>

#include <map>

#include "files/output_files.h"
#include "mcp/tests/mcp_test_support.h"

namespace ostrel {
namespace {

using testing::HttpReply;
using testing::TestServer;

// Links sit in the shared session table under "r" followed by the id, so ageing one means moving
// that entry's last_activity under its own lock. ASSERT_TRUE here returns only from this helper,
// not from the test.
void backdate(AppState& state, const std::string& id, std::chrono::seconds age) {
  SessionPtr session = find_session(state, "r" + id);
  ASSERT_TRUE(session);
  std::lock_guard lock(session->mutex);
  session->state.last_activity = std::chrono::steady_clock::now() - age;
}

// Counts every entry, links and MCP sessions alike, under the table's lock.
std::size_t table_size(AppState& state) {
  std::lock_guard lock(state.sessions_mutex);
  return state.sessions.size();
}

TEST(ResultLinksTest, OpeningNeverExtendsALinksLife) {
  TestServer server;
  AppState& state = *server.state();
  std::string id = *store_result_link(state, "owner", "x.txt", "内容", std::string_view("标题"));
  // One minute short of four hours. The ten opens below must not reset this age, so the sweep that
  // follows still finds the link younger than its limit.
  backdate(state, id, std::chrono::hours(4) - std::chrono::minutes(1));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(server.request("GET", "/r/" + id).status, 200);
    EXPECT_EQ(server.request("GET", "/r/" + id + "/download").status, 200);
  }
  sweep_sessions_once(state);
  EXPECT_EQ(server.request("GET", "/r/" + id + "/download").body, "内容");

  // At exactly four hours the sweep ends the link. Both paths then answer 404: the page as HTML
  // and the download as plain text.
  backdate(state, id, std::chrono::hours(4));
  sweep_sessions_once(state);
  HttpReply page = server.request("GET", "/r/" + id);
  EXPECT_EQ(page.status, 404);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.body, "<p>链接已过期或不存在。</p>");
  HttpReply file = server.request("GET", "/r/" + id + "/download");
  EXPECT_EQ(file.status, 404);
  EXPECT_EQ(file.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(file.body, "链接已过期或不存在");
}

TEST(ResultLinksTest, MalformedAndForeignIdsFindNothingAndCreateNothing) {
  TestServer server;
  AppState& state = *server.state();
  std::string id = *store_result_link(state, "owner", "x.txt", "内容", std::nullopt);
  std::string upper = id;
  // Upper case must find nothing, because ids are matched exactly.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An MCP session of 32 digits exists under its own id.
  const std::string mcp_id = "0123456789abcdef0123456789abcdef";
  // Creates a real MCP session entry. Its bare id lives in the same table but must never be served
  // as a link.
  session_for(state, mcp_id);
  const std::size_t before = table_size(state);
  // One character short, one too many, the first character swapped for g or for r, upper case, and
  // an MCP session's id. None may find a link, and table_size below shows that none of them added
  // an entry.
  for (const std::string& bad : {id.substr(1), id + "0", "g" + id.substr(1), upper, mcp_id,
                                 std::string("r") + id.substr(1)}) {
    EXPECT_EQ(server.request("GET", "/r/" + bad).status, 404) << bad;
    EXPECT_EQ(server.request("GET", "/r/" + bad + "/download").status, 404) << bad;
  }
  EXPECT_EQ(table_size(state), before);
  EXPECT_EQ(server.request("GET", "/r/" + id).status, 200);
  // Paths that are not one of the two shapes are not links; another
  // method on a link is refused.
  EXPECT_EQ(server.request("GET", "/r/" + id + "/download/x").status, 404);
  EXPECT_EQ(server.request("GET", "/r/").status, 404);
  // Only GET is allowed on a link. A POST gets 405 with an Allow header naming GET.
  HttpReply post = server.request("POST", "/r/" + id, {}, "x");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.header("Allow"), "GET");
}

TEST(ResultLinksTest, PageEscapesTextAndTitle) {
  TestServer server;
  AppState& state = *server.state();
  std::string id =
      *store_result_link(state, "owner", "a<b.txt", "<b>&x</b>\n\xff行", std::string_view("a<b"));
  HttpReply page = server.request("GET", "/r/" + id);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  const std::string& html = page.body;
  // The restored text is the original: no browser may offer to translate it.
  EXPECT_TRUE(
      html.starts_with("<!doctype html>\n<html lang=\"zh-CN\" translate=\"no\" "
                       "class=\"notranslate\">\n<head>\n<meta charset=\"utf-8\">"))
      << html.substr(0, 120);
  EXPECT_NE(html.find("<title>a&lt;b</title>"), std::string::npos);
  EXPECT_NE(
      html.find("<h1>a&lt;b</h1><p "
                "class=\"note\">Veskor：这是还原后的内容，只在本单位服务器上，没有交给 AI。</p>"
                "<pre>&lt;b&gt;&amp;x&lt;/b&gt;\n\xEF\xBF\xBD行</pre>"
                "<a class=\"btn\" href=\"/r/" +
                id + "/download\">下载</a></main>"),
      std::string::npos)
      << html;
  // No raw tag from the stored text or title may survive into the page.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST(ResultLinksTest, DownloadNamesTheFilePercentEncoded) {
  TestServer server;
  AppState& state = *server.state();
  std::string id = *store_result_link(state, "owner", "合同摘要.txt", "张三已确认",
                                      std::string_view("合同摘要"));
  HttpReply file = server.request("GET", "/r/" + id + "/download");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(file.header("Content-Disposition"),
            "attachment; filename*=UTF-8''%E5%90%88%E5%90%8C%E6%91%98%E8%A6%81.txt");
  EXPECT_EQ(file.body, "张三已确认");

  // Letters, digits, '-', '_' and '.' pass through unchanged, while space, '~', '/' and '%' are
  // all percent-encoded.
  EXPECT_EQ(percent_encode_filename("a b-c_d.TXT~/%"), "a%20b-c_d.TXT%7E%2F%25");
}

// What links hold counts per MCP session and in all; the oldest results
// make room and their links answer as expired.
TEST(ResultLinksTest, HeldResultsStayWithinTheCapsOldestDroppedFirst) {
  // Small caps, 100 bytes per owner and 250 in all, so a few short results reach them.
  Config config;
  config.result_bytes_per_session = 100;
  config.result_bytes_total = 250;
  TestServer server(config);
  AppState& state = *server.state();
  auto store = [&](const char* owner, std::size_t bytes) {
    auto id = store_result_link(state, owner, "x.txt", std::string(bytes, 'x'), std::nullopt);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : std::string();
  };
  auto alive = [&](const std::string& id) {
    return server.request("GET", "/r/" + id + "/download").status == 200;
  };
  // Owner a now holds 80 bytes and b holds 60, which is 140 in all.
  std::string a1 = store("a", 40), a2 = store("a", 40), b1 = store("b", 60);
  EXPECT_TRUE(alive(a1) && alive(a2) && alive(b1));
  // a: 80 held, 40 more would pass 100: its oldest goes, b's stays.
  std::string a3 = store("a", 40);
  EXPECT_FALSE(alive(a1));
  EXPECT_TRUE(alive(a2) && alive(a3) && alive(b1));
  HttpReply gone = server.request("GET", "/r/" + a1);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "<p>链接已过期或不存在。</p>");
  // c1 brings all to 230 and c2 to 240; d1's 80 more would pass 250: the
  // oldest of all (a2, then b1) make room.
  std::string c1 = store("c", 90);
  EXPECT_TRUE(alive(c1));
  std::string c2 = store("c", 10), d1 = store("d", 80);
  EXPECT_FALSE(alive(a2));
  EXPECT_FALSE(alive(b1));
  EXPECT_TRUE(alive(a3) && alive(c1) && alive(c2) && alive(d1));
  EXPECT_LE(state.result_links.total_bytes, 250u);
  // a3, c1, c2 and d1 remain: 40 + 90 + 10 + 80 = 220. Dropping a2 alone would still have left
  // 280.
  EXPECT_EQ(state.result_links.total_bytes, 40u + 90u + 10u + 80u);

  // A result larger than a cap is not kept, and nothing is dropped for it.
  auto big = store_result_link(state, "e", "big.txt", std::string(101, 'x'), std::nullopt);
  // 101 bytes is over the per-owner cap of 100, and the error says no link was made.
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().plain().find("没有生成链接"), std::string::npos);
  EXPECT_TRUE(alive(a3) && alive(c1) && alive(c2) && alive(d1));

  // Links the sweep ended no longer count.
  for (const std::string& id : {a3, c1, c2, d1}) backdate(state, id, std::chrono::hours(5));
  // All four links, aged five hours, end in this sweep. The total therefore falls to zero, and e's
  // 100 bytes are the whole of it.
  sweep_sessions_once(state, std::chrono::steady_clock::now());
  std::string e1 = store("e", 100);
  EXPECT_TRUE(alive(e1));
  EXPECT_EQ(state.result_links.total_bytes, 100u);
}

TEST(ResultLinksTest, CapsComeFromTheEnvironment) {
  // Builds an EnvReader from a map; any name not in the map reads as unset.
  auto env = [](std::map<std::string, std::string> values) -> EnvReader {
    return [values](const char* name) -> std::optional<std::string> {
      auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  };
  // With nothing set, the defaults apply: 64 << 20 bytes per session and 1 << 30 bytes in all.
  Config usual = load_config(env({}));
  EXPECT_EQ(usual.result_bytes_per_session, 64u << 20);
  EXPECT_EQ(usual.result_bytes_total, 1u << 30);
  Config set = load_config(
      env({{"OSTREL_RESULT_BYTES_PER_SESSION", "1000"}, {"OSTREL_RESULT_BYTES_TOTAL", "+5000"}}));
  EXPECT_EQ(set.result_bytes_per_session, 1000u);
  EXPECT_EQ(set.result_bytes_total, 5000u);
  Config unreadable = load_config(
      env({{"OSTREL_RESULT_BYTES_PER_SESSION", "64MB"}, {"OSTREL_RESULT_BYTES_TOTAL", "0"}}));
  EXPECT_EQ(unreadable.result_bytes_per_session, 64u << 20);
  EXPECT_EQ(unreadable.result_bytes_total, 1u << 30);
}

}  // namespace
}  // namespace ostrel

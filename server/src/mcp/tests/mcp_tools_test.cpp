#include <gtest/gtest.h>

#include <set>

#include "document/document.h"
#include "mcp/message.h"
#include "mcp/tests/mcp_test_support.h"

namespace ostrel {
namespace {

using json = nlohmann::json;
using testing::FakeFilesServer;
using testing::HttpReply;
using testing::link_id_in;
using testing::McpClient;
using testing::TestServer;
using testing::tool_text;

std::size_t link_count(AppState& state) {
  std::lock_guard lock(state.sessions_mutex);
  std::size_t n = 0;
  for (const auto& [key, session] : state.sessions) n += key.size() == 33 && key[0] == 'r';
  return n;
}

TEST(McpToolsTest, MaskTextKeepsPlaceholdersAcrossCalls) {
  TestServer server;
  McpClient client(server);
  json first = client.call("mask_text", {{"text", "张三的电话是13812345678"}});
  EXPECT_FALSE(first.contains("isError"));
  EXPECT_EQ(tool_text(first), "（已脱敏 2 处）\n[人名1]的电话是[手机号1]");
  json second = client.call("mask_text", {{"text", "经办人：张三，李四的电话是13900001111"}});
  EXPECT_EQ(tool_text(second), "（已脱敏 3 处）\n经办人：[人名1]，[人名2]的电话是[手机号2]");

  // "judgment" masks partially on its own; MCP output stays numbered.
  json judgment =
      client.call("mask_text", {{"text", "张三的电话是13812345678"}, {"scheme", "judgment"}});
  EXPECT_EQ(tool_text(judgment).substr(tool_text(judgment).find('\n') + 1),
            "[人名1]的电话是[手机号1]");

  json nothing = client.call("mask_text", {{"text", "今天天气很好"}, {"scheme", 5}});
  EXPECT_EQ(tool_text(nothing), "（已脱敏 0 处）\n今天天气很好");
}

// What one call masked is masked in the next wherever it stands readable,
// though nothing in the new text would have found it.
TEST(McpToolsTest, AValueMaskedOnceStaysMaskedInLaterCalls) {
  TestServer server;
  McpClient client(server);
  EXPECT_EQ(tool_text(client.call("mask_text", {{"text", "收款人：安磊"}})),
            "（已脱敏 1 处）\n收款人：[人名1]");
  EXPECT_EQ(tool_text(client.call("mask_text", {{"text", "已向安磊汇出，备注安磊\t2024"}})),
            "（已脱敏 2 处）\n已向[人名1]汇出，备注[人名1]\t2024");
  EXPECT_EQ(tool_text(client.call("mask_text", {{"text", "安磊磊落"}})),
            "（已脱敏 1 处）\n[人名1]磊落");
  EXPECT_EQ(tool_text(client.call("mask_text", {{"text", "安然无恙"}})),
            "（已脱敏 0 处）\n安然无恙");
}

TEST(McpToolsTest, FailuresAreToolResultsInArgumentOrder) {
  TestServer server;
  McpClient client(server);
  struct Case {
    const char* tool;
    json arguments;
    const char* text;
  } cases[] = {
      {"mask_text", json::object(), "缺少 text"},
      {"mask_text", {{"text", 5}}, "缺少 text"},
      {"mask_text", json::array({"x"}), "缺少 text"},
      {"mask_text", {{"text", "x"}, {"scheme", "General"}}, "没有这个方案：General"},
      {"restore_text", {{"title", "t"}}, "缺少 text"},
      {"mask_file", json::object(), "缺少 filename"},
      {"mask_file", {{"filename", "a.txt"}}, "缺少 content_base64"},
      {"mask_file",
       {{"filename", "a.txt"}, {"content_base64", "YW\nJj-"}, {"scheme", "x"}},
       "content_base64 不是有效的 base64：第 6 个字节不是 base64 字符（只能有 A-Z a-z 0-9 + / = "
       "和空白）"},
      {"mask_file",
       {{"filename", "a.txt"}, {"content_base64", "YW\nJj"}, {"scheme", "x"}},
       "没有这个方案：x"},
      {"mask_file",
       {{"filename", "a.txt"}, {"content_base64", "YWJj"}, {"scheme", "x"}},
       "没有这个方案：x"},
      {"Mask_text", {{"text", "x"}}, "没有这个工具：Mask_text"},
  };
  for (const auto& c : cases) {
    json result = client.call(c.tool, c.arguments);
    EXPECT_EQ(result["isError"], true) << c.text;
    EXPECT_EQ(tool_text(result), c.text);
  }
  // No params at all: the empty tool name; the session exists all the same.
  HttpReply bare = client.post(R"({"id":9,"method":"tools/call"})");
  EXPECT_EQ(
      bare.body,
      R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"没有这个工具：","type":"text"}],"isError":true}})");
  EXPECT_TRUE(server.state()->mcp_sessions.contains(*client.session_id));
}

// A tool call needs the session initialize opened; without one nothing runs
// and nothing is opened.
TEST(McpToolsTest, AToolCallWithoutASessionIs400) {
  TestServer server;
  HttpReply r = server.post_json(
      "/mcp",
      R"({"id":1,"method":"tools/call","params":{"name":"mask_text","arguments":{"text":"张三"}}})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(
      r.body,
      R"({"error":{"code":-32000,"message":"缺少 mcp-session-id：请先用 initialize 开始会话"},"id":1,"jsonrpc":"2.0"})");
  EXPECT_FALSE(r.header("mcp-session-id"));
  EXPECT_EQ(server.state()->mcp_sessions.size(), 0u);
}

TEST(McpToolsTest, MaskFileKeepsTheMaskedCopyBehindALink) {
  FakeFilesServer server;
  McpClient client(server);
  // Base64 of "张三的电话是13812345678\n", wrapped as the base64 command
  // wraps it, with line breaks at both ends.
  json result = client.call(
      "mask_file", {{"filename", "a.txt"},
                    {"content_base64", "\n5byg5LiJ55qE55S1\n6K+d5pivMTM4MTIzNDU2NzgK\r\n"}});
  ASSERT_FALSE(result.contains("isError")) << result.dump();
  std::string text = tool_text(result);
  std::string id = link_id_in(text);
  EXPECT_EQ(text, "已脱敏 2 处。脱敏后的文件可以在这里下载：http://localhost/r/" + id +
                      "/download\n\n脱敏后的全文：\n[人名1]的电话是[手机号1]\n");

  HttpReply file = server.request("GET", "/r/" + id + "/download");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "[人名1]的电话是[手机号1]\n");
  EXPECT_EQ(file.header("Content-Disposition"),
            "attachment; filename*=UTF-8''a%EF%BC%88%E8%84%B1%E6%95%8F%EF%BC%89.txt");
  HttpReply page = server.request("GET", "/r/" + id);
  EXPECT_NE(page.body.find("<h1>a（脱敏）.txt</h1>"), std::string::npos);
  EXPECT_NE(page.body.find("<p>文件：a（脱敏）.txt</p>"), std::string::npos);
  EXPECT_EQ(page.body.find("<pre>"), std::string::npos);

  // The same session numbers on; a restore undoes file and text alike.
  json masked = client.call("mask_text", {{"text", "张三"}});
  json restored = client.call("restore_text", {{"text", "[人名1]，[手机号1]"}});
  HttpReply back = server.request("GET", "/r/" + link_id_in(tool_text(restored)) + "/download");
  EXPECT_EQ(back.body, "张三，13812345678");

  // A failed load, a bad type or bad Base64 leaves no link behind.
  const std::size_t links = link_count(*server.state());
  for (const char* name : {"broken.txt", "a.xyz"}) {
    json failed = client.call("mask_file", {{"filename", name}, {"content_base64", "YWJj"}});
    EXPECT_EQ(failed["isError"], true);
  }
  EXPECT_EQ(
      tool_text(client.call("mask_file", {{"filename", "broken.txt"}, {"content_base64", "YWJj"}})),
      "文件坏了：读不出文字");
  EXPECT_EQ(link_count(*server.state()), links);
}

// Through the server's own file jobs: a text file is loaded, masked with the
// session's mapping and offered as a link; a file of no known type is a
// tool error and leaves no link.
TEST(McpToolsTest, MaskFileRunsTheServersFileJobs) {
  TestServer server;
  McpClient client(server);
  json bad = client.call("mask_file", {{"filename", "a.xyz"}, {"content_base64", "YWJj"}});
  EXPECT_EQ(bad["isError"], true);
  EXPECT_EQ(tool_text(bad), "不支持的文件类型：.xyz");
  EXPECT_EQ(link_count(*server.state()), 0u);
  // A GBK text file: the loader's Chinese message, not the system's text
  // of the byte it stopped at.
  json gbk = client.call("mask_file", {{"filename", "a.txt"}, {"content_base64", "1cXI/Q=="}});
  EXPECT_EQ(gbk["isError"], true);
  EXPECT_EQ(tool_text(gbk), "文件不是 UTF-8 文本");

  // "张三的电话是13812345678"
  json r = client.call(
      "mask_file",
      {{"filename", "a.txt"}, {"content_base64", "5byg5LiJ55qE55S16K+d5pivMTM4MTIzNDU2Nzg="}});
  ASSERT_NE(r["isError"], true) << r.dump();
  auto link = find_result_link(*server.state(), link_id_in(tool_text(r)));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->name, "a（脱敏）.txt");
  EXPECT_EQ(link->bytes, "[人名1]的电话是[手机号1]");
}

TEST(McpToolsTest, RestoreTextNeverReturnsTheOriginal) {
  TestServer server;
  McpClient client(server);
  client.call("mask_text", {{"text", "张三的电话是13812345678"}});
  json r = client.call("restore_text", {{"text", "[人名1]已确认，电话[手机号1]，[人名9]未知"},
                                        {"title", "合同摘要"}});
  std::string text = tool_text(r);
  std::string id = link_id_in(text);
  EXPECT_EQ(
      text,
      "已生成还原结果。请把这个链接原样发给用户，由用户打开查看（链接 4 小时内有效）："
      "http://localhost/r/" +
          id +
          "\n\n还原了 2 处占位符。以下占位符没有还原，按原样留在结果里（本会话没有发出过它们，"
          "比如来自已经结束的会话，或写法变了，比如加了反斜杠）：[人名9]。请不要猜测它们的原文。");
  auto link = find_result_link(*server.state(), id);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->bytes, "张三已确认，电话13812345678，[人名9]未知");
  EXPECT_EQ(link->name, "合同摘要.txt");
  EXPECT_EQ(link->title, "合同摘要");

  // Without a title: "还原结果"; with an empty one: a file named ".txt".
  auto untitled = find_result_link(
      *server.state(), link_id_in(tool_text(client.call("restore_text", {{"text", "x"}}))));
  ASSERT_TRUE(untitled);
  EXPECT_EQ(untitled->name, "还原结果.txt");
  EXPECT_EQ(untitled->title, "还原结果");
  auto empty = find_result_link(
      *server.state(),
      link_id_in(tool_text(client.call("restore_text", {{"text", "x"}, {"title", ""}}))));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, ".txt");
  EXPECT_EQ(empty->title, "");

  // A session that masked nothing gives the text back unchanged and says
  // which placeholders it could not restore.
  McpClient other(server);
  json plain = other.call("restore_text", {{"text", "[人名1]已确认，［人名２］、\\[人名1\\]"}});
  EXPECT_EQ(find_result_link(*server.state(), link_id_in(tool_text(plain)))->bytes,
            "[人名1]已确认，［人名２］、\\[人名1\\]");
  const std::string said = tool_text(plain);
  EXPECT_TRUE(said.ends_with(
      "还原了 0 处占位符。以下占位符没有还原，按原样留在结果里（本会话没有发出过它们，比如来自已经"
      "结束的会话，或写法变了，比如加了反斜杠）：[人名1]、［人名２］、\\[人名1\\]。"
      "请不要猜测它们的原文。"))
      << said;
}

// mask_file's description names the formats it takes in its own words; it
// must name every kind of the engine's formats table and nothing more.
TEST(McpToolsTest, MaskFileDescriptionNamesTheFormatsTable) {
  TestServer server;
  McpClient client(server);
  const json tools = client.rpc("tools/list", json::object())["result"]["tools"];
  std::string description;
  for (const json& t : tools) {
    if (t["name"] == "mask_file") description = t["description"];
  }
  const auto open = description.find("（");
  const auto close = description.find("）");
  ASSERT_NE(open, std::string::npos) << description;
  ASSERT_NE(close, std::string::npos) << description;
  std::set<std::string> named;
  const std::string list = description.substr(open + 3, close - open - 3);
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t cut = std::min(list.find("、", at), list.size());
    named.insert(list.substr(at, cut - at));
    at = cut + 3;
  }
  // The description's word for a kind: the page's label, but PPT.
  std::set<std::string> table;
  for (FileKind kind : {FileKind::Word, FileKind::Excel, FileKind::PowerPoint, FileKind::Text,
                        FileKind::Pdf, FileKind::Image}) {
    const std::string label(file_format(kind).label);
    table.insert(label == "PowerPoint" ? "PPT" : label);
  }
  EXPECT_EQ(named, table) << description;
}

}  // namespace
}  // namespace ostrel

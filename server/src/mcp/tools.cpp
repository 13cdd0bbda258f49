/*
 * Serves the MCP tools mask_text, mask_file and restore_text. mcp_tool_call looks the name up in
 * kMcpTools, runs the tool against the caller's session, and wraps its ToolOutcome as an MCP text
 * result, marked isError on failure. Both masking tools follow one order: check the arguments,
 * refuse if the session's table is full, detect spans without the session lock, then number and
 * mask under the session's mutex. After that they charge the session's new size once the lock is
 * released, and only then check the numbering result before any output goes out. Masked files and
 * restored texts go to the user as result links under the given base URL, and mcp_tool_list
 * advertises the same three tools with their input schemas.
 */
#include "mcp/tools.h"

#include <mutex>
#include <optional>

#include "files/base64.h"
#include "formats/masking.h"
#include "jobs/request_options.h"
#include "mask/mapping.h"
#include "mcp/message.h"
#include "mcp/result_links.h"
#include "records/json_error.h"
#include "records/reader_text_zh.h"
#include "records/requests.h"

namespace ostrel {

namespace {

using json = nlohmann::json;

// A tool's outcome before it is wrapped: a text, or an error text.
struct ToolOutcome {
  std::string text;
  bool failed = false;
};

ToolOutcome success(std::string text) {
  return {std::move(text), false};
}
ToolOutcome failure(std::string text) {
  return {std::move(text), true};
}

// Builds the JSON Schema entry for one string argument with its description.
json string_property(std::string_view description) {
  return json{{"description", std::string(description)}, {"type", "string"}};
}

// Builds one tools/list entry: name, description, and an object inputSchema whose required list
// names the arguments a client must send.
json tool(std::string_view name, std::string_view description, json properties,
          std::vector<std::string> required) {
  json schema = json::object();
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(required);
  schema["type"] = "object";
  json t = json::object();
  t["description"] = std::string(description);
  t["inputSchema"] = std::move(schema);
  t["name"] = std::string(name);
  return t;
}

std::string megabytes(uint64_t bytes) {
  // Rounds up to whole mebibytes. For example, 1 byte and 1048576 bytes both give "1 MB", while
  // 1048577 bytes gives "2 MB".
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

// A session whose table alone fills what all MCP sessions may hold takes
// nothing more in; restoring still works.
std::optional<ToolOutcome> full_session_refusal(const McpContext& context,
                                                const McpSessionUse& session) {
  McpSessions& sessions = context.state->mcp_sessions;
  // The refusal starts once the charge reaches the cap, equality included. restore_text never
  // calls this, so restoring keeps working on a full session.
  if (sessions.charged(session) < sessions.cap()) return std::nullopt;
  return failure("这个会话的对照表已经占满了服务器留给 MCP 会话的内存（" +
                 megabytes(sessions.cap()) +
                 "），不能再脱敏新内容：请重新 initialize 开始新的会话。还原仍然可以用。");
}

// Counts what the session's table now holds; other sessions may go to
// make room. Called without the session's lock.
void charge_session(const McpContext& context, const McpSessionUse& session, uint64_t bytes) {
  context.state->mcp_sessions.charge(session, bytes);
}

ToolOutcome mask_text(const McpContext& context, McpSessionUse& session, const json& args) {
  // Missing text, non-string text and non-object arguments all end here with the same failure, as
  // the tests show.
  auto text = string_member(args, "text");
  if (!text) return failure("缺少 text");
  // The scheme is checked before fullness, so an unknown scheme is reported even on a full
  // session.
  auto settings = settings_from_scheme_arg(args);
  if (!settings.ok()) return failure(settings.error().plain());
  if (auto full = full_session_refusal(context, session)) return std::move(*full);
  // Detection runs before the session lock is taken, so the engine's work does not hold up other
  // calls on this session.
  auto spans = detect_with_engine(*context.state->engines, *settings, "", *text);
  if (!spans.ok()) return failure(mcp_error_text(spans.error()));
  Result<CheckedMask> masked = CheckedMask{};
  uint64_t bytes = 0;
  Result<PlaceholderNumbers> numbered = PlaceholderNumbers{};
  {
    std::lock_guard lock(session->mutex);
    Mapping& mapping = session->mapping;
    // Every MCP mapping uses numbered placeholders such as [人名1], whatever the scheme; the
    // judgment test relies on this.
    mapping.style = Style::Placeholder;
    // Nothing the session's table holds may stay readable in the answer.
    numbered = context.state->mcp_numbers.number(mapping, [&] {
      MaskReport report;
      masked = mask_spans_checked(*text, *spans, mapping, report,
                                  {settings->disabled_kinds, settings->whitelist});
    });
    // The size is read while the lock is still held, so it matches the table this call just
    // changed.
    bytes = mcp_session_bytes(*session);
  }
  // The session is charged even when numbering or masking failed, because the table may already
  // have grown.
  charge_session(context, session, bytes);
  // The numbers are reserved on the disk by now, or the output must not go out.
  if (!numbered.ok()) return failure(numbered.error().plain());
  if (!masked.ok()) return failure(masked.error().plain());
  // The count is detected spans plus the extra table hits in masked->added. For
  // "张三的电话是13812345678" that is 2 spans and 0 added, giving "（已脱敏 2 处）".
  return success("（已脱敏 " + std::to_string(spans->size() + masked->added) + " 处）\n" +
                 masked->text);
}

ToolOutcome mask_file(const McpContext& context, McpSessionUse& session, const json& args,
                      std::string_view base) {
  auto file_name = string_member(args, "filename");
  if (!file_name) return failure("缺少 filename");
  auto encoded = string_member(args, "content_base64");
  if (!encoded) return failure("缺少 content_base64");
  std::string why;
  // Line breaks and whitespace around or inside the Base64 are accepted. On failure, why names the
  // bad byte: for "YW\nJj-" the '-' is byte 6, counting the newline.
  auto bytes = decode_wrapped_base64(*encoded, why);
  // Base64 is checked before the scheme, so bad Base64 combined with an unknown scheme reports the
  // Base64 error.
  if (!bytes) return failure(invalid_base64_error() + "：" + why);
  auto settings = settings_from_scheme_arg(args);
  if (!settings.ok()) return failure(settings.error().plain());
  if (auto full = full_session_refusal(context, session)) return std::move(*full);

  // Loading goes through the injected file jobs. A failed load or an unknown file type returns
  // before the session is touched, so no link is left behind.
  auto loaded = context.file_jobs.load_and_detect(*context.state->engines, *settings, "",
                                                  std::move(*bytes), *file_name);
  if (!loaded.ok()) return failure(loaded.error().plain());
  // The reported count is the number of detected spans, taken now while loaded is still intact.
  const std::size_t count = loaded->spans.size();

  MaskDraft draft;
  uint64_t held = 0;
  Result<PlaceholderNumbers> numbered = PlaceholderNumbers{};
  {
    std::lock_guard lock(session->mutex);
    Mapping& mapping = session->mapping;
    mapping.style = Style::Placeholder;
    numbered = context.state->mcp_numbers.number(mapping, [&] {
      draft = draft_masking(loaded->doc, loaded->spans, loaded->link_spans, mapping);
    });
    held = mcp_session_bytes(*session);
  }
  charge_session(context, session, held);
  // The numbers are reserved on the disk by now, or the output must not go out.
  if (!numbered.ok()) return failure(numbered.error().plain());
  // The copy is zipped and read back without the state lock, and storing
  // takes the table's lock.
  auto written = finish_masking(std::move(draft));
  // Writing errors are reported with their whole chain through readable_text, not only the top
  // message.
  if (!written.ok()) return failure(mcp_error_chain_text(written.error()));
  MaskedDocument masked = std::move(written).value();
  // The default file jobs turn "a.txt" into "a（脱敏）.txt".
  const std::string output_name = context.file_jobs.masked_file_name(*file_name, loaded->doc);
  // The link is owned by the session id, so its bytes count against that owner's share of the link
  // caps. A file over the cap fails here and gets no link.
  auto id = store_result_link(*context.state, session.id(), output_name, std::move(masked.bytes),
                              std::nullopt);
  if (!id.ok()) return failure(id.error().plain());
  return success("已脱敏 " + std::to_string(count) + " 处。脱敏后的文件可以在这里下载：" +
                 std::string(base) + "/r/" + *id + "/download\n\n脱敏后的全文：\n" + masked.text);
}

ToolOutcome restore_text(const McpContext& context, McpSessionUse& session, const json& args,
                         std::string_view base) {
  auto text = string_member(args, "text");
  if (!text) return failure("缺少 text");
  // An absent title becomes "还原结果", but an empty one stays empty, which makes the file ".txt".
  std::string title(string_member(args, "title").value_or("还原结果"));
  std::string restored;
  RestoreReport report;
  {
    std::lock_guard lock(session->mutex);
    // Placeholders this mapping never issued stay as written and are listed in report.unrestored.
    restored = restore_placeholders(*text, session->mapping, report);
  }
  auto id =
      store_result_link(*context.state, session.id(), title + ".txt", std::move(restored), title);
  if (!id.ok()) return failure(id.error().plain());
  return success(restore_reply_text(std::string(base) + "/r/" + *id, report));
}

// One tool: its name, what runs it, and the lane its work waits in (the
// tools on a text sent in the call take the text lane). Its guard, body
// limit and cross-site rule, and the lane of its body, read before the
// tool is known, are those of the route "/mcp".
struct McpTool {
  std::string_view name;
  ToolOutcome (*run)(const McpContext& context, McpSessionUse& session, const json& args,
                     std::string_view base);
  RouteLane lane;
};

// mask_text's entry is a capture-less lambda that drops base so it fits the function pointer. The
// other two tools need base to build their links.
constexpr McpTool kMcpTools[] = {
    {"mask_text",
     [](const McpContext& context, McpSessionUse& session, const json& args, std::string_view) {
       return mask_text(context, session, args);
     },
     RouteLane::Text},
    {"mask_file", &mask_file, RouteLane::Main},
    {"restore_text", &restore_text, RouteLane::Text},
};

// Linear search with an exact, case-sensitive match, so "Mask_text" finds nothing.
const McpTool* find_tool(std::string_view name) {
  for (const McpTool& tool : kMcpTools) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

}  // namespace

// Lets the router choose a lane from the tool name before running the tool; unknown names give
// nullopt.
std::optional<RouteLane> mcp_tool_lane(std::string_view name) {
  const McpTool* tool = find_tool(name);
  if (!tool) return std::nullopt;
  return tool->lane;
}

// The file jobs used in production, forwarding to the engine loader and to masked_copy_name. The
// loader takes file_name before bytes, the reverse of this lambda's order.
McpFileJobs default_mcp_file_jobs() {
  McpFileJobs jobs;
  jobs.load_and_detect = [](EnginePool& pool, const Settings& settings, std::string_view dict,
                            std::string bytes, std::string_view file_name) {
    return load_and_detect_with_engine(pool, settings, dict, file_name, std::move(bytes));
  };
  jobs.masked_file_name = [](std::string_view file_name, const Document& document) {
    return masked_copy_name(file_name, document);
  };
  return jobs;
}

json mcp_tool_list() {
  json list = json::array();
  list.push_back(tool(
      "mask_text",
      "把文字里的敏感信息（人名、机构、电话、身份证、地址、金额等）换成 [人名1] "
      "这样的占位符，返回脱敏后的文字。同一个原文始终是同一个占位符。"
      "处理用户提供的材料前先调用它，之后只用脱敏后的文字。",
      json{{"scheme", string_property("行业方案：general（默认）、gov、legal、judgment、medical、"
                                      "finance、hr、education、ecommerce")},
           {"text", string_property("要脱敏的文字")}},
      {"text"}));
  // The parenthesised list of formats must name exactly the kinds in the formats table, with
  // PowerPoint written as PPT; a test checks this.
  list.push_back(tool("mask_file",
                      "脱敏一个文件（Word、Excel、PPT、PDF、图片、文本），返回脱敏后的全文文字，"
                      "以及给用户下载脱敏文件的链接。",
                      json{{"content_base64", string_property("文件内容（base64）")},
                           {"filename", string_property("文件名，带扩展名")},
                           {"scheme", json{{"type", "string"}}}},
                      {"filename", "content_base64"}));
  list.push_back(tool("restore_text",
                      "把你写好的、含占位符的结果还原成原文。为了不让原文进入模型，不会返回原文，"
                      "只返回一个链接：请把链接原样告诉用户，用户打开后查看和下载还原后的内容。",
                      json{{"text", string_property("含 [人名1] 等占位符的文字")},
                           {"title", string_property("给这份结果起个标题（可选）")}},
                      {"text"}));
  return list;
}

json mcp_tool_call(const McpContext& context, McpSessionUse& session, const json& params,
                   std::string_view base) {
  // Missing params or a missing name give the empty name, which fails as an unknown tool while the
  // session stays open.
  std::string name(string_member(params, "name").value_or(""));
  json args;
  if (params.is_object()) {
    // args stays null when absent, so each tool then fails on its first required member.
    if (auto it = params.find("arguments"); it != params.end()) args = *it;
  }
  const McpTool* tool = find_tool(name);
  ToolOutcome outcome =
      tool ? tool->run(context, session, args, base) : failure("没有这个工具：" + clip_echo(name));
  // Tool failures are results marked isError, not JSON-RPC errors, so the reply always carries a
  // result.
  return outcome.failed ? tool_error_result(std::move(outcome.text))
                        : tool_text_result(std::move(outcome.text));
}

// Unrestored placeholders are joined with "、", and " 等" is added when more_unrestored says the
// list was cut short.
std::string restore_reply_text(std::string_view link, const RestoreReport& report) {
  std::string out =
      "已生成还原结果。请把这个链接原样发给用户，由用户打开查看（链接 4 小时内有效）：" +
      std::string(link) + "\n\n还原了 " + std::to_string(report.restored) + " 处占位符。";
  if (!report.unrestored.empty()) {
    out +=
        "以下占位符没有还原，按原样留在结果里（本会话没有发出过它们，比如来自已经结束的会话，"
        "或写法变了，比如加了反斜杠）：";
    for (std::size_t i = 0; i < report.unrestored.size(); ++i) {
      if (i > 0) out += "、";
      out += report.unrestored[i];
    }
    if (report.more_unrestored) out += " 等";
    out += "。请不要猜测它们的原文。";
  }
  return out;
}

Result<Settings> settings_from_scheme_arg(const json& arguments) {
  // The REST options with nothing but a scheme and numbered placeholders:
  // no dictionary, whitelist or custom rule ever applies to an MCP call.
  Opts opts;
  // No scheme means general, and a non-string scheme falls back to general too, as the test with
  // scheme 5 shows.
  opts.scheme = std::string(string_member(arguments, "scheme").value_or("general"));
  opts.style = Style::Placeholder;
  // Unknown names are rejected here, case included: "General" fails with "没有这个方案：General".
  return settings_from_opts(opts);
}

json tool_text_result(std::string text) {
  json item = json::object();
  item["text"] = std::move(text);
  item["type"] = "text";
  json result = json::object();
  result["content"] = json::array({std::move(item)});
  return result;
}

// The same content as a text result, plus isError set to true.
json tool_error_result(std::string text) {
  json result = tool_text_result(std::move(text));
  result["isError"] = true;
  return result;
}

// Only the top error's plain message.
std::string mcp_error_text(const Error& error) {
  return error.plain();
}

// The whole error chain in readable form, used where a nested cause matters.
std::string mcp_error_chain_text(const Error& error) {
  return readable_text(error);
}

std::string invalid_base64_error() {
  return "content_base64 不是有效的 base64";
}

}  // namespace ostrel

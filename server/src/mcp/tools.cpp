#include "mcp/tools.h"

#include <mutex>

#include "files/base64.h"
#include "files/output_files.h"
#include "formats/masking.h"
#include "jobs/request_options.h"
#include "mask/mapping.h"
#include "mcp/message.h"
#include "mcp/result_links.h"
#include "records/json_error.h"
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

json string_property(std::string_view description) {
  return json{{"description", std::string(description)}, {"type", "string"}};
}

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

ToolOutcome mask_text(const McpContext& context, Session& session, const json& args) {
  auto text = string_member(args, "text");
  if (!text) return failure("缺少 text");
  auto settings = settings_from_scheme_arg(args);
  if (!settings.ok()) return failure(settings.error().plain());
  auto spans = detect_with_engine(*context.state->engines, *settings, "", *text);
  if (!spans.ok()) return failure(mcp_error_text(spans.error()));
  std::string masked;
  {
    std::lock_guard lock(session.mutex);
    session.state.mapping.style = Style::Placeholder;
    masked = mask_spans(*text, *spans, session.state.mapping);
  }
  return success("（已脱敏 " + std::to_string(spans->size()) + " 处）\n" + masked);
}

ToolOutcome mask_file(const McpContext& context, std::string_view session_id, Session& session,
                      const json& args, std::string_view base) {
  auto file_name = string_member(args, "filename");
  if (!file_name) return failure("缺少 filename");
  auto encoded = string_member(args, "content_base64");
  if (!encoded) return failure("缺少 content_base64");
  auto bytes = decode_strict_base64(*encoded);
  if (!bytes) return failure(invalid_base64_error());
  auto settings = settings_from_scheme_arg(args);
  if (!settings.ok()) return failure(settings.error().plain());

  auto loaded = context.file_jobs.load_and_detect(*context.state->engines, *settings, "",
                                                  std::move(*bytes), *file_name);
  if (!loaded.ok()) return failure(loaded.error().plain());
  const std::size_t count = loaded->spans.size();

  MaskDraft draft;
  {
    std::lock_guard lock(session.mutex);
    session.state.mapping.style = Style::Placeholder;
    draft = draft_masking(loaded->doc, loaded->spans, loaded->link_spans, session.state.mapping);
  }
  // The copy is zipped and read back without the state lock, and storing
  // takes the table's lock.
  auto written = finish_masking(std::move(draft));
  if (!written.ok()) return failure(mcp_error_chain_text(written.error()));
  MaskedDocument masked = std::move(written).value();
  const std::string output_name = context.file_jobs.masked_file_name(*file_name, loaded->doc);
  auto id = store_result_link(*context.state, session_id, output_name, std::move(masked.bytes),
                              std::nullopt);
  if (!id.ok()) return failure(id.error().plain());
  return success("已脱敏 " + std::to_string(count) + " 处。脱敏后的文件可以在这里下载：" +
                 std::string(base) + "/r/" + *id + "/download\n\n脱敏后的全文：\n" + masked.text);
}

ToolOutcome restore_text(const McpContext& context, std::string_view session_id, Session& session,
                         const json& args, std::string_view base) {
  auto text = string_member(args, "text");
  if (!text) return failure("缺少 text");
  std::string title(string_member(args, "title").value_or("还原结果"));
  std::string restored;
  {
    std::lock_guard lock(session.mutex);
    restored = restore_placeholders(*text, session.state.mapping);
  }
  auto id =
      store_result_link(*context.state, session_id, title + ".txt", std::move(restored), title);
  if (!id.ok()) return failure(id.error().plain());
  return success("已生成还原结果。请把这个链接原样发给用户，由用户打开查看（链接 4 小时内有效）：" +
                 std::string(base) + "/r/" + *id);
}

}  // namespace

McpFileJobs default_mcp_file_jobs() {
  McpFileJobs jobs;
  jobs.load_and_detect = [](EnginePool& pool, const Settings& settings, std::string_view dict,
                            std::string bytes, std::string_view file_name) {
    return load_and_detect_with_engine(pool, settings, dict, file_name, std::move(bytes));
  };
  jobs.masked_file_name = [](std::string_view file_name, const Document& document) {
    return output_file_name(file_name, kTagMasked, output_extension(file_name, document));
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

json mcp_tool_call(const McpContext& context, std::string_view session_id, const json& params,
                   std::string_view base) {
  std::string name(string_member(params, "name").value_or(""));
  json args;
  if (params.is_object()) {
    if (auto it = params.find("arguments"); it != params.end()) args = *it;
  }
  // Every call marks the session used, also one of a tool that does not exist.
  SessionPtr session = session_for(*context.state, session_id);
  ToolOutcome outcome;
  if (name == "mask_text") {
    outcome = mask_text(context, *session, args);
  } else if (name == "mask_file") {
    outcome = mask_file(context, session_id, *session, args, base);
  } else if (name == "restore_text") {
    outcome = restore_text(context, session_id, *session, args, base);
  } else {
    outcome = failure("没有这个工具：" + clip_echo(name));
  }
  return outcome.failed ? tool_error_result(std::move(outcome.text))
                        : tool_text_result(std::move(outcome.text));
}

Result<Settings> settings_from_scheme_arg(const json& arguments) {
  // The REST options with nothing but a scheme and numbered placeholders:
  // no dictionary, whitelist or custom rule ever applies to an MCP call.
  Opts opts;
  opts.scheme = std::string(string_member(arguments, "scheme").value_or("general"));
  opts.style = Style::Placeholder;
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

json tool_error_result(std::string text) {
  json result = tool_text_result(std::move(text));
  result["isError"] = true;
  return result;
}

std::string mcp_error_text(const Error& error) {
  return error.plain();
}

std::string mcp_error_chain_text(const Error& error) {
  return error.full();
}

std::string invalid_base64_error() {
  return "content_base64 不是有效的 base64";
}

}  // namespace ostrel

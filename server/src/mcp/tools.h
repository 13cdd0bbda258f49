// The three MCP tools: mask_text, mask_file and restore_text. Every tool
// works on the mapping of the MCP session, so a replaced text keeps its
// placeholder across calls and a later restore undoes earlier masking.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "document/document.h"
#include "jobs/engine_pool.h"
#include "records/settings.h"
#include "sessions/state.h"
#include "transport/route_policy.h"

namespace ostrel {

// What mask_file needs of the file jobs: loading and detecting a file on an
// engine of the pool (the job's own error text on failure), and the name
// of the masked copy of a source file.
struct McpFileJobs {
  using LoadAndDetect = std::function<Result<LoadedFile>(EnginePool& pool, const Settings& settings,
                                                         std::string_view dict, std::string bytes,
                                                         std::string_view file_name)>;
  using MaskedFileName =
      std::function<std::string(std::string_view file_name, const Document& document)>;
  // Fails with its error text as the error's only message.
  LoadAndDetect load_and_detect;
  MaskedFileName masked_file_name;
};

// The file jobs of this build.
McpFileJobs default_mcp_file_jobs();

// What every MCP request runs with besides its own message.
struct McpContext {
  StatePtr state;
  McpFileJobs file_jobs = default_mcp_file_jobs();
};

// The three tool descriptions, in order.
nlohmann::json mcp_tool_list();

// The lane a tool's work waits in; none for a name that is no tool.
std::optional<RouteLane> mcp_tool_lane(std::string_view name);

// tools/call in the session of `session`: always a tool result, failures
// with "isError": true.
nlohmann::json mcp_tool_call(const McpContext& context, McpSessionUse& session,
                             const nlohmann::json& params, std::string_view base);

// restore_text's reply: the link, how many placeholders came back, and
// those that did not.
std::string restore_reply_text(std::string_view link, const RestoreReport& report);

// The settings of a masking call from its `scheme` argument ("general"
// unless a string), or "没有这个方案：{}".
Result<Settings> settings_from_scheme_arg(const nlohmann::json& arguments);

nlohmann::json tool_text_result(std::string text);
nlohmann::json tool_error_result(std::string text);
// The engine error's own message; the message with those of its causes a
// user can read (the system's English texts left out).
std::string mcp_error_text(const Error& error);
std::string mcp_error_chain_text(const Error& error);
std::string invalid_base64_error();

}  // namespace ostrel

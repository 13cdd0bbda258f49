// The commands on the open document's pages and on produced files: page
// previews, seals and QR codes, the boxes of character ranges, the masked
// and blacked-out copies, and the scheme and mapping-table files. Each
// holds the session's state lock while it works on the open document.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "web/command_endpoint.h"
#include "web/page_ops.h"

namespace ostrel {

inline constexpr uint32_t kMinPreviewWidth = 200;
inline constexpr uint32_t kMaxPreviewWidth = 2400;

CommandResult cmd_page_image(Session& session, const nlohmann::json& args, const PageOps& ops);
CommandResult cmd_auto_boxes(Session& session, const nlohmann::json& args, const PageOps& ops);
CommandResult cmd_span_boxes(Session& session, const nlohmann::json& args, const PageOps& ops);
CommandResult cmd_export_file(Session& session, const nlohmann::json& args);
CommandResult cmd_export_redacted(Session& session, const nlohmann::json& args, const PageOps& ops);
CommandResult cmd_export_scheme(const nlohmann::json& args);
CommandResult cmd_export_mapping(Session& session);

// The user's boxes as the black-out takes them: a missing or malformed
// `manual` is none; boxes with a non-finite edge are dropped, edges are
// clamped to [0, 1] and reversed edges swapped.
std::vector<PageBox> read_manual_boxes(const nlohmann::json& args);

// "映射表-YYYYMMDD.otmap" for a day in UTC+8.
std::string mapping_file_name(int64_t unix_seconds);

}  // namespace ostrel

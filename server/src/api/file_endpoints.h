// The file endpoints: mask-file answers the masked copy of an uploaded file
// with its mapping table, redact-file a blacked-out copy, both as Base64
// inside JSON. The options travel as further parts of the form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "jobs/engine_pool.h"
#include "mask/mapping.h"
#include "records/requests.h"
#include "sessions/state.h"
#include "transport/http.h"

namespace ostrel {

struct FileForm {
  std::string filename;    // "文件" when the file part has none
  std::string_view bytes;  // a view into the request body
  Opts opts;
};

// The form of a file request; the error's text is the reply's: the form
// cannot be read, "缺少 file 字段", or "参数不对：{}".
Result<FileForm> read_file_form(const Request& request);

// Load, detect, mask with a copy of `mapping` (numbering continues after
// it) and reply; `input_done` runs once the file's bytes are no longer
// needed. Errors carry the reply's text.
Result<std::string> mask_file_task(EnginePool& pool, const Settings& settings,
                                   std::string_view dict, std::optional<Mapping> mapping,
                                   std::string_view name, std::string bytes,
                                   const std::function<void()>& input_done = {});
Result<std::string> redact_file_task(EnginePool& pool, const Settings& settings,
                                     std::string_view dict, std::string_view name,
                                     std::string bytes);

void handle_mask_file(const StatePtr& state, RequestPtr request, Responder respond);
void handle_redact_file(const StatePtr& state, RequestPtr request, Responder respond);

}  // namespace ostrel

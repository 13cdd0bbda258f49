// Fuzz target for the record readers that take outside bytes: request
// bodies, saved mapping tables, the settings file and the error queue.
// Besides "no crash, no hang, no leak" it checks that what was read writes
// back into text that reads again as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/arguments.h"
#include "records/json_reader.h"
#include "records/mapping_json.h"
#include "records/pretty_writer.h"
#include "records/queued_error.h"
#include "records/reader_text_zh.h"
#include "records/requests.h"
#include "records/settings.h"
#include "text/unicode.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void run_value_readers(const nlohmann::json& v) {
  using namespace ostrel;
  (void)read_settings_from_value(v);
  (void)read_opts_map_from_value(v);
  (void)read_span_list_from_value(v);
  (void)read_manual_box_list_from_value(v);
  (void)read_range_list_from_value(v);
  (void)read_job_list_from_value(v);
  (void)read_string_list_from_value(v);
  // A bare value where a command's argument or a request's options carry a record.
  (void)read_settings_from_value(nlohmann::json{{"custom_rules", v}});
  (void)read_opts_map_from_value(nlohmann::json{{"mapping", v}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace ostrel;
  std::string_view in(reinterpret_cast<const char*>(data), size);

  auto value = read_value_from_body(in);
  if (value.ok()) {
    std::string text = to_compact_json(value.value());
    auto again = read_value_from_body(text);
    check(again.ok() && again.value() == value.value());
    run_value_readers(value.value());
  } else {
    (void)fmt_body_error(value.error());
  }

  auto text_req = read_text_req_from_body(in);
  if (!text_req.ok()) {
    (void)fmt_body_error(text_req.error());
    // The page's and MCP's wording stays valid text whatever the reader met.
    check(is_valid_utf8(body_error_zh(text_req.error())));
  }
  auto restore = read_restore_req_from_body(in);
  if (!restore.ok()) (void)fmt_body_error(restore.error());

  auto mapping = read_mapping_from_json(in);
  if (mapping.ok()) {
    auto back = read_mapping_from_json(write_mapping_file(mapping.value()));
    check(back.ok() && back.value().entries == mapping.value().entries);
  }

  auto settings = read_settings_from_json_text(in);
  if (settings.ok()) {
    auto back = read_settings_from_json_text(settings_file_text(settings.value()));
    check(back.ok() && back.value() == settings.value());
  }

  auto queue = read_queue_file(in);
  if (queue.ok()) {
    auto back = read_queue_file(write_queue_file(queue.value()));
    check(back.ok() && back.value() == queue.value());
  }
  (void)read_login_form(in);
  return 0;
}

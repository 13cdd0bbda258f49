#include "api/file_endpoints.h"

#include <cstdint>
#include <utility>

#include "api/api_intake.h"
#include "api/api_replies.h"
#include "api/options.h"
#include "api/text_endpoints.h"
#include "api/text_replies.h"
#include "files/multipart.h"
#include "formats/masking.h"
#include "jobs/engine_pool.h"
#include "jobs/request_options.h"

namespace ostrel {

namespace {

constexpr std::string_view kNoFilePart = "缺少 file 字段";
constexpr std::string_view kFileField = "file";
constexpr std::string_view kOptionNames[] = {"scheme", "style", "whitelist",
                                             "dict",   "rules", "mapping"};

// What a file request holds at its peak per byte of its body: the body,
// the loaded document, the written copy and its Base64 text in the reply.
constexpr std::size_t kFileWorkPerBodyByte = 6;

bool is_option_name(std::string_view name) {
  for (std::string_view option : kOptionNames) {
    if (name == option) return true;
  }
  return false;
}

// An option part's value: its text as JSON when it parses, else the text
// itself as a string.
nlohmann::json option_value(const FormPart& part) {
  std::string text = decode_part_text(part.data, part.content_type);
  auto parsed = read_value_from_body(text);
  if (parsed.ok()) return std::move(parsed).value();
  return nlohmann::json(std::move(text));
}

}  // namespace

Result<FileForm> read_file_form(const Request& request) {
  const auto content_type = request.header("Content-Type");
  const auto boundary = content_type ? multipart_boundary(*content_type) : std::nullopt;
  // A body over the limit is a form that could not be read to its end.
  if (request.body_too_large || !boundary) {
    return error_from_message(std::string(kApiFormUnreadable));
  }
  auto parts = read_multipart(request.body, *boundary);
  if (!parts) return error_from_message(std::string(kApiFormUnreadable));

  std::optional<FileForm> form;
  nlohmann::json options = nlohmann::json::object();
  for (FormPart& part : *parts) {
    if (part.name == kFileField) {
      form = FileForm{part.filename.value_or("文件"), part.data, {}};
    } else if (is_option_name(part.name)) {
      options[part.name] = option_value(part);
    }
  }
  if (!form) return error_from_message(std::string(kNoFilePart));
  auto opts = read_opts_map_from_value(options);
  if (!opts) return error_from_message("参数不对：" + opts.error().plain());
  form->opts = std::move(opts).value();
  return std::move(*form);
}

Result<std::string> mask_file_task(EnginePool& pool, const Settings& settings,
                                   std::string_view dict, std::optional<Mapping> sent,
                                   std::string_view name, std::string bytes,
                                   const std::function<void()>& input_done) {
  auto loaded =
      load_and_detect_with_engine(pool, settings, dict, name, std::move(bytes), input_done);
  if (!loaded) return std::move(loaded).error();
  // The engine is back in the pool; the mapping belongs to this request.
  Mapping mapping = sent ? std::move(*sent) : Mapping{};
  rebuild_index(mapping);
  mapping.style = settings.style;
  auto masked = mask_document(loaded->doc, loaded->spans, loaded->link_spans, mapping);
  if (!masked) return error_from_message(masked.error().full());
  const std::string filename = masked_copy_name(name, loaded->doc);
  const std::size_t count = loaded->spans.size();
  loaded = Error{};  // the document is not needed for the reply
  std::string().swap(masked->text);
  return mask_file_reply_json(count, masked->bytes, filename, mapping);
}

Result<std::string> redact_file_task(EnginePool& pool, const Settings& settings,
                                     std::string_view dict, std::string_view name,
                                     std::string bytes) {
  return redact_file_with_engine(pool, settings, dict, name, std::move(bytes));
}

namespace {

// The file part's bytes, taken out of the request: where the request owns
// its body, the part is moved to the front of it and the body handed over,
// so a large upload is never held twice while it is read.
std::string take_file_bytes(Request& request, std::string_view part) {
  std::string& owned = request.owned_body;
  const auto begin = reinterpret_cast<std::uintptr_t>(owned.data());
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  if (request.body_owner || owned.empty() || at < begin || at - begin > owned.size() ||
      part.size() > owned.size() - (at - begin)) {
    return std::string(part);
  }
  const std::size_t offset = at - begin;
  owned.resize(offset + part.size());
  owned.erase(0, offset);
  request.body = {};
  return std::move(owned);
}

// The form is read on the blocking thread, after the admission let the
// body in; every failure from there on is a 400 JSON reply.
void run_file_job(const StatePtr& state, RequestPtr request, Responder respond,
                  std::function<Result<std::string>(FileForm&, Settings&, Request&)> work) {
  if (auto refusal = api_multipart_refusal(*request)) {
    respond(std::move(*refusal));
    return;
  }
  const std::size_t body_bytes = request->body.size();
  JobBounds bounds = job_bounds(state->config, *request);
  bounds.give_back_memory = true;
  run_pool_task(state->blocking.get(), std::move(respond),
                {.work = [request = std::move(request), work = std::move(work)]() -> Response {
                   auto form = read_file_form(*request);
                   if (!form) return api_error(form.error().plain());
                   auto settings = settings_from_opts(form->opts);
                   if (!settings) return api_error(settings.error().plain());
                   auto reply = work(*form, *settings, *request);
                   if (!reply) return api_error(reply.error().full());
                   return api_json(std::move(reply).value());
                 },
                 .failed = api_error_from_join,
                 .body_bytes = body_bytes,
                 .work_per_body_byte = kFileWorkPerBodyByte,
                 .bounds = bounds});
}

}  // namespace

void handle_mask_file(const StatePtr& state, RequestPtr request, Responder respond) {
  run_file_job(state, std::move(request), std::move(respond),
               [state](FileForm& form, Settings& settings, Request& request) {
                 return mask_file_task(*state->engines, settings, form.opts.dict,
                                       std::move(form.opts.mapping), form.filename,
                                       take_file_bytes(request, form.bytes),
                                       [&] { release_request_body(request); });
               });
}

void handle_redact_file(const StatePtr& state, RequestPtr request, Responder respond) {
  run_file_job(state, std::move(request), std::move(respond),
               [state](FileForm& form, Settings& settings, Request& request) {
                 return redact_file_task(*state->engines, settings, form.opts.dict, form.filename,
                                         take_file_bytes(request, form.bytes));
               });
}

}  // namespace ostrel

#include "api/text_endpoints.h"

#include <atomic>

#include "api/api_router.h"
#include "api/options.h"
#include "core/mapping.h"
#include "main/blocking_pool.h"
#include "main/engine_pool.h"
#include "main/intake.h"
#include "records/mapping_json.h"
#include "records/requests.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

using json = nlohmann::json;

// Takes a JSON body in as a record, or gives the reply that refuses it:
// 415 and 413 before reading, then 400 for broken JSON, 422 for JSON of
// the wrong shape.
template <typename T>
std::optional<T> take_json_body(const Request& request, const Responder& respond,
                                BodyResult<T> (*read)(std::string_view)) {
  if (auto refusal = json_intake_refusal(request)) {
    respond(std::move(*refusal));
    return std::nullopt;
  }
  BodyResult<T> body = read(request.body);
  if (!body.ok()) {
    const JsonError& e = body.error();
    respond(e.is_syntax() ? json_syntax_refusal(fmt_body_error(e))
                          : json_shape_refusal(fmt_body_error(e)));
    return std::nullopt;
  }
  return std::move(body).value();
}

std::string dump(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::atomic<uint64_t> g_next_task_id{1};

// What the blocking part of detect and mask works with; owned by the task.
struct TextJob {
  TextReq req;
  Settings settings;
};

// Parses the request and turns its options into settings; false when a
// reply was already sent.
std::shared_ptr<TextJob> take_text_job(const Request& request, const Responder& respond) {
  auto req = take_json_body<TextReq>(request, respond, read_text_req_from_body);
  if (!req) return nullptr;
  auto settings = settings_from_opts(req->opts);
  if (!settings.ok()) {
    respond(api_error(settings.error().plain()));
    return nullptr;
  }
  return std::make_shared<TextJob>(TextJob{std::move(*req), std::move(settings).value()});
}

}  // namespace

nlohmann::json api_span_json(const Span& span, std::u32string_view chars) {
  std::size_t end = std::min(span.end, chars.size());
  std::size_t start = std::min(span.start, end);
  json j = json::object();
  j["end"] = span.end;
  j["kind"] = std::string(kind_name(span.kind));
  j["label"] = std::string(kind_label(span.kind));
  j["start"] = span.start;
  j["text"] = utf8_from_chars(chars.substr(start, end - start));
  return j;
}

void run_api_task(const StatePtr& state, Responder respond, std::function<Response()> task) {
  uint64_t id = g_next_task_id.fetch_add(1);
  state->blocking->submit([respond, task = std::move(task)] { respond(task()); },
                          [respond, id](bool cancelled, std::string message) {
                            respond(api_error_from_join(id, cancelled, message));
                          });
}

void handle_detect(const StatePtr& state, RequestPtr request, Responder respond) {
  auto job = take_text_job(*request, respond);
  if (!job) return;
  run_api_task(state, respond, [state, job]() -> Response {
    auto spans =
        detect_with_engine(*state->engines, job->settings, job->req.opts.dict, job->req.text);
    if (!spans.ok()) return api_error_from_display(spans.error());
    std::u32string chars = chars_from_utf8(job->req.text);
    json list = json::array();
    for (const Span& s : *spans) list.push_back(api_span_json(s, chars));
    json reply = json::object();
    reply["spans"] = std::move(list);
    return api_json(dump(reply));
  });
}

void handle_mask(const StatePtr& state, RequestPtr request, Responder respond) {
  auto job = take_text_job(*request, respond);
  if (!job) return;
  run_api_task(state, respond, [state, job]() -> Response {
    auto spans =
        detect_with_engine(*state->engines, job->settings, job->req.opts.dict, job->req.text);
    if (!spans.ok()) return api_error_from_display(spans.error());
    // The engine is back in the pool; the masking works on this request's
    // own copy of the mapping.
    Mapping mapping = job->req.opts.mapping ? *job->req.opts.mapping : Mapping{};
    rebuild_index(mapping);
    mapping.style = job->settings.style;
    MaskReport report;
    std::string masked = mask_spans(job->req.text, *spans, mapping, report);
    json reply = json::object();
    reply["count"] = spans->size();
    reply["mapping"] = write_mapping_reply_value(mapping);
    reply["masked"] = std::move(masked);
    // Texts starred for want of a number have no entry to come back from.
    reply["restorable"] = job->settings.style == Style::Placeholder && report.unnumbered == 0;
    return api_json(dump(reply));
  });
}

void handle_restore(RequestPtr request, Responder respond) {
  auto req = take_json_body<RestoreReq>(*request, respond, read_restore_req_from_body);
  if (!req) return;
  json reply = json::object();
  reply["text"] = restore_placeholders(req->text, req->mapping);
  respond(api_json(dump(reply)));
}

}  // namespace ostrel

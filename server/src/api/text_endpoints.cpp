#include "api/text_endpoints.h"

#include <atomic>

#include "api/api_intake.h"
#include "api/api_replies.h"
#include "api/options.h"
#include "api/text_replies.h"
#include "core/job_control.h"
#include "jobs/engine_pool.h"
#include "jobs/pool_task.h"
#include "jobs/request_options.h"
#include "mask/mapping.h"
#include "pool/blocking_pool.h"
#include "records/requests.h"

namespace ostrel {

namespace {

// What a request's work holds at its peak per byte of its body, as counted
// against the admission's cap. A detection or masking stays within eight
// without the name model (bench/detect_memory_rules_only.sh measures it; the
// detection charges what the model adds); a restore holds the body, the text,
// the restored text and the reply.
constexpr std::size_t kTextWorkPerBodyByte = 8;
constexpr std::size_t kRestoreWorkPerBodyByte = 4;
// Restores up to this body size run in the handler itself; larger ones
// would hold up every other request of the asynchronous worker.
constexpr std::size_t kRestoreInHandlerBytes = std::size_t{1} << 20;

// Reads the JSON body as a record and gives the body up; none, with
// `refusal` set, for broken JSON (400) or JSON of the wrong shape (422).
template <typename T>
std::optional<T> read_json_body(Request& request, Response& refusal,
                                BodyResult<T> (*read)(std::string_view)) {
  BodyResult<T> body = read(request.body);
  release_request_body(request);
  if (!body.ok()) {
    refusal = api_json_body_refusal(body.error());
    return std::nullopt;
  }
  return std::move(body).value();
}

// What the blocking part of detect and mask works with; owned by the task.
struct TextJob {
  TextReq req;
  Settings settings;
};

// Parses the request and turns its options into settings; none, with
// `refusal` set, when the request cannot run.
std::optional<TextJob> take_text_job(Request& request, Response& refusal) {
  auto req = read_json_body<TextReq>(request, refusal, read_text_req_from_body);
  if (!req) return std::nullopt;
  auto settings = settings_from_opts(req->opts);
  if (!settings.ok()) {
    refusal = api_error(settings.error().plain());
    return std::nullopt;
  }
  return TextJob{std::move(*req), std::move(settings).value()};
}

// The 415 and 413 replies come before anything waits or is read.
bool refused_at_intake(const Request& request, const Responder& respond) {
  auto refusal = api_json_intake_refusal(request);
  if (refusal) respond(std::move(*refusal));
  return refusal.has_value();
}

// Detect and mask: the body is read on the blocking thread, after the
// admission let it in, so that neither the parse of a large body holds up
// an asynchronous worker nor its copy counts outside the cap.
void run_text_job(const StatePtr& state, RequestPtr request, Responder respond,
                  std::function<Response(TextJob&)> work) {
  if (refused_at_intake(*request, respond)) return;
  const std::size_t body_bytes = request->body.size();
  const JobBounds bounds = job_bounds(state->config, *request, text_request_lane(body_bytes));
  run_pool_task(state->blocking.get(), std::move(respond),
                {.work = [request = std::move(request), work = std::move(work)]() -> Response {
                   // A body whose claim passes the cap is refused before
                   // its parse copies it.
                   if (auto fits = charge_job_memory(0); !fits)
                     return api_error_from_display(fits.error());
                   Response refusal;
                   std::optional<TextJob> job = take_text_job(*request, refusal);
                   if (!job) return refusal;
                   return work(*job);
                 },
                 .failed = api_error_from_join,
                 .body_bytes = body_bytes,
                 .work_per_body_byte = kTextWorkPerBodyByte,
                 .bounds = bounds});
}

}  // namespace

void release_request_body(Request& request) {
  request.body = {};
  std::string().swap(request.owned_body);
  request.body_owner.reset();
}

void handle_detect(const StatePtr& state, RequestPtr request, Responder respond) {
  run_text_job(state, std::move(request), std::move(respond), [state](TextJob& job) -> Response {
    auto spans = detect_with_engine(*state->engines, job.settings, job.req.opts.dict, job.req.text);
    if (!spans.ok()) return api_error_from_display(spans.error());
    return api_json(detect_reply_json(*spans, job.req.text));
  });
}

void handle_mask(const StatePtr& state, RequestPtr request, Responder respond) {
  run_text_job(state, std::move(request), std::move(respond), [state](TextJob& job) -> Response {
    auto spans = detect_with_engine(*state->engines, job.settings, job.req.opts.dict, job.req.text);
    if (!spans.ok()) return api_error_from_display(spans.error());
    // The engine is back in the pool; the masking works on the request's
    // own mapping, which belongs to this task alone.
    Mapping mapping = job.req.opts.mapping ? std::move(*job.req.opts.mapping) : Mapping{};
    rebuild_index(mapping);
    mapping.style = job.settings.style;
    MaskReport report;
    // What the table holds must not stay readable anywhere in the answer.
    auto masked = mask_spans_checked(job.req.text, *spans, mapping, report,
                                     {job.settings.disabled_kinds, job.settings.whitelist});
    std::string().swap(job.req.text);  // not needed for the reply
    if (!masked.ok()) return api_error_from_display(masked.error());
    // Texts starred for want of a number have no entry to come back from.
    const bool restorable = job.settings.style == Style::Placeholder && report.unnumbered == 0;
    return api_json(
        mask_reply_json(spans->size() + masked->added, mapping, masked->text, restorable));
  });
}

namespace {

Response restore_reply(Request& request) {
  if (auto fits = charge_job_memory(0); !fits) return api_error_from_display(fits.error());
  Response refusal;
  auto req = read_json_body<RestoreReq>(request, refusal, read_restore_req_from_body);
  if (!req) return refusal;
  RestoreReport report;
  std::string restored = restore_placeholders(req->text, req->mapping, report);
  std::string().swap(req->text);
  return api_json(restore_reply_json(restored, report));
}

}  // namespace

void handle_restore(const StatePtr& state, RequestPtr request, Responder respond) {
  if (refused_at_intake(*request, respond)) return;
  const std::size_t body_bytes = request->body.size();
  if (body_bytes <= kRestoreInHandlerBytes) {
    respond(restore_reply(*request));
    return;
  }
  const JobBounds bounds = job_bounds(state->config, *request, text_request_lane(body_bytes));
  run_pool_task(state->blocking.get(), std::move(respond),
                {.work = [request = std::move(request)] { return restore_reply(*request); },
                 .failed = api_error_from_join,
                 .body_bytes = body_bytes,
                 .work_per_body_byte = kRestoreWorkPerBodyByte,
                 .bounds = bounds});
}

}  // namespace ostrel

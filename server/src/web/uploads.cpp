#include "web/uploads.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/job_control.h"
#include "document/document_pages.h"
#include "files/multipart.h"
#include "files/output_files.h"
#include "files/upload_loader.h"
#include "formats/masking.h"
#include "jobs/engine_pool.h"
#include "jobs/pool_task.h"
#include "mask/mapping.h"
#include "records/mapping_json.h"
#include "records/reader_text_zh.h"
#include "records/requests.h"
#include "records/span_json.h"
#include "transport/intake.h"
#include "web/batch.h"
#include "web/event_stream.h"
#include "web/request_session.h"
#include "web/session_stamp.h"
#include "web/web_replies.h"

namespace ostrel {

namespace {

using json = nlohmann::json;

constexpr std::string_view kNothingRestored =
    "这个文件里没有找到映射表里的占位符。需要先导入当时保存的映射表";
constexpr std::string_view kNotScheme = "这不是Veskor的方案文件";
constexpr std::string_view kNotMapping = "这不是Veskor保存的映射表";
constexpr std::string_view kEmptyMapping = "这个映射表是空的";

// What an upload holds at its peak per byte of its body: the body, a kept
// copy or a loaded document, a written copy and its Base64 in the reply.
constexpr std::size_t kUploadWorkPerBodyByte = 4;

Error fail(std::string_view text) {
  return error_from_message(std::string(text));
}

// ---- open -------------------------------------------------------------------

CommandResult open_upload(const StatePtr& state, const SessionPtr& session,
                          const UploadedFile& file, const PageOps& ops) {
  Settings settings;
  std::string dict;
  {
    std::lock_guard lock(session->mutex);
    settings = session->state.settings;
    dict = session->state.dict;
  }
  // The callback holds the session, so its channel lives while pages are
  // recognised; no session lock is held while loading and detecting.
  LoadProgress progress = [session](std::size_t n, std::size_t total) {
    send_ocr_progress(*session, n, total);
  };
  // The browser's cancel stops the recognition at the next page, and a
  // document loaded after a cancel is not kept.
  const uint64_t job = session->page_jobs.load();
  auto cancelled = [session, job] { return session->page_jobs.load() != job; };
  Result<LoadedFile> loaded = [&] {
    const PageJobScope scope({.page = {}, .stop_requested = cancelled});
    return load_document_with_engine(*state->engines, settings, dict, file.name, file.bytes,
                                     progress);
  }();
  if (loaded && cancelled()) return page_job_stopped_error();
  if (!loaded) return error_from_message(readable_text(loaded.error()));
  json reply = open_reply(file.name, loaded->doc, loaded->spans, ops);
  std::optional<OpenFile> previous = keep_open_file(
      *state, session, OpenFile{file.name, std::move(loaded->doc), std::move(loaded->link_spans)});
  return reply;  // the previous document is freed outside the lock
}

// ---- batch ------------------------------------------------------------------

// Drops the oldest pending uploads the running batch does not need until
// one more file of `bytes` fits; false when it cannot be made to fit.
bool make_room(SessionState& s, std::size_t bytes, std::size_t& held,
               const PendingUploadLimits& limits) {
  auto fits = [&] {
    return s.uploads.size() < limits.max_files && held + bytes <= limits.max_bytes;
  };
  if (bytes > limits.max_bytes) return false;
  if (fits()) return true;
  std::vector<std::pair<uint64_t, std::string>> droppable;
  for (const auto& [id, upload] : s.uploads) {
    if (!s.batch_needs.contains(id)) droppable.emplace_back(upload.order, id);
  }
  std::sort(droppable.begin(), droppable.end());
  for (const auto& [order, id] : droppable) {
    if (fits()) break;
    auto it = s.uploads.find(id);
    held -= it->second.bytes.size();
    s.uploads.erase(it);
  }
  return fits();
}

CommandResult batch_upload(Session& session, const std::vector<UploadedFile>& files,
                           const PendingUploadLimits& limits) {
  json reply = json::array();
  std::lock_guard lock(session.mutex);
  SessionState& s = session.state;
  std::size_t held = 0;
  for (const auto& [id, upload] : s.uploads) held += upload.bytes.size();
  for (const UploadedFile& file : files) {
    if (!batch_accepts_name(file.name)) continue;
    if (!make_room(s, file.bytes.size(), held, limits)) continue;
    std::string id = random_hex();
    s.uploads.insert_or_assign(
        id, PendingUpload{file.name, std::string(file.bytes), ++s.uploads_added});
    held += file.bytes.size();
    json item = json::object();
    item["kind"] = file_format(*file_kind(file.name)).label;
    item["name"] = file.name;
    item["path"] = std::string(kUploadIdPrefix) + id;
    item["rel"] = file.rel;
    item["size"] = file.bytes.size();
    reply.push_back(std::move(item));
  }
  return reply;
}

// ---- restore ----------------------------------------------------------------

CommandResult restore_upload(Session& session, const UploadedFile& file) {
  auto doc = load_uploaded_document(file.name, std::string(file.bytes), nullptr,
                                    [](std::size_t, std::size_t) {});
  if (!doc) return error_from_message(readable_text(doc.error()));
  // The placeholders of the text left as written are listed beside the
  // download, as a restored answer lists them: a copy that looks restored
  // may still hold placeholders of a table that is gone.
  RestoreReport left;
  Result<RestoredDocument> restored = [&] {
    std::lock_guard lock(session.mutex);
    restore_placeholders(doc->text, session.state.mapping, left);
    return restore_document(*doc, session.state.mapping);
  }();
  if (!restored) return error_from_message(readable_text(restored.error()));
  // Placeholders only in the package's properties or links count too: the
  // command-line restore gives those back as well.
  if (restored->restored == 0 && restored->restored_elsewhere == 0) return fail(kNothingRestored);
  const std::string name =
      output_file_name(file.name, kTagRestored, output_extension(file.name, *doc));
  json result = json::object();
  result["count"] = restored->restored;
  result["path"] = name;
  if (!left.unrestored.empty()) result["unrestored"] = left.unrestored;
  return download_reply_value(name, restored->bytes, std::move(result));
}

// ---- the request ------------------------------------------------------------

Response run_upload(const StatePtr& state, const BatchRunner& batches, const RequestPtr& request,
                    const std::string& boundary) {
  auto files = read_upload_files(request->body, boundary);
  if (!files) return error_reply(files.error().plain());
  SessionPtr session = session_for(*state, *request->sid);
  if (auto refusal = lost_session_refusal(*request, *session)) return std::move(*refusal);
  CommandResult result = process_upload(state, session, request->route_param, *files);
  files = Error{};
  if (request->route_param == "batch" && result.ok() && !result.value().empty()) {
    prepare_batch_thread(*state, *session, batches);
  }
  Response reply = result.ok() ? json_reply(result.value()) : error_reply(result.error().plain());
  add_session_headers(reply, *session);
  return reply;
}

}  // namespace

json open_reply(std::string_view name, const Document& doc, const std::vector<Span>& spans,
                const PageOps& ops) {
  json pages = json::array();
  for (const auto& [w, h] : ops.document_page_sizes(doc)) pages.push_back(json::array({w, h}));
  json out = json::object();
  out["converted_from"] = doc.ext ? json(*doc.ext) : json(nullptr);
  out["export_ext"] = std::string(default_extension(doc.kind));
  out["kind"] = std::string(file_format(doc.kind).label);
  out["name"] = std::string(name);
  out["ocr"] = doc.scanned();
  out["pages"] = std::move(pages);
  out["redactable"] = has_pages(doc);
  out["spans"] = spans_to_value(spans, doc.text);
  out["text"] = doc.text;
  return out;
}

void send_ocr_progress(Session& session, std::size_t n, std::size_t total) {
  send_session_event(session, "ocr-progress", json::array({n, total}));
}

bool batch_accepts_name(std::string_view name) {
  const std::string_view last = last_name_component(name);
  if (last.starts_with(".") || last.starts_with("~$")) return false;
  if (name.find("（脱敏）") != std::string_view::npos) return false;
  return file_kind(name).ok();
}

CommandResult import_scheme_file(std::string_view bytes) {
  auto value = read_value_from_body(bytes);
  if (!value.ok()) return fail(kNotScheme);
  json taken = std::move(value).value();
  if (taken.is_object() && taken.contains("scheme")) taken = json(taken["scheme"]);
  if (!taken.is_object() || !taken.contains("kinds")) return fail(kNotScheme);
  return taken;
}

CommandResult import_mapping_file(Session& session, std::string_view bytes) {
  auto read = read_mapping_from_json(bytes);
  if (!read) return fail(kNotMapping);
  if (read->entries.empty()) return fail(kEmptyMapping);
  {
    std::lock_guard lock(session.mutex);
    merge_mapping(session.state.mapping, *read);
  }
  return json(read->entries.size());
}

CommandResult process_upload(const StatePtr& state, const SessionPtr& session,
                             std::string_view name, const std::vector<UploadedFile>& files,
                             const PageOps& ops, const PendingUploadLimits& limits) {
  if (files.empty()) return fail(kNoFileReceived);
  if (name == "open") return open_upload(state, session, files.front(), ops);
  if (name == "batch") return batch_upload(*session, files, limits);
  if (name == "restore") return restore_upload(*session, files.front());
  if (name == "import_scheme") return import_scheme_file(files.front().bytes);
  if (name == "import_mapping") return import_mapping_file(*session, files.front().bytes);
  return error_from_message("不支持的上传：" + std::string(name));
}

void handle_upload(const StatePtr& state, std::shared_ptr<const BatchRunner> batches,
                   RequestPtr request, Responder respond) {
  if (!browser_request_sid(*request, respond)) return;
  if (auto refusal = multipart_intake_refusal(*request)) {
    respond(std::move(*refusal));
    return;
  }
  // The transport stopped keeping the body at the limit; the upload fails
  // as it is read.
  if (request->body_too_large) {
    respond(error_reply(kUploadTooLarge));
    return;
  }
  auto boundary = multipart_boundary(*request->header("Content-Type"));
  if (!boundary) {
    respond(error_reply(kUploadUnreadable));
    return;
  }
  const std::size_t body_bytes = request->body.size();
  // An upload follows its page: stopped once the page has gone, bounded
  // in time and pages like any other request's work.
  run_pool_task(
      state->blocking.get(), std::move(respond),
      {.work =
           [state, batches = std::move(batches), request, boundary = std::move(*boundary)] {
             return run_upload(state, *batches, request, boundary);
           },
       .failed = task_failure_reply,
       .body_bytes = body_bytes,
       .work_per_body_byte = kUploadWorkPerBodyByte,
       .bounds = job_bounds(state->config, *request)});
}

}  // namespace ostrel

/*
 * Talks to the error-report service and runs the background uploader. init_error_reporting sets
 * the process-wide queue and installs the crash hook. It then starts a detached thread that, after
 * 20 s and then every 600 s, builds an UploadContext and calls upload_error_reports. An upload
 * lists the queued entries, checks the user's auto_report setting and posts them to /api/errors
 * through service_post and parse_service_reply. On success it subtracts only what was sent, so
 * entries recorded in the meantime are kept.
 */
#include "personal/error_reports.h"

#include <iostream>
#include <thread>

#include "core/fault.h"
#include "personal/builtin_addresses.h"
#include "personal/system_info.h"
#include "sessions/state.h"
#include "sessions/version.h"

namespace ostrel {

ServiceClient default_service_client() {
  ServiceClient client;
  client.base_url = report_base_url();
  return client;
}

std::string compact_json(const nlohmann::json& value) {
  // Indent -1 writes everything on one line, and the replace handler keeps invalid UTF-8 from
  // throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<nlohmann::json> parse_service_reply(const HttpOutcome& outcome) {
  // Checks run in order: no reply, cut-off body, non-JSON body, then status. A 500 whose JSON
  // carries an "error" string passes that string on, while a 500 with a non-JSON body reports the
  // unreadable text.
  if (!outcome.replied) return error_from_message(std::string(kServiceUnreachable));
  if (!outcome.body_complete) return error_from_message(std::string(kServiceUnreadable));
  nlohmann::json value = nlohmann::json::parse(outcome.body, nullptr, false);
  if (value.is_discarded()) return error_from_message(std::string(kServiceUnreadable));
  if (outcome.status < 200 || outcome.status > 299) {
    if (value.is_object()) {
      auto it = value.find("error");
      if (it != value.end() && it->is_string()) return error_from_message(it->get<std::string>());
    }
    return error_from_message(std::string(kServiceBusy));
  }
  return value;
}

Result<nlohmann::json> service_post(const ServiceClient& client, std::string_view path,
                                    const nlohmann::json& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = client.base_url;
  // base_url and path are joined with no separator added or removed.
  request.url.append(path);
  request.body = compact_json(body);
  request.content_type = "application/json; charset=utf-8";
  return parse_service_reply(http_request(request, client.options));
}

nlohmann::json error_upload_body(const std::vector<QueuedError>& items, const UploadContext& ctx) {
  nlohmann::json body = nlohmann::json::object();
  body["arch"] = kPersonalArch;
  body["items"] = write_queued_error_list_to_value(items);
  body["machine"] = ctx.machine;
  body["os"] = kPersonalPlatform;
  body["platform"] = kPersonalPlatform;
  body["system"] = ctx.system;
  body["version"] = kPersonalVersion;
  return body;
}

bool upload_error_reports(ErrorQueue* queue, const UploadContext& ctx) {
  if (!queue) return false;
  std::vector<QueuedError> items = list_queued_errors(*queue);
  // The empty check comes first, so an empty queue costs no settings read and no network call.
  if (items.empty()) return false;
  // Settings are read afresh on every attempt, so switching auto_report off stops the next upload.
  if (!ctx.load_settings().auto_report) return false;
  auto reply = service_post(ctx.client, "/api/errors", error_upload_body(items, ctx));
  if (!reply.ok()) return false;
  // Nothing is subtracted when the post fails, so the same entries are tried again on the next
  // round.
  remove_sent_errors(*queue, items);
  std::cout << "已自动发送错误报告 " << items.size() << " 类（不含用户的文字和文件）" << std::endl;
  return true;
}

void error_report_loop(std::chrono::milliseconds first, std::chrono::milliseconds period,
                       const std::function<void()>& attempt) {
  std::this_thread::sleep_for(first);
  for (;;) {
    try {
      attempt();
    } catch (...) {
      // A throwing attempt is reported as an internal fault, which the crash hook may queue, and
      // the loop carries on.
      report_internal_fault(current_exception_message());
    }
    std::this_thread::sleep_for(period);
  }
}

void init_error_reporting(const std::filesystem::path& data_folder,
                          std::function<Settings()> load_settings, ReportMasker mask) {
  ErrorQueue& queue = set_error_queue(data_folder / kErrorQueueFileName, std::move(mask));
  install_crash_hook();
  init_http_client();
  try {
    // The thread keeps a pointer to the process-wide queue, which set_error_queue allocates once
    // and never frees, so the detached thread can outlive this call.
    std::thread([queue = &queue, load_settings = std::move(load_settings)] {
      error_report_loop(std::chrono::seconds(20), std::chrono::seconds(600), [&] {
        UploadContext ctx;
        ctx.client = default_service_client();
        ctx.load_settings = load_settings;
        ctx.machine = machine_identifier();
        ctx.system = describe_os(kSystemLineSuffix);
        upload_error_reports(queue, ctx);
      });
    }).detach();
  } catch (const std::exception& e) {
    std::cerr << "failed to spawn thread: " << e.what() << std::endl;
    // _Exit ends the process at once, without destructors or atexit handlers.
    std::_Exit(101);
  }
}

}  // namespace ostrel

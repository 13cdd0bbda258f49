// The error-report service: its client (one POST, one reply convention,
// three Chinese failure texts) and the thread that uploads the queue.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.h"
#include "personal/error_queue.h"
#include "personal/http_client.h"
#include "records/settings.h"

namespace ostrel {

inline constexpr std::string_view kServiceUnreachable = "连不上Veskor服务器，请检查网络后重试";
inline constexpr std::string_view kServiceUnreadable = "服务器返回的内容看不懂，请稍后再试";
inline constexpr std::string_view kServiceBusy = "服务器忙，请稍后再试";

struct ServiceClient {
  std::string base_url;  // each path is appended as it stands
  HttpClientOptions options;
};

// The production client: the report address of the build or of
// OSTREL_REPORT_URL, read now.
ServiceClient default_service_client();

// The reply's JSON value, or one of the three texts (or the reply's own
// "error" string).
Result<nlohmann::json> parse_service_reply(const HttpOutcome& outcome);

Result<nlohmann::json> service_post(const ServiceClient& client, std::string_view path,
                                    const nlohmann::json& body);

// A JSON value written compactly; text that is not UTF-8 becomes U+FFFD.
std::string compact_json(const nlohmann::json& value);

struct UploadContext {
  ServiceClient client;
  std::function<Settings()> load_settings;
  std::string machine;
  std::string system;
};

// The body of one upload to "/api/errors".
nlohmann::json error_upload_body(const std::vector<QueuedError>& items, const UploadContext& ctx);

// One attempt; true when the service took the entries. Prints the line of
// a successful upload on standard output.
bool upload_error_reports(ErrorQueue* queue, const UploadContext& ctx);

// Waits `first`, then forever: one attempt, wait `period`. Each round
// catches everything and reports it as a fault.
[[noreturn]] void error_report_loop(std::chrono::milliseconds first,
                                    std::chrono::milliseconds period,
                                    const std::function<void()>& attempt);

// Sets the queue in `data_folder` with the masker every report goes
// through, installs the crash hook and starts the upload thread (20 s,
// then every 600 s). A thread that cannot start ends the process with 101.
void init_error_reporting(const std::filesystem::path& data_folder,
                          std::function<Settings()> load_settings, ReportMasker mask);

}  // namespace ostrel

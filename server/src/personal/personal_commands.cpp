#include "personal/personal_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>

#include "core/file_write.h"
#include "personal/builtin_addresses.h"
#include "personal/data_folder.h"
#include "personal/error_queue.h"
#include "personal/personal_state.h"
#include "personal/updater.h"
#include "report/fingerprint.h"
#include "report/scrub.h"
#include "sessions/state.h"
#include "sessions/version.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

using json = nlohmann::json;

constexpr std::size_t kReportMessageChars = 3000;
constexpr std::size_t kReportContactChars = 60;
constexpr std::size_t kClientErrorPrintChars = 300;
constexpr std::size_t kLogExcerptLines = 40;
constexpr std::size_t kMaxStatusIds = 20;
// Only the end of the log is read.
constexpr std::streamoff kLogTailBytes = 1 << 20;

// The argument's text when it is a JSON string, else the empty text.
std::string get_string_arg(const json& args, std::string_view key) {
  if (!args.is_object()) return {};
  auto it = args.find(std::string(key));
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The last MiB of "browser.log" as text (its first partial line dropped
// when it was cut); empty when missing, unreadable or not UTF-8.
std::string read_log_tail(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size < 0) return {};
  const std::streamoff start = size > kLogTailBytes ? size - kLogTailBytes : 0;
  in.seekg(start);
  std::string text(static_cast<std::size_t>(size - start), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (start > 0) {
    const std::size_t nl = text.find('\n');
    text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
  }
  if (!is_valid_utf8(text)) return {};
  return text;
}

// The last 40 lines, joined with "\n", scrubbed.
std::string log_excerpt(std::string_view log) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < log.size()) {
    std::size_t end = log.find('\n', pos);
    if (end == std::string_view::npos) end = log.size();
    std::string_view line = log.substr(pos, end - pos);
    if (line.ends_with('\r') && end < log.size()) line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  const std::size_t first = lines.size() > kLogExcerptLines ? lines.size() - kLogExcerptLines : 0;
  std::string joined;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) joined += '\n';
    joined.append(lines[i]);
  }
  return sanitize_error_text(joined);
}

CommandResult save_dict(PersonalServices& s, Session& session, const json& args) {
  std::string text = get_string_arg(args, "text");
  {
    std::lock_guard lock(session.mutex);
    session.state.dict = text;
  }
  auto written = s.write_private_file(s.data_dir() / "dict.txt", text);
  if (!written.ok()) return command_error("词库保存失败：" + written.error().plain());
  return json(nullptr);
}

CommandResult save_settings(const CommandFn& general_save, PersonalServices& s,
                            const CommandCall& call) {
  const SessionPtr& session = call.session;
  CommandResult general = general_save(call);
  if (!general.ok()) return general;
  Settings copy;
  {
    std::lock_guard lock(session->mutex);
    copy = session->state.settings;
  }
  auto written = s.write_private_file(s.data_dir() / "settings.json", settings_file_text(copy));
  if (!written.ok()) return command_error("设置保存失败：" + written.error().plain());
  return general;
}

// Whether the browser, once it has resolved the path, still stays under
// the prefix: no "." or ".." segment, no dot written in percent form
// (browsers decode it before resolving), no backslash (read as a slash),
// and no control character or space (tabs and line breaks are dropped,
// which could join two dots).
bool stays_under_prefix(std::string_view rest) {
  for (char c : rest) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\') return false;
  }
  for (std::size_t at = rest.find('%'); at != std::string_view::npos; at = rest.find('%', at + 1)) {
    if (rest.substr(at + 1, 2) == "2e" || rest.substr(at + 1, 2) == "2E") return false;
  }
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

CommandResult open_site(PersonalServices& s, const json& args) {
  const std::string url = get_string_arg(args, "url");
  auto prefix = s.site_prefix();
  if (!prefix || !url.starts_with(*prefix) ||
      !stays_under_prefix(std::string_view(url).substr(prefix->size()))) {
    return command_error("不支持的地址");
  }
  s.open_in_browser(url);
  return json(nullptr);
}

constexpr std::string_view kReportNotMasked =
    "内容暂时不能在本机脱敏（识别引擎忙或没有准备好），没有发送，请稍后再试";

// What the user wrote goes out as an error report does: masked by the
// engine (names, numbers, addresses …), then scrubbed of home folders and
// document names, then cut. None when it cannot be masked: it is then not
// sent at all.
std::optional<std::string> masked_report_message(PersonalServices& s, std::string_view message) {
  if (!s.mask_report) return std::nullopt;
  auto masked = s.mask_report(truncate_chars(message, kReportMessageChars));
  if (!masked) return std::nullopt;
  return std::string(truncate_chars(sanitize_error_text(*masked), kReportMessageChars));
}

// The message exactly as "report_error" would send it, for the page to
// show before the user sends it.
CommandResult preview_report(PersonalServices& s, const json& args) {
  auto message = masked_report_message(s, get_string_arg(args, "message"));
  if (!message) return command_error(std::string(kReportNotMasked));
  return json{{"message", *message}};
}

CommandResult report_error(PersonalServices& s, const json& args) {
  auto message = masked_report_message(s, get_string_arg(args, "message"));
  if (!message) return command_error(std::string(kReportNotMasked));
  const bool feedback = args.is_object() && args.contains("kind") && args["kind"].is_string() &&
                        args["kind"].get<std::string>() == "feedback";
  const std::string kind = feedback ? "feedback" : "error";
  const std::string fingerprint = feedback ? std::string() : compute_fingerprint(kind, *message);
  const std::string contact(truncate_chars(get_string_arg(args, "contact"), kReportContactChars));
  json body = json::object();
  body["arch"] = kPersonalArch;
  body["contact"] = contact;
  body["fingerprint"] = fingerprint;
  body["kind"] = kind;
  body["log"] = log_excerpt(read_log_tail(s.data_dir() / "browser.log"));
  body["machine"] = s.machine();
  body["message"] = *message;
  body["os"] = kPersonalPlatform;
  body["platform"] = kPersonalPlatform;
  body["system"] = s.system_line();
  body["version"] = kPersonalVersion;
  return service_post(s.service_client(), "/api/report", body);
}

CommandResult report_status(PersonalServices& s, const json& args) {
  std::vector<int64_t> ids;
  if (args.is_object()) {
    auto it = args.find("ids");
    if (it != args.end() && it->is_array()) {
      for (const json& v : *it) {
        if (!v.is_number_integer()) {
          ids.clear();
          break;
        }
        ids.push_back(v.get<int64_t>());
      }
    }
  }
  if (ids.empty()) return json::array();
  if (ids.size() > kMaxStatusIds) ids.resize(kMaxStatusIds);
  // Keys in this order: "ids", then "machine".
  json body = json::object();
  body["ids"] = ids;
  body["machine"] = s.machine();
  return service_post(s.service_client(), "/api/report/status", body);
}

// Adds a line to "browser.log", starting it afresh once it passes the
// part a report reads, so it never grows without end. Failures are silent:
// the line is on standard error too.
void append_log_line(const std::filesystem::path& path, std::string_view line) {
  if (make_private_folder(path.parent_path()) != 0) return;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  const bool restart = !ec && size > static_cast<std::uintmax_t>(kLogTailBytes);
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (restart ? O_TRUNC : O_APPEND), 0600);
  if (fd < 0) return;
  std::string text(line);
  text += '\n';
  (void)write_all(fd, text);
  ::close(fd);
}

// The page's error is masked by the engine before it is scrubbed (the
// engine needs the numbers around a name to find it), then printed and
// logged; a text that cannot be masked is not kept at all.
CommandResult log_client_error(PersonalServices& s, const json& args) {
  const std::string message = get_string_arg(args, "message");
  std::optional<std::string> masked;
  if (s.mask_report) masked = s.mask_report(truncate_chars(message, kClientErrorPrintChars));
  const std::string line = masked ? "界面出错：" + sanitize_error_text(*masked)
                                  : std::string("界面出错（内容不能脱敏，没有记下）");
  std::cerr << line << std::endl;
  append_log_line(s.data_dir() / "browser.log", line);
  if (ErrorQueue* queue = error_queue()) record_error(*queue, "auto", "界面：" + message);
  return json(nullptr);
}

}  // namespace

void add_personal_commands(CommandTable& table, std::shared_ptr<PersonalState> personal) {
  // Every one of them works on files or the system, none on a text: the
  // main lane.
  auto add = [&table](std::string name, CommandFn run) {
    return table.add(std::move(name), std::move(run), RouteLane::Main);
  };
  auto services = [personal](const CommandCall&) -> PersonalServices& {
    return personal->services;
  };
  add("save_dict",
      [services](const CommandCall& c) { return save_dict(services(c), *c.session, c.args); });
  CommandFn general_save = add("save_settings", nullptr);
  add("save_settings", [services, general_save](const CommandCall& c) {
    return save_settings(general_save, services(c), c);
  });
  add("open_site", [services](const CommandCall& c) { return open_site(services(c), c.args); });
  add("reveal_log", [services](const CommandCall& c) -> CommandResult {
    PersonalServices& s = services(c);
    s.open_silently(s.data_dir().string());
    return json(nullptr);
  });
  add("report_error",
      [services](const CommandCall& c) { return report_error(services(c), c.args); });
  add("preview_report",
      [services](const CommandCall& c) { return preview_report(services(c), c.args); });
  add("report_status",
      [services](const CommandCall& c) { return report_status(services(c), c.args); });
  add("log_client_error",
      [services](const CommandCall& c) { return log_client_error(services(c), c.args); });
  add("check_update", [personal](const CommandCall&) { return check_update(*personal); });
  add("install_update",
      [personal](const CommandCall& c) { return install_update(*personal, c.session->events); });
}

}  // namespace ostrel

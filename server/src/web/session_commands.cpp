#include "web/session_commands.h"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>

#include "core/kinds.h"
#include "jobs/engine_pool.h"
#include "mask/mapping.h"
#include "records/replies.h"
#include "records/span_json.h"
#include "sessions/version.h"
#include "text/text_helpers.h"
#include "text/unicode.h"
#include "web/batch.h"
#include "web/command_args.h"
#include "web/file_commands.h"
#include "web/settings_commands.h"
#include "web/word_preview.h"

namespace ostrel {

namespace {

using json = nlohmann::json;

constexpr std::string_view kDesktopOnly = "请刷新页面后重试";
constexpr std::string_view kNoInstall = "网页版由管理员在服务器上统一升级";
// What every browser user sees of a model that did not load: the folder
// and the library's own words stay in the server's log.
constexpr std::string_view kModelNotLoaded =
    "识别模型没有加载，现在只用规则识别；详情在服务器日志里";

CommandResult cmd_status(const CommandCall& c) {
  std::lock_guard lock(c.session->mutex);
  const SessionState& s = c.session->state;
  json out = json::object();
  out["dict_count"] = dict_count(s.dict);
  out["mapping_count"] = s.mapping.entries.size();
  // The highest number handed out per kind label, which the page keeps so
  // that a later session can go on numbering after it.
  json numbering = json::object();
  for (Kind k : all_kinds()) {
    uint64_t n = s.mapping.counters[static_cast<uint8_t>(k)];
    if (n > 0) numbering[std::string(kind_label(k))] = n;
  }
  out["numbering"] = std::move(numbering);
  // Session state before the model-error lock, never the reverse.
  auto model_error = c.state->current_model_error();
  out["model_error"] = model_error ? json(kModelNotLoaded) : json(nullptr);
  out["model_ready"] = c.state->models_ready.load();
  out["model_absent"] = c.state->model_absent.load();
  out["shortcuts"] = json::array({"", ""});
  out["version"] = c.state->config.personal ? kPersonalVersion : kPrivateVersion;
  return out;
}

// A text the page sends: pasted or typed, so wrapped lines are joined
// before detection. An opened document's spans come with its "open" reply.
CommandResult cmd_detect(const CommandCall& c) {
  auto text = read_string_arg(c.args, "text");
  if (!text.ok()) return std::move(text).error();
  Settings settings;
  std::string dict;
  {
    std::lock_guard lock(c.session->mutex);
    settings = c.session->state.settings;
    dict = c.session->state.dict;
  }
  // The engine job runs on copies, with no session lock held.
  auto spans = detect_with_engine(*c.state->engines, settings, dict, *text);
  if (!spans.ok()) return command_error(spans.error().plain());
  return spans_to_value(*spans, *text);
}

// The text and spans of commit and preview, the spans checked against it.
struct TextAndSpans {
  std::string text;
  std::vector<Span> spans;
};

Result<TextAndSpans> read_text_and_spans(const json& args) {
  auto text = read_string_arg(args, "text");
  if (!text.ok()) return std::move(text).error();
  auto spans = read_spans_arg(args);
  if (!spans.ok()) return std::move(spans).error();
  if (auto inside = check_spans_within(*spans, count_chars(*text)); !inside.ok()) {
    return std::move(inside).error();
  }
  return TextAndSpans{std::move(text).value(), std::move(spans).value()};
}

CommandResult cmd_commit(const CommandCall& c) {
  auto input = read_text_and_spans(c.args);
  if (!input.ok()) return std::move(input).error();
  std::lock_guard lock(c.session->mutex);
  return json(mask_spans(input->text, input->spans, c.session->state.mapping));
}

CommandResult cmd_preview(const CommandCall& c) {
  auto input = read_text_and_spans(c.args);
  if (!input.ok()) return std::move(input).error();
  Mapping copy;
  {
    std::lock_guard lock(c.session->mutex);
    copy = c.session->state.mapping;
  }
  std::vector<Segment> segments = mask_segments(input->text, input->spans, copy);
  std::string masked;
  json pieces = json::array();
  for (const Segment& seg : segments) {
    masked += seg.placeholder ? *seg.placeholder : seg.text;
    pieces.push_back(write_segment_to_value(seg));
  }
  json out = json::object();
  out["masked"] = std::move(masked);
  out["segments"] = std::move(pieces);
  return out;
}

CommandResult cmd_restore(const CommandCall& c) {
  auto text = read_string_arg(c.args, "text");
  if (!text.ok()) return std::move(text).error();
  // With "report": true the reply says what came back and what did not:
  // {"restored", "text", "unrestored"}; otherwise it is the text alone.
  const bool report_asked =
      c.args.is_object() && c.args.contains("report") && c.args["report"] == true;
  std::lock_guard lock(c.session->mutex);
  if (!report_asked) return json(restore_placeholders(*text, c.session->state.mapping));
  RestoreReport report;
  std::string restored = restore_placeholders(*text, c.session->state.mapping, report);
  json out = json::object();
  out["restored"] = report.restored;
  out["text"] = std::move(restored);
  out["unrestored"] = report.unrestored;
  return out;
}

// {"after": {"人名": 3, …}}: new placeholders of each kind are numbered
// after the given number, so that placeholders handed out by a session
// that is gone never name a text of this one. Unknown labels are passed
// over; numbers only ever grow.
CommandResult cmd_continue_numbering(const CommandCall& c) {
  if (!c.args.is_object() || !c.args.contains("after") || !c.args["after"].is_object()) {
    return command_error("缺少参数 after");
  }
  constexpr uint64_t kLargest = 1'000'000'000;
  std::lock_guard lock(c.session->mutex);
  Mapping& mapping = c.session->state.mapping;
  for (const auto& [label, value] : c.args["after"].items()) {
    uint8_t k = kind_from_label(label);
    if (k == kNoKind || !value.is_number_integer() || value.get<int64_t>() < 0) continue;
    uint64_t n = std::min(static_cast<uint64_t>(value.get<int64_t>()), kLargest);
    mapping.counters[k] = std::max(mapping.counters[k], n);
  }
  return json(nullptr);
}

CommandResult cmd_mapping(const CommandCall& c) {
  std::lock_guard lock(c.session->mutex);
  json out = json::array();
  // The entries are kept in byte order of their placeholders.
  for (const auto& [placeholder, original] : c.session->state.mapping.entries) {
    out.push_back(json::array({placeholder, original}));
  }
  return out;
}

CommandResult cmd_set_replacement(const CommandCall& c) {
  auto kind = read_kind_arg(c.args);
  if (!kind.ok()) return std::move(kind).error();
  auto original = read_string_arg(c.args, "original");
  if (!original.ok()) return std::move(original).error();
  auto replacement = read_string_arg(c.args, "replacement");
  if (!replacement.ok()) return std::move(replacement).error();
  std::lock_guard lock(c.session->mutex);
  auto set = set_override(c.session->state.mapping, *kind, *original, *replacement);
  if (!set.ok()) return command_error(set.error().plain());
  return json(nullptr);
}

CommandResult cmd_reset_session(const CommandCall& c) {
  Mapping old;
  {
    std::lock_guard lock(c.session->mutex);
    Mapping& mapping = c.session->state.mapping;
    old = std::move(mapping);
    mapping = Mapping{};
    mapping.style = old.style;
    // An answer written with the cleared placeholders may still come back
    // to be restored: numbering goes on after them, so that such an answer
    // finds nothing rather than the people of a later masking.
    mapping.counters = old.counters;
  }
  return json(nullptr);  // the old table is freed outside the lock
}

// Stops the session's open or black-out export under way at its next page.
CommandResult cmd_cancel_job(const CommandCall& c) {
  c.session->page_jobs.fetch_add(1);
  return json(nullptr);
}

CommandResult cmd_close_file(const CommandCall& c) {
  c.session->page_jobs.fetch_add(1);  // an open under way is not kept either
  std::optional<OpenFile> closed;
  {
    std::lock_guard lock(c.session->mutex);
    closed = std::move(c.session->state.open_file);
    c.session->state.open_file.reset();
  }
  return json(nullptr);  // the document is freed outside the lock
}

// One command: its name, what answers it, and the lane its body and work
// wait in. The commands on the page's text (no file) take the text lane:
// up to 1 MB they never wait behind file work.
struct CommandEntry {
  std::string_view name;
  CommandResult (*run)(const CommandCall&);
  RouteLane lane = RouteLane::Main;
};

CommandResult answer_null(const CommandCall&) {
  return json(nullptr);
}
CommandResult answer_desktop_only(const CommandCall&) {
  return command_error(std::string(kDesktopOnly));
}

// Every name the browser edition answers.
const std::array<CommandEntry, 39> kCommands = {{
    {"status", cmd_status},
    {"detect", cmd_detect, RouteLane::Text},
    {"commit", cmd_commit, RouteLane::Text},
    {"preview", cmd_preview, RouteLane::Text},
    {"restore", cmd_restore, RouteLane::Text},
    {"mapping", cmd_mapping},
    {"continue_numbering", cmd_continue_numbering},
    {"set_replacement", cmd_set_replacement},
    {"reset_session", cmd_reset_session},
    {"close_file", cmd_close_file},
    {"cancel_job", cmd_cancel_job},
    {"schemes", [](const CommandCall&) { return cmd_schemes(); }},
    {"get_settings", [](const CommandCall& c) { return cmd_get_settings(*c.session); }},
    {"save_settings", [](const CommandCall& c) { return cmd_save_settings(*c.session, c.args); }},
    {"get_dict", [](const CommandCall& c) { return cmd_get_dict(*c.session); }},
    {"save_dict", [](const CommandCall& c) { return cmd_save_dict(*c.session, c.args); }},
    {"test_rule", [](const CommandCall& c) { return cmd_test_rule(c.args); }, RouteLane::Text},
    {"check_rules", [](const CommandCall& c) { return cmd_check_rules(c.args); }, RouteLane::Text},
    {"page_image",
     [](const CommandCall& c) { return cmd_page_image(*c.session, c.args, default_page_ops()); }},
    {"auto_boxes",
     [](const CommandCall& c) { return cmd_auto_boxes(*c.session, c.args, default_page_ops()); }},
    {"span_boxes",
     [](const CommandCall& c) { return cmd_span_boxes(*c.session, c.args, default_page_ops()); }},
    {"export_file", [](const CommandCall& c) { return cmd_export_file(*c.session, c.args); }},
    {"preview_file", [](const CommandCall& c) { return cmd_preview_file(*c.session, c.args); }},
    {"export_redacted",
     [](const CommandCall& c) {
       return cmd_export_redacted(*c.session, c.args, default_page_ops());
     }},
    {"export_scheme", [](const CommandCall& c) { return cmd_export_scheme(c.args); }},
    {"export_mapping", [](const CommandCall& c) { return cmd_export_mapping(*c.session); }},
    {"batch_cancel", [](const CommandCall& c) { return cancel_batch(*c.session); }},
    {"batch_download", [](const CommandCall& c) { return batch_download(*c.session, c.args); }},
    {"check_update", answer_null},
    {"take_pending_file", answer_null},
    {"install_update", [](const CommandCall&) { return command_error(std::string(kNoInstall)); }},
    {"reveal", answer_desktop_only},
    {"open_file", answer_desktop_only},
    {"restore_file", answer_desktop_only},
    {"import_scheme", answer_desktop_only},
    {"import_mapping", answer_desktop_only},
    {"batch_pick_files", answer_desktop_only},
    {"batch_pick_output", answer_desktop_only},
    {"batch_pick_folder", answer_desktop_only},
}};

}  // namespace

std::size_t dict_count(std::string_view dict) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < dict.size()) {
    auto lf = dict.find('\n', pos);
    std::string_view line = dict.substr(pos, lf == std::string_view::npos ? dict.npos : lf - pos);
    if (line.ends_with('\r') && lf != std::string_view::npos) line.remove_suffix(1);
    if (!trim_whitespace(line).empty()) ++count;
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return count;
}

void add_web_commands(CommandTable& table, std::shared_ptr<const BatchRunner> batches) {
  for (const CommandEntry& entry : kCommands)
    table.add(std::string(entry.name), entry.run, entry.lane);
  table.add(
      "batch_start",
      [batches = std::move(batches)](const CommandCall& c) {
        return start_batch(c.state, c.session, c.args, *batches);
      },
      RouteLane::Main);
}

}  // namespace ostrel

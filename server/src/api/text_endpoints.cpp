#include "api/text_endpoints.h"

#include <atomic>
#include <optional>
#include <variant>

#include "api/api_router.h"
#include "core/mapping.h"
#include "core/schemes.h"
#include "main/blocking_pool.h"
#include "main/engine_pool.h"
#include "main/intake.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// Local copy until the shared request records (TextReq, RestoreReq, Opts,
// CustomRule) and their body readers land.
struct LocalCustomRule {
  std::string name;
  std::string pattern;
  Kind kind = Kind::Custom;
};

struct LocalOpts {
  std::optional<std::string> scheme;
  std::optional<Style> style;
  std::vector<std::string> whitelist;
  std::string dict;
  std::vector<LocalCustomRule> rules;
  std::optional<Mapping> mapping;
};

struct LocalTextReq {
  std::string text;
  LocalOpts opts;
};

struct LocalRestoreReq {
  std::string text;
  Mapping mapping;
};

struct ShapeError {
  std::string text;
};

using json = nlohmann::json;

std::string type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "number " + v.dump();
  }
}

[[noreturn]] void shape_fail(std::string path, std::string text) {
  throw ShapeError{path.empty() ? text : path + ": " + text};
}

std::string read_string(const json& v, const std::string& path) {
  if (!v.is_string()) shape_fail(path, "invalid type: " + type_name(v) + ", expected a string");
  return v.get<std::string>();
}

template <typename T>
T read_enum(const json& v, const std::string& path, std::optional<T> (*from_name)(std::string_view),
            const char* what) {
  std::string name;
  if (v.is_string()) {
    name = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    name = v.begin().key();
  } else {
    shape_fail(path, "invalid type: " + type_name(v) + ", expected " + what);
  }
  auto parsed = from_name(name);
  if (!parsed) shape_fail(path, "unknown variant `" + name + "`");
  return *parsed;
}

Mapping read_mapping(const json& v, const std::string& path) {
  if (!v.is_object()) shape_fail(path, "invalid type: " + type_name(v) + ", expected struct Mapping");
  Mapping m;
  auto e = v.find("entries");
  if (e == v.end()) shape_fail(path, "missing field `entries`");
  if (!e->is_object()) shape_fail(path + ".entries", "invalid type: " + type_name(*e) + ", expected a map");
  for (auto it = e->begin(); it != e->end(); ++it) {
    m.entries[it.key()] = read_string(it.value(), path + ".entries." + it.key());
  }
  if (auto s = v.find("style"); s != v.end()) {
    m.style = read_enum<Style>(*s, path + ".style", style_from_name, "enum Style");
  }
  if (auto c = v.find("custom"); c != v.end()) {
    if (!c->is_array()) shape_fail(path + ".custom", "invalid type: " + type_name(*c) + ", expected a sequence");
    for (std::size_t i = 0; i < c->size(); ++i) {
      const json& o = (*c)[i];
      std::string p = path + ".custom[" + std::to_string(i) + "]";
      if (!o.is_array() || o.size() != 3) shape_fail(p, "invalid type: " + type_name(o) + ", expected a tuple of size 3");
      m.custom.push_back(Override{read_enum<Kind>(o[0], p, kind_from_name, "enum Kind"),
                                  read_string(o[1], p), read_string(o[2], p)});
    }
  }
  return m;
}

LocalOpts read_opts(const json& v) {
  LocalOpts o;
  if (auto s = v.find("scheme"); s != v.end() && !s->is_null()) o.scheme = read_string(*s, "scheme");
  if (auto s = v.find("style"); s != v.end() && !s->is_null()) {
    o.style = read_enum<Style>(*s, "style", style_from_name, "enum Style");
  }
  if (auto w = v.find("whitelist"); w != v.end()) {
    if (!w->is_array()) shape_fail("whitelist", "invalid type: " + type_name(*w) + ", expected a sequence");
    for (std::size_t i = 0; i < w->size(); ++i) {
      o.whitelist.push_back(read_string((*w)[i], "whitelist[" + std::to_string(i) + "]"));
    }
  }
  if (auto d = v.find("dict"); d != v.end()) o.dict = read_string(*d, "dict");
  if (auto r = v.find("rules"); r != v.end()) {
    if (!r->is_array()) shape_fail("rules", "invalid type: " + type_name(*r) + ", expected a sequence");
    for (std::size_t i = 0; i < r->size(); ++i) {
      const json& x = (*r)[i];
      std::string p = "rules[" + std::to_string(i) + "]";
      if (!x.is_object()) shape_fail(p, "invalid type: " + type_name(x) + ", expected struct CustomRule");
      LocalCustomRule rule;
      if (auto n = x.find("name"); n != x.end()) rule.name = read_string(*n, p + ".name");
      auto pat = x.find("pattern");
      if (pat == x.end()) shape_fail(p, "missing field `pattern`");
      rule.pattern = read_string(*pat, p + ".pattern");
      auto k = x.find("kind");
      if (k == x.end()) shape_fail(p, "missing field `kind`");
      rule.kind = read_enum<Kind>(*k, p + ".kind", kind_from_name, "enum Kind");
      o.rules.push_back(std::move(rule));
    }
  }
  if (auto m = v.find("mapping"); m != v.end() && !m->is_null()) o.mapping = read_mapping(*m, "mapping");
  return o;
}

// Parses the body: the value, or the reply that refuses it.
template <typename T, typename Read>
std::variant<T, Response> read_body(const Request& request, Read read) {
  if (auto refusal = json_intake_refusal(request)) return *refusal;
  json doc;
  try {
    doc = json::parse(request.body.begin(), request.body.end());
  } catch (const json::exception& e) {
    std::string what = e.what();
    if (auto close = what.find("] "); close != std::string::npos) what = what.substr(close + 2);
    return json_syntax_refusal(what);
  }
  try {
    if (!doc.is_object()) shape_fail("", "invalid type: " + type_name(doc) + ", expected a map");
    return read(doc);
  } catch (const ShapeError& e) {
    return json_shape_refusal(e.text);
  }
}

LocalTextReq read_text_req(const json& doc) {
  auto t = doc.find("text");
  if (t == doc.end()) shape_fail("", "missing field `text`");
  LocalTextReq req;
  req.text = read_string(*t, "text");
  req.opts = read_opts(doc);
  return req;
}

LocalRestoreReq read_restore_req(const json& doc) {
  auto t = doc.find("text");
  if (t == doc.end()) shape_fail("", "missing field `text`");
  auto m = doc.find("mapping");
  if (m == doc.end()) shape_fail("", "missing field `mapping`");
  return LocalRestoreReq{read_string(*t, "text"), read_mapping(*m, "mapping")};
}

// What a request's options give the engine job and the masking.
struct RequestSettings {
  EngineConfig engine;
  Style style = Style::Placeholder;
};

// Local copy until the shared Settings record lands: the options as the
// engine configuration and the style, or the unknown-scheme text.
std::variant<RequestSettings, std::string> settings_from_opts(const LocalOpts& opts) {
  std::string id = opts.scheme.value_or("general");
  auto scheme = find_scheme(id);
  if (!scheme) return "没有这个方案：" + id;
  RequestSettings s;
  s.engine.disabled_kinds = scheme_disabled_kinds(*scheme);
  for (std::size_t i = 0; i < opts.whitelist.size(); ++i) {
    if (i) s.engine.whitelist_text += "\n";
    s.engine.whitelist_text += opts.whitelist[i];
  }
  for (const auto& r : opts.rules) s.engine.custom_rules.emplace_back(r.pattern, r.kind);
  s.engine.dictionary_text = opts.dict;
  s.style = opts.style.value_or(scheme->style);
  return s;
}

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::atomic<uint64_t> g_next_task_id{1};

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
  auto body = read_body<LocalTextReq>(*request, read_text_req);
  if (auto* refusal = std::get_if<Response>(&body)) return respond(std::move(*refusal));
  auto req = std::make_shared<LocalTextReq>(std::move(std::get<LocalTextReq>(body)));
  auto settings = settings_from_opts(req->opts);
  if (auto* text = std::get_if<std::string>(&settings)) return respond(api_error(*text));
  auto config = std::make_shared<EngineConfig>(std::get<RequestSettings>(settings).engine);
  run_api_task(state, respond, [state, req, config]() -> Response {
    auto spans = detect_with_engine(*state->engines, *config, req->text);
    if (!spans.ok()) return api_error_from_display(spans.error());
    std::u32string chars = chars_from_utf8(req->text);
    json list = json::array();
    for (const Span& s : *spans) list.push_back(api_span_json(s, chars));
    json reply = json::object();
    reply["spans"] = std::move(list);
    return api_json(dump(reply));
  });
}

void handle_mask(const StatePtr& state, RequestPtr request, Responder respond) {
  auto body = read_body<LocalTextReq>(*request, read_text_req);
  if (auto* refusal = std::get_if<Response>(&body)) return respond(std::move(*refusal));
  auto req = std::make_shared<LocalTextReq>(std::move(std::get<LocalTextReq>(body)));
  auto settings = settings_from_opts(req->opts);
  if (auto* text = std::get_if<std::string>(&settings)) return respond(api_error(*text));
  auto chosen = std::make_shared<RequestSettings>(std::get<RequestSettings>(std::move(settings)));
  run_api_task(state, respond, [state, req, chosen]() -> Response {
    auto spans = detect_with_engine(*state->engines, chosen->engine, req->text);
    if (!spans.ok()) return api_error_from_display(spans.error());
    // The engine is back in the pool; the masking works on this request's
    // own copy of the mapping.
    Mapping mapping = req->opts.mapping ? *req->opts.mapping : Mapping{};
    rebuild_index(mapping);
    mapping.style = chosen->style;
    std::string masked = mask_spans(req->text, *spans, mapping);
    json entries = json::object();
    for (const auto& [placeholder, original] : mapping.entries) entries[placeholder] = original;
    json reply = json::object();
    reply["count"] = spans->size();
    reply["mapping"] = json{{"entries", std::move(entries)}};
    reply["masked"] = std::move(masked);
    reply["restorable"] = chosen->style == Style::Placeholder;
    return api_json(dump(reply));
  });
}

void handle_restore(RequestPtr request, Responder respond) {
  auto body = read_body<LocalRestoreReq>(*request, read_restore_req);
  if (auto* refusal = std::get_if<Response>(&body)) return respond(std::move(*refusal));
  auto& req = std::get<LocalRestoreReq>(body);
  json reply = json::object();
  reply["text"] = restore_placeholders(req.text, req.mapping);
  respond(api_json(dump(reply)));
}

}  // namespace ostrel

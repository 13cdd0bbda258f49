/*
 * Reads the records that request bodies and parsed values carry. Body readers run a JsonCursor
 * over the raw text and, on failure, return its error with position and path. Value readers walk
 * an already parsed nlohmann::json through the tree helpers. A flat text request gathers its
 * option members into a Buffered object and passes them to the same read_opts_map that parsed
 * values use. The login form has its own form-urlencoded parser.
 */
#include "records/requests.h"

#include "records/json_cursor.h"
#include "records/mapping_json.h"
#include "records/stream_readers.h"
#include "records/tree_access.h"
#include "records/tree_readers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// A name's index here is the field number that read_opts_field switches on, so the order must
// match its cases.
constexpr std::array<std::string_view, 6> kOptsNames = {"scheme", "style", "whitelist",
                                                        "dict",   "rules", "mapping"};
constexpr std::array<std::string_view, 2> kRestoreFields = {"text", "mapping"};
constexpr std::array<std::string_view, 2> kJobFields = {"path", "rel"};

template <typename V>
std::optional<JsonError> read_opts_field(Opts& o, std::size_t f, const V& v) {
  // A null resets scheme, style or mapping to absent; whitelist, dict and rules hand the null to
  // their own readers.
  const bool null = tree::type_of(v) == tree::Type::Null;
  switch (f) {
    case 0: {
      if (null) {
        o.scheme.reset();
        return std::nullopt;
      }
      std::string s;
      if (auto err = tree::read_string(v, s)) return err;
      o.scheme = std::move(s);
      return std::nullopt;
    }
    case 1: {
      if (null) {
        o.style.reset();
        return std::nullopt;
      }
      auto style = read_style_tree(v);
      if (!style.ok()) return std::move(style).error();
      o.style = style.value();
      return std::nullopt;
    }
    case 2:
      return tree::read_list(
          v, o.whitelist, [](const V& item, std::string& s) { return tree::read_string(item, s); });
    case 3:
      return tree::read_string(v, o.dict);
    case 4: {
      auto rules = read_custom_rule_list_tree(v);
      if (!rules.ok()) return std::move(rules).error();
      o.rules = std::move(rules).value();
      return std::nullopt;
    }
    // Index 5, mapping.
    default: {
      if (null) {
        o.mapping.reset();
        return std::nullopt;
      }
      auto m = read_mapping_tree(v);
      if (!m.ok()) return std::move(m).error();
      o.mapping = std::move(m).value();
      return std::nullopt;
    }
  }
}

template <typename V>
BodyResult<Opts> read_opts_map(const V& v) {
  Opts o;
  // One flag per name in kOptsNames for tree::read_object; no member is required, and absent ones
  // keep their defaults.
  std::array<bool, 6> seen{};
  auto read_field = [&](std::size_t f, const V& value) { return read_opts_field(o, f, value); };
  if (auto err = tree::read_object(v, kOptsNames, seen, read_field)) return *err;
  return o;
}

BodyResult<Job> read_job_any(const nlohmann::json& v) {
  Job job;
  auto read_field = [&](std::size_t f, const nlohmann::json& value) {
    return tree::read_string(value, f == 0 ? job.path : job.rel);
  };
  if (v.is_object()) {
    std::array<bool, 2> seen{};
    if (auto err = tree::read_object(v, kJobFields, seen, read_field)) return *err;
    // path is required; rel stays empty when absent.
    if (!seen[0]) return tree::data_error(msg_missing_field("path"));
    return job;
  }
  if (v.is_array()) {
    // Only position 0 is required, so a one-element array gives a job with an empty rel; the 0
    // passed on is the number of elements found.
    auto missing = [](std::size_t i) -> std::optional<JsonError> {
      if (i == 0) return tree::data_error(msg_invalid_length(0, expect_struct_with("Job", 2)));
      return std::nullopt;
    };
    if (auto err = tree::read_positional(v, 2, read_field, missing)) return *err;
    return job;
  }
  return tree::invalid_type(v, kExpectJob);
}

// Linear scan over the six option names.
bool is_option_name(std::string_view key) {
  for (std::string_view name : kOptsNames) {
    if (name == key) return true;
  }
  return false;
}

// The option members of a text request are kept in body order and read
// once the whole object is known.
bool read_text_req(JsonCursor& cur, TextReq& out) {
  // Peeking before entering lets a non-object be reported as the wrong type instead of as a syntax
  // error.
  if (cur.peek() != '{') return cur.fail_invalid_type(kExpectTextReq);
  if (!cur.enter()) return false;
  Buffered rest = Buffered::object();
  bool have_text = false;
  bool first = true;
  std::string key;
  for (;;) {
    // A negative result is a failure already recorded in the cursor; zero ends the object.
    int r = cur.object_next_key(first, key);
    if (r < 0) return false;
    if (r == 0) break;
    if (key == "text") {
      // text is not part of Opts, so its duplicates are refused here.
      if (have_text) return cur.fail_data(msg_duplicate_field("text"));
      if (!cur.object_colon()) return false;
      // push_key and pop_path keep the path correct for errors inside the value.
      cur.push_key(key);
      if (!read_string_from_json_text(cur, out.text)) return false;
      cur.pop_path();
      have_text = true;
      continue;
    }
    if (!cur.object_colon()) return false;
    cur.push_key(key);
    if (is_option_name(key)) {
      // The member is appended first so that the value is parsed into it in place; a repeated
      // option name gets a member each time, and read_opts_map decides on them.
      rest.members().push_back(BufferedMember{key, Buffered()});
      if (!cur.parse_value(rest.members().back().second)) return false;
    } else {
      // Dropped later without a look; only its syntax counts.
      SkipValue skip;
      if (!cur.parse_value(skip)) return false;
    }
    cur.pop_path();
  }
  if (!have_text) return cur.fail_data(msg_missing_field("text"));
  auto opts = read_opts_map(rest);
  // Only the message of an options error is kept; the failure is raised through the cursor.
  if (!opts.ok()) return cur.fail_data(std::move(opts).error().message);
  out.opts = std::move(opts).value();
  return true;
}

bool read_restore_req(JsonCursor& cur, RestoreReq& out) {
  // Field 0 is text and field 1 is mapping, following kRestoreFields.
  auto read_field = [&](std::size_t f) {
    if (f == 0) return read_string_from_json_text(cur, out.text);
    return read_mapping_from_json_text(cur, out.mapping);
  };
  int c = cur.peek();
  if (c == '{') {
    std::array<bool, 2> seen{};
    if (!read_object_text(cur, kRestoreFields, seen, read_field)) return false;
    // Both members are required.
    if (!seen[0]) return cur.fail_data(msg_missing_field("text"));
    if (!seen[1]) return cur.fail_data(msg_missing_field("mapping"));
    return true;
  }
  if (c == '[') {
    // i is both the absent position and the number of elements read, giving an invalid-length
    // error.
    auto missing = [&](std::size_t i) {
      return cur.fail_data(msg_invalid_length(i, expect_struct_with("RestoreReq", 2)));
    };
    return read_positional_text(cur, 2, read_field, missing);
  }
  return cur.fail_invalid_type(kExpectRestoreReq);
}

// -1 marks a non-hex character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: '+' is a blank, %XX a byte; a broken escape stays as written.
std::string form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 &&
               hex_digit(s[i + 2]) >= 0) {
      // "%41" gives 4*16+1 = 65.
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  // Decoded bytes may not form valid UTF-8, so they pass through sanitize_utf8.
  return sanitize_utf8(out);
}

}  // namespace

BodyResult<TextReq> read_text_req_from_body(std::string_view body) {
  JsonCursor cur(body);
  TextReq req;
  // finish refuses anything but white space after the value.
  if (!read_text_req(cur, req) || !cur.finish()) return cur.take_error();
  return req;
}

BodyResult<RestoreReq> read_restore_req_from_body(std::string_view body) {
  JsonCursor cur(body);
  RestoreReq req;
  if (!read_restore_req(cur, req) || !cur.finish()) return cur.take_error();
  return req;
}

BodyResult<nlohmann::json> read_value_from_body(std::string_view body) {
  JsonCursor cur(body);
  nlohmann::json value;
  if (!cur.parse_value(value) || !cur.finish()) return cur.take_error();
  return value;
}

Result<Opts> read_opts_map_from_value(const nlohmann::json& value) {
  // Checked here so that the error names struct Opts.
  if (!value.is_object()) return tree::invalid_type(value, kExpectOpts).to_error();
  return to_result(read_opts_map(value));
}

Result<LoginForm> read_login_form(std::string_view body) {
  std::optional<std::string> password;
  std::size_t start = 0;
  // Using <= lets a body ending in '&' reach its last, empty pair; an empty body yields one empty
  // pair and then exits.
  while (start <= body.size()) {
    std::size_t amp = body.find('&', start);
    if (amp == std::string_view::npos) amp = body.size();
    std::string_view pair = body.substr(start, amp - start);
    start = amp + 1;
    // Empty pairs, e.g. from "a&&b", are skipped.
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    // The key is decoded before comparing, so "pass%77ord" matches; other keys are ignored.
    std::string key = form_decode(pair.substr(0, eq));
    if (key != "password") continue;
    // A second password field is refused.
    if (password) return error_from_json(msg_duplicate_field("password"));
    // A bare "password" with no '=' gives an empty password.
    password = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  if (!password) return error_from_json(msg_missing_field("password"));
  return LoginForm{std::move(*password)};
}

Result<std::vector<Job>> read_job_list_from_value(const nlohmann::json& value) {
  std::vector<Job> jobs;
  // Each item goes through read_job_any, so either the object or the positional form is accepted;
  // an item's error becomes the list's error.
  auto err = tree::read_list(value, jobs,
                             [](const nlohmann::json& item, Job& out) -> std::optional<JsonError> {
                               auto job = read_job_any(item);
                               if (!job.ok()) return std::move(job).error();
                               out = std::move(job).value();
                               return std::nullopt;
                             });
  if (err) return err->to_error();
  return jobs;
}

}  // namespace ostrel

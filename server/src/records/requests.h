// The records in which requests reach the server: the options of a request,
// the text and restore requests of the REST API, the login form and the
// batch items of the browser, and request bodies read as any JSON value.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "mask/mapping.h"
#include "records/custom_rule.h"
#include "records/json_error.h"

namespace ostrel {

// The options of one request. Absent scheme, style and mapping are decided
// where the options are applied.
struct Opts {
  std::optional<std::string> scheme;
  std::optional<Style> style;
  std::vector<std::string> whitelist;
  std::string dict;
  std::vector<CustomRule> rules;
  std::optional<Mapping> mapping;
};

// A text and its options, side by side in one flat object.
struct TextReq {
  std::string text;
  Opts opts;
};

struct RestoreReq {
  std::string text;
  Mapping mapping;
};

struct LoginForm {
  std::string password;
};

struct Job {
  std::string path;
  std::string rel;

  friend bool operator==(const Job&, const Job&) = default;
};

inline constexpr std::string_view kExpectOpts = "struct Opts";
inline constexpr std::string_view kExpectTextReq = "struct TextReq";
inline constexpr std::string_view kExpectRestoreReq = "struct RestoreReq";
inline constexpr std::string_view kExpectJob = "struct Job";

// Request bodies: one JSON value with only white space around it. The
// error keeps its class (syntax or data), position and path; its text for
// a reply is fmt_body_error(error).
BodyResult<TextReq> read_text_req_from_body(std::string_view body);
BodyResult<RestoreReq> read_restore_req_from_body(std::string_view body);
BodyResult<nlohmann::json> read_value_from_body(std::string_view body);

// Options from a parsed value, an object.
Result<Opts> read_opts_map_from_value(const nlohmann::json& value);

// An application/x-www-form-urlencoded body with one `password` field.
Result<LoginForm> read_login_form(std::string_view body);

Result<std::vector<Job>> read_job_list_from_value(const nlohmann::json& value);

}  // namespace ostrel

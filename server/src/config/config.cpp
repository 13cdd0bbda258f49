/*
 * Turns environment variables into a Config. Every reader takes an EnvReader, so tests can pass a
 * lookup function in place of the process environment from process_env. Text values count only
 * when valid UTF-8 and not blank. Numbers go through read_unsigned, fall back to a default when
 * unreadable or zero, and some are capped at a ceiling. Switches accept a small set of words and
 * give an error otherwise, which personal_mode_chosen passes on to stop the start. describe_config
 * shows only whether password and token are set, never their values.
 */
#include "config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// A value counts as set when it is valid UTF-8 and not blank; it is then
// used exactly as given.
std::optional<std::string> read_text(const EnvReader& env, const char* name) {
  auto value = env(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  if (trim_whitespace(*value).empty()) return std::nullopt;
  return value;
}

// A set value read as an unsigned decimal number: at most one leading "+",
// then ASCII digits only, within 64 bits. None for anything else.
std::optional<uint64_t> read_unsigned(const std::optional<std::string>& value) {
  // Blank is tested on the trimmed value, but the digits are not trimmed: " 5" is rejected at the
  // space.
  if (!value || !is_valid_utf8(*value) || trim_whitespace(*value).empty()) return std::nullopt;
  std::string_view s = *value;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // n*10+digit fits in 64 bits exactly when n <= (UINT64_MAX-digit)/10. "18446744073709551616"
    // fails at its last digit.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

uint64_t default_max_inflight_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  // If sysconf cannot tell, the fallback is 2 GiB. Otherwise a quarter of physical memory: 16 GiB
  // of RAM gives 4 GiB.
  if (pages <= 0 || page_size <= 0) return uint64_t{2} << 30;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) / 4;
}

EnvReader process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

std::string default_data_folder(const EnvReader& env, std::string_view system_folder) {
  if (auto given = read_text(env, "STATE_DIRECTORY")) {
    // systemd lists the folders of StateDirectory= separated by colons.
    const std::string first = given->substr(0, given->find(':'));
    // A relative first entry is ignored and the search goes on.
    if (first.starts_with("/")) return first;
  }
  const std::string system(system_folder);
  // For "/var/lib/x" the parent is "/var/lib". For "/x" it is empty, so the root is checked.
  const std::string parent = system.substr(0, system.rfind('/'));
  struct stat st {};
  // The system folder is taken if it already exists as a directory, or if its parent is writable
  // so it can be created.
  if ((::stat(system.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ||
      ::access(parent.empty() ? "/" : parent.c_str(), W_OK) == 0) {
    return system;
  }
  if (auto xdg = read_text(env, "XDG_DATA_HOME"); xdg && xdg->starts_with("/")) {
    return *xdg + "/ostrel-reredizevid";
  }
  if (auto home = read_text(env, "HOME"); home && home->starts_with("/")) {
    return *home + "/.local/share/ostrel-reredizevid";
  }
  // With no usable alternative, the system folder is returned even though it failed the checks
  // above.
  return system;
}

// Unset or unreadable gives 2, 0 is raised to 1, and anything above 16 is capped: "40" gives 16.
uint32_t parse_workers(const std::optional<std::string>& value) {
  constexpr uint32_t kDefault = 2;
  std::optional<uint64_t> n = read_unsigned(value);
  if (!n) return kDefault;
  if (*n == 0) return 1;
  if (*n > 16) return 16;
  return static_cast<uint32_t>(*n);
}

uint64_t parse_max_inflight_bytes(const std::optional<std::string>& value) {
  std::optional<uint64_t> n = read_unsigned(value);
  if (!n || *n == 0) return default_max_inflight_bytes();
  return *n;
}

uint64_t parse_byte_count(const std::optional<std::string>& value, uint64_t fallback) {
  std::optional<uint64_t> n = read_unsigned(value);
  return !n || *n == 0 ? fallback : *n;
}

uint32_t parse_max_connections(const std::optional<std::string>& value) {
  constexpr uint32_t kDefault = 10'000;
  // Unlike the other numbers, this reads trimmed digits with no "+". At most 9 digits means at
  // most 999,999,999, which cannot overflow 32 bits. Anything else gives the default.
  if (!value) return kDefault;
  std::string_view s = trim_whitespace(*value);
  if (s.empty() || s.size() > 9) return kDefault;
  uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return kDefault;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n == 0 ? kDefault : n;
}

uint32_t parse_max_pages(const std::optional<std::string>& value) {
  std::optional<uint64_t> n = read_unsigned(value);
  if (!n || *n == 0) return kDefaultMaxPagesSetting;
  // Capped at 1,000,000 pages.
  return static_cast<uint32_t>(std::min<uint64_t>(*n, 1'000'000));
}

uint32_t parse_job_timeout_seconds(const std::optional<std::string>& value) {
  std::optional<uint64_t> n = read_unsigned(value);
  if (!n || *n == 0) return kDefaultJobTimeoutSeconds;
  // Capped at 7 days, 604,800 seconds.
  return static_cast<uint32_t>(std::min<uint64_t>(*n, 7 * 24 * 3600));
}

uint32_t parse_pdf_page_timeout_seconds(const std::optional<std::string>& value) {
  std::optional<uint64_t> n = read_unsigned(value);
  if (!n || *n == 0) return kDefaultPdfPageTimeoutSeconds;
  // Capped at one day, 86,400 seconds.
  return static_cast<uint32_t>(std::min<uint64_t>(*n, 24 * 3600));
}

Config load_config(const EnvReader& env) {
  Config c;
  if (auto v = read_text(env, "OSTREL_ADDR")) c.addr = *v;
  if (auto v = read_text(env, "OSTREL_MODELS")) c.models = *v;
  if (auto v = read_text(env, "OSTREL_WEB")) c.web = *v;
  if (auto v = read_text(env, "OSTREL_SHIM")) c.shim = *v;
  if (auto v = read_text(env, "OSTREL_DATA")) {
    c.data = *v;
  } else {
    c.data = default_data_folder(env);
  }
  c.password = read_text(env, "OSTREL_PASSWORD");
  c.token = read_text(env, "OSTREL_TOKEN");
  c.workers = parse_workers(env("OSTREL_WORKERS"));
  c.max_connections = parse_max_connections(env("OSTREL_MAX_CONNECTIONS"));
  c.max_inflight_bytes = parse_max_inflight_bytes(env("OSTREL_MAX_INFLIGHT_BYTES"));
  // Falls back to Config's own default and is capped at max_connections, which must be parsed
  // first. With OSTREL_MAX_CONNECTIONS=100, a per-client value of 500 becomes 100.
  c.max_connections_per_client = static_cast<uint32_t>(std::min<uint64_t>(
      parse_byte_count(env("OSTREL_MAX_CONNECTIONS_PER_CLIENT"), c.max_connections_per_client),
      c.max_connections));
  c.allowed_hosts = parse_allowed_hosts(env("OSTREL_ALLOWED_HOSTS"));
  // A value nobody can read trusts nothing.
  auto trust = read_switch(env, "OSTREL_TRUST_FORWARDED_HOST");
  c.trust_forwarded_host = trust.ok() && trust->value_or(false);
  c.mcp_session_bytes = parse_byte_count(env("OSTREL_MCP_SESSION_BYTES"), c.mcp_session_bytes);
  c.session_file_bytes = parse_byte_count(env("OSTREL_SESSION_FILE_BYTES"), c.session_file_bytes);
  c.result_bytes_per_session =
      parse_byte_count(env("OSTREL_RESULT_BYTES_PER_SESSION"), c.result_bytes_per_session);
  c.result_bytes_total = parse_byte_count(env("OSTREL_RESULT_BYTES_TOTAL"), c.result_bytes_total);
  c.max_pages = parse_max_pages(env("OSTREL_MAX_PAGES"));
  c.job_timeout_seconds = parse_job_timeout_seconds(env("OSTREL_JOB_TIMEOUT"));
  c.pdf_page_timeout_seconds = parse_pdf_page_timeout_seconds(env("OSTREL_PDF_PAGE_TIMEOUT"));
  return c;
}

Result<std::optional<bool>> read_switch(const EnvReader& env, const char* name) {
  auto value = env(name);
  // Unset is not an error; it gives an empty optional.
  if (!value) return std::optional<bool>();
  std::string word;
  if (is_valid_utf8(*value)) {
    // Only ASCII letters are lowered, so "TRUE" and "On" are accepted.
    for (char c : trim_whitespace(*value)) {
      word += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // Set to nothing: as if not set.
    if (word.empty()) return std::optional<bool>();
    if (word == "1" || word == "true" || word == "yes" || word == "on") return std::optional(true);
    if (word == "0" || word == "false" || word == "no" || word == "off") {
      return std::optional(false);
    }
  }
  // Reached for invalid UTF-8 or an unknown word. The value is sanitised before it goes into the
  // message, which names the variable and the accepted words.
  return error_from_message(
      std::string(name) + " 的值「" + sanitize_utf8(*value) +
      "」看不懂：打开请设为 1、true、yes 或 on，关闭请设为 0、false、no 或 off");
}

Result<bool> personal_mode_chosen(int argc, const char* const* argv, const EnvReader& env) {
  // A value nobody can read ends the start even beside "--personal": the
  // other mode would listen on the network, and guessing is no choice here.
  auto from_env = read_switch(env, "OSTREL_PERSONAL");
  if (!from_env.ok()) return std::move(from_env).error();
  // The scan includes argv[0]. "--personal" anywhere wins over OSTREL_PERSONAL=0.
  for (int i = 0; i < argc; ++i) {
    if (argv[i] && std::string_view(argv[i]) == "--personal") return true;
  }
  return from_env->value_or(false);
}

// Separators are commas and whitespace; names are lowered to ASCII lowercase, and empty pieces are
// dropped.
std::vector<std::string> parse_allowed_hosts(const std::optional<std::string>& value) {
  std::vector<std::string> out;
  if (!value || !is_valid_utf8(*value)) return out;
  std::string piece;
  auto flush = [&] {
    std::string_view name = piece;
    // "[::1]:8080" and "host:8080" lose the port; a bare IPv6 address has
    // more than one colon and keeps them.
    if (!name.empty() && name.front() == '[') {
      // Keeps everything through ']'. With no ']', npos+1 wraps to 0, so the name becomes empty
      // and is dropped.
      name = name.substr(0, name.find(']') + 1);
    } else if (auto colon = name.find(':');
               colon != std::string_view::npos && name.find(':', colon + 1) == name.npos) {
      name = name.substr(0, colon);
    }
    // A trailing dot is removed: "Example.com." becomes "example.com". A lone "." is dropped.
    if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
    if (!name.empty() && name != ".") out.emplace_back(name);
    piece.clear();
  };
  for (char c : *value) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      flush();
    } else {
      piece += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  flush();
  return out;
}

// Builds one line listing the named fields only; data, allowed hosts and the byte limits do not
// appear.
std::string describe_config(const Config& config) {
  std::string out = "addr=" + config.addr + " models=" + config.models + " web=" + config.web +
                    " shim=" + config.shim + " workers=" + std::to_string(config.workers) +
                    " max_inflight_bytes=" + std::to_string(config.max_inflight_bytes) +
                    " max_pages=" + std::to_string(config.max_pages) +
                    " job_timeout=" + std::to_string(config.job_timeout_seconds) +
                    " pdf_page_timeout=" + std::to_string(config.pdf_page_timeout_seconds);
  out += config.password ? " password=(set)" : " password=(none)";
  out += config.token ? " token=(set)" : " token=(none)";
  out += config.personal ? " mode=personal" : " mode=private";
  return out;
}

}  // namespace ostrel

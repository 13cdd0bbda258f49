// Start-up configuration, read once from the environment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace ostrel {

inline constexpr uint32_t kDefaultMaxPagesSetting = 2'000;
inline constexpr uint32_t kDefaultJobTimeoutSeconds = 600;
inline constexpr uint32_t kDefaultPdfPageTimeoutSeconds = 60;

// A quarter of the machine's physical memory (2 GiB when it cannot be read).
uint64_t default_max_inflight_bytes();

struct Config {
  std::string addr = "0.0.0.0:8080";
  std::string models = "models";
  std::string web = "web/app";
  std::string shim = "web";
  // The server's data folder in the private-deployment mode (OSTREL_DATA,
  // else `default_data_folder`): what it must remember across restarts,
  // the placeholder numbers MCP sessions handed out. Made at start. Empty
  // (only a configuration made in code): kept in memory.
  std::string data;
  std::optional<std::string> password;
  std::optional<std::string> token;
  uint32_t workers = 2;
  // Open connections the server holds; more are closed as they arrive.
  uint32_t max_connections = 10'000;
  // Open connections one client address (an IPv6 /64) may hold
  // (OSTREL_MAX_CONNECTIONS_PER_CLIENT); more from it are closed as they
  // arrive.
  uint32_t max_connections_per_client = 1'000;
  // Host names besides IP literals, localhost and this machine's own name
  // that requests may be addressed to (OSTREL_ALLOWED_HOSTS, lower case,
  // without ports); an entry beginning with "." stands for every name
  // under it.
  std::vector<std::string> allowed_hosts;
  // X-Forwarded-Host names the host the client used
  // (OSTREL_TRUST_FORWARDED_HOST): only behind a proxy that sets it.
  bool trust_forwarded_host = false;
  // What the mapping tables of all MCP sessions may hold together, in
  // bytes (OSTREL_MCP_SESSION_BYTES).
  uint64_t mcp_session_bytes = uint64_t{256} << 20;
  // What the files open in all browser sessions may hold together, in
  // bytes (OSTREL_SESSION_FILE_BYTES); over it, the files of the sessions
  // used longest ago are closed.
  uint64_t session_file_bytes = uint64_t{512} << 20;
  // Cap on the work of request bodies in flight on the pool for blocking
  // work, in bytes (see Admission); over it, requests wait their turn.
  uint64_t max_inflight_bytes = default_max_inflight_bytes();
  // What restored-result links may hold for one MCP session and in all,
  // in bytes (OSTREL_RESULT_BYTES_PER_SESSION, OSTREL_RESULT_BYTES_TOTAL);
  // over either, the oldest results are dropped.
  uint64_t result_bytes_per_session = uint64_t{64} << 20;
  uint64_t result_bytes_total = uint64_t{1} << 30;
  // Pages one PDF file or multi-page image may have (OSTREL_MAX_PAGES).
  uint32_t max_pages = kDefaultMaxPagesSetting;
  // How long one request's work may run before it is stopped with an
  // error, in seconds (OSTREL_JOB_TIMEOUT).
  uint32_t job_timeout_seconds = kDefaultJobTimeoutSeconds;
  // How long the PDF library may work on one page of a file before its
  // helper is ended and the job refused, in seconds
  // (OSTREL_PDF_PAGE_TIMEOUT).
  uint32_t pdf_page_timeout_seconds = kDefaultPdfPageTimeoutSeconds;
  bool personal = false;
};

// Reads one variable: none when unset. Tests hand in their own table.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;
EnvReader process_env();

// Never fails: every unusable value falls back to its default.
Config load_config(const EnvReader& env = process_env());

// The system's folder for the private deployment's data.
inline constexpr std::string_view kSystemDataFolder = "/var/lib/ostrel-reredizevid";
// The private deployment's data folder when OSTREL_DATA is not set: the
// same wherever the server is started from, so that a restart finds what
// the last run kept. The folder a service manager made for the service
// (STATE_DIRECTORY, its first entry), else `system_folder` when it exists
// or its parent can be written (a server run by root or by a service
// account that was given it), else "ostrel-reredizevid" in the user's
// data folder (XDG_DATA_HOME, else HOME/.local/share), and `system_folder`
// when nothing of these is known. Never the personal mode's folder.
std::string default_data_folder(const EnvReader& env,
                                std::string_view system_folder = kSystemDataFolder);

// The worker count of a set OSTREL_WORKERS value.
uint32_t parse_workers(const std::optional<std::string>& value);

// The connection cap of a set OSTREL_MAX_CONNECTIONS value: a decimal
// number from 1 up; anything else gives 10,000.
uint32_t parse_max_connections(const std::optional<std::string>& value);

// The cap of a set OSTREL_MAX_INFLIGHT_BYTES value: a plain decimal number
// of bytes; unset, unreadable or 0 gives the default.
uint64_t parse_max_inflight_bytes(const std::optional<std::string>& value);

// A byte count: a plain decimal number from 1 up; unset, unreadable or 0
// gives `fallback`.
uint64_t parse_byte_count(const std::optional<std::string>& value, uint64_t fallback);

// A yes-or-no variable: 1, true, yes, on and 0, false, no, off in any
// letter case with white space around; none when unset or blank; an error
// naming the variable and the value for anything else.
Result<std::optional<bool>> read_switch(const EnvReader& env, const char* name);

// True when any argument is exactly "--personal" or OSTREL_PERSONAL says
// yes; an error when OSTREL_PERSONAL holds anything unreadable.
Result<bool> personal_mode_chosen(int argc, const char* const* argv, const EnvReader& env);
// OSTREL_MAX_PAGES: a decimal number of pages from 1 up; anything else
// gives 2,000.
uint32_t parse_max_pages(const std::optional<std::string>& value);
// OSTREL_JOB_TIMEOUT: a decimal number of seconds from 1 up; anything
// else gives 600 (ten minutes).
uint32_t parse_job_timeout_seconds(const std::optional<std::string>& value);
// OSTREL_PDF_PAGE_TIMEOUT: a decimal number of seconds from 1 up (at most
// a day); anything else gives 60.
uint32_t parse_pdf_page_timeout_seconds(const std::optional<std::string>& value);

// The host names of a set OSTREL_ALLOWED_HOSTS value: separated by commas
// or white space, lower-cased, a trailing ":port" and a trailing dot
// dropped, empty pieces skipped.
std::vector<std::string> parse_allowed_hosts(const std::optional<std::string>& value);

// Describes the configuration for logs without its secrets.
std::string describe_config(const Config& config);

}  // namespace ostrel

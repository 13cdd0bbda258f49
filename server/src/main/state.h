// The one shared state of the running server, the sessions kept in it, and
// the small shared helpers for identifiers and dates.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/mapping.h"
#include "main/config.h"
#include "main/events.h"
#include "records/settings.h"

namespace ostrel {

class BlockingPool;
class EnginePool;

using SteadyTime = std::chrono::steady_clock::time_point;

// A new browser session's settings: both flags off, everything else empty.
inline Settings new_session_settings() {
  Settings s;
  s.auto_report = false;
  return s;
}

// Everything one session works on, behind the session's own mutex.
struct SessionState {
  Mapping mapping;
  Settings settings = new_session_settings();
  std::string dict;
  std::optional<SteadyTime> last_activity;
};

struct Session {
  EventChannel events{256};
  std::mutex mutex;  // guards `state`
  SessionState state;
  std::atomic<bool> logged_in{false};
  std::atomic<bool> batch_cancel{false};
  std::atomic<bool> batch_running{false};
};

using SessionPtr = std::shared_ptr<Session>;

inline constexpr auto kSessionIdle = std::chrono::seconds(14'400);
inline constexpr auto kSweepInterval = std::chrono::seconds(300);

struct AppState {
  Config config;
  std::shared_ptr<EnginePool> engines;
  // The pool for blocking work (engine jobs); owned by the transport.
  std::shared_ptr<BlockingPool> blocking;
  std::string key;  // the server key, 32 lowercase hex digits
  std::mutex model_error_mutex;
  std::optional<std::string> model_error;
  std::atomic<bool> models_ready{false};
  std::mutex sessions_mutex;
  std::map<std::string, SessionPtr, std::less<>> sessions;
  std::atomic<uint16_t> port{0};
  std::mutex last_request_mutex;
  SteadyTime last_request = std::chrono::steady_clock::now();
  std::atomic<uint64_t> event_streams{0};

  std::optional<std::string> current_model_error();
};

using StatePtr = std::shared_ptr<AppState>;

// Finds or creates the session of `id` and stamps its last activity.
SessionPtr session_for(AppState& state, std::string_view id);

// Removes idle sessions; the caller holds the table's mutex.
void expire_sessions(std::map<std::string, SessionPtr, std::less<>>& sessions, SteadyTime now);

// One sweep: locks the table and drops sessions idle for four hours.
void sweep_sessions_once(AppState& state);

// 32 lowercase hexadecimal characters from the system's random source.
std::string random_hex();
std::string hex_lower(std::string_view bytes);
// Today's date in UTC+8 as YYYY-MM-DD; `unix_seconds` defaults to now.
std::string today_ymd();
std::string ymd_from_unix_seconds(int64_t unix_seconds);

}  // namespace ostrel

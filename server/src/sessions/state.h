// The one shared state of the running server, the sessions kept in it, and
// the small shared helpers for identifiers and dates.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/config.h"
#include "core/random_id.h"
#include "detect/link_spans.h"
#include "document/document.h"
#include "mask/mapping.h"
#include "records/settings.h"
#include "sessions/commands.h"
#include "sessions/events.h"
#include "sessions/issued_numbers.h"
#include "sessions/mcp_sessions.h"
#include "sessions/open_files.h"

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

// The file opened in the browser, with the name it was uploaded under.
struct OpenFile {
  std::string name;
  Document document;
  // Found when the file was opened: what masking needs of its links.
  LinkSpans link_spans;
  // Its entry among all sessions' open files; goes with the file.
  FileCharge charge = {};
};

// A file kept in a session under an id: a pending upload, or the one
// result ("result") of a restored-result link.
struct PendingUpload {
  std::string name;
  std::string bytes;
  uint64_t order = 0;  // arrival rank within the session; the oldest go first
};

// One masked file of the session's last batch, kept for download.
struct BatchOutput {
  std::string rel;
  std::string name;
  std::string bytes;
};

// Everything one session works on, behind the session's own mutex.
struct SessionState {
  std::optional<OpenFile> open_file;
  Mapping mapping;
  Settings settings = new_session_settings();
  std::string dict;
  std::optional<SteadyTime> last_activity;
  std::map<std::string, PendingUpload, std::less<>> uploads;
  std::vector<BatchOutput> batch_outputs;
  uint64_t uploads_added = 0;
  // Upload ids the running batch has yet to read; never dropped for room.
  std::set<std::string, std::less<>> batch_needs;
  // The name of the open file closed to make room for other sessions'
  // files, until another is opened: the page is told to open it again.
  std::optional<std::string> closed_for_room;
};

struct Session {
  // Names this Session object, not its id: a browser that keeps its cookie
  // across a restart or an expiry gets a new Session under the old id, and
  // the page tells the two apart by this stamp.
  const std::string stamp = random_hex();
  EventChannel events{256};
  std::mutex mutex;  // guards `state`
  SessionState state;
  std::atomic<bool> logged_in{false};
  std::atomic<bool> batch_cancel{false};
  std::atomic<bool> batch_running{false};
  // Moved on by the browser's cancel: an open or a black-out export that
  // began under another value stops at its next page.
  std::atomic<uint64_t> page_jobs{0};
};

using SessionPtr = std::shared_ptr<Session>;

inline constexpr auto kSessionIdle = std::chrono::seconds(14'400);
inline constexpr auto kSweepInterval = std::chrono::seconds(300);
// An engine's OCR sessions give their memory back once no OCR page has run
// on it for this long: giving it back after every page would make the next
// page fault it all in again, about twice a page's CPU.
inline constexpr auto kOcrIdleGiveBack = std::chrono::seconds(2);
inline constexpr auto kOcrIdleCheck = std::chrono::seconds(1);

using SessionMap = std::map<std::string, SessionPtr, std::less<>>;

// A client that never sends cookies back gets a new id on every request, so
// ids issued to clients that have not yet returned them are kept apart:
// they cost only an entry in `FreshSessions` (no Session until a handler
// asks for one), expire sooner and are capped in number, the oldest
// dropped first.
struct FreshSessionLimits {
  std::chrono::seconds idle{600};
  std::size_t cap = 10'000;
};

// The issued ids not yet returned, oldest first. Guarded by the session
// table's mutex.
class FreshSessions {
 public:
  FreshSessions() = default;
  FreshSessions(const FreshSessions&) = delete;
  FreshSessions& operator=(const FreshSessions&) = delete;

  void add(std::string id, SteadyTime issued);
  bool contains(std::string_view id) const { return index_.count(id) != 0; }
  // False when the id was not fresh.
  bool remove(std::string_view id);
  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  const std::string& oldest_id() const { return order_.front().id; }
  SteadyTime oldest_issued() const { return order_.front().issued; }
  void pop_oldest();

 private:
  struct Entry {
    std::string id;
    SteadyTime issued;
  };
  std::list<Entry> order_;
  // Keys view the ids held by `order_`, whose nodes never move.
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

// The results that restored-result links hold, for their caps: oldest
// first, and per owner (the MCP session that made them) in the same order.
// Its mutex is taken before the session table's, never after it.
struct HeldResult {
  std::string id;  // the link id
  std::string owner;
  uint64_t bytes = 0;
};
struct ResultLinkBook {
  std::mutex mutex;
  std::list<HeldResult> held;
  std::unordered_map<std::string, std::list<std::list<HeldResult>::iterator>> by_owner;
  std::unordered_map<std::string, uint64_t> owner_bytes;
  uint64_t total_bytes = 0;
};

struct AppState {
  Config config;
  std::shared_ptr<EnginePool> engines;
  // The pool for blocking work (engine jobs); owned by the transport.
  std::shared_ptr<BlockingPool> blocking;
  std::string key;  // the server key, 32 lowercase hex digits
  std::mutex model_error_mutex;
  std::optional<std::string> model_error;
  std::atomic<bool> models_ready{false};
  // The NER model is not installed at all (no `ner` folder), as opposed to
  // one that failed to load; `model_error` still says why rules alone run.
  std::atomic<bool> model_absent{false};
  std::mutex sessions_mutex;  // guards `sessions` and `fresh_sessions`
  SessionMap sessions;
  FreshSessions fresh_sessions;
  FreshSessionLimits fresh_limits;  // fixed before serving
  std::atomic<uint16_t> port{0};
  std::mutex last_request_mutex;
  SteadyTime last_request = std::chrono::steady_clock::now();
  std::atomic<uint64_t> event_streams{0};
  // Silence after which an event stream sends its keep-alive comment;
  // fixed before serving (tests shorten it).
  std::chrono::milliseconds event_keepalive{std::chrono::seconds(15)};
  // Fills the state of each session as it is created, under the table's
  // mutex (the personal mode reads the user's settings and dictionary
  // here); none leaves the initial state. Fixed before serving.
  std::function<void(SessionState&)> prepare_session;
  ResultLinkBook result_links;
  // The files open in browser sessions, for their bound in all.
  OpenFileBook open_files;
  // The sessions of MCP clients, apart from the browser's (`sessions`).
  McpSessions mcp_sessions;
  // What every MCP session numbers after; read from the data folder
  // before serving.
  IssuedNumbers mcp_numbers;
  // Every command the page may run; filled at start-up.
  CommandTable commands;

  std::optional<std::string> current_model_error();
};

using StatePtr = std::shared_ptr<AppState>;

// Records a session id just issued to a client that sent no usable cookie.
// The session counts as fresh until the client brings the id back; when
// the fresh ones would pass the cap, the oldest is dropped.
void issue_session(AppState& state, std::string id);

// Finds or creates the session of `id` and stamps its last activity. A
// fresh session stays fresh; an id not in the table makes a lasting one.
SessionPtr session_for(AppState& state, std::string_view id);

// The session of `id` when the table holds one; creates nothing and leaves
// its last activity as it was.
SessionPtr find_session(AppState& state, std::string_view id);

// The same for an id the client sent back: a fresh session becomes a
// lasting one. An id the table does not know is recorded as fresh and
// gives no session (nobody can have logged into it).
SessionPtr returning_session_for(AppState& state, std::string_view id);

// Moves the session of `from` (a new one when there is none) to the id
// `to` as a lasting session, stamped; `from` names nothing afterwards.
SessionPtr move_session(AppState& state, std::string_view from, std::string to);

// Makes `file` the one open in `session`, counted among all sessions' open
// files; when those pass their bound, the files of the sessions used
// longest ago are closed. Returns the file it replaces, for the caller to
// free outside every lock. The caller holds no session's lock.
std::optional<OpenFile> keep_open_file(AppState& state, const SessionPtr& session, OpenFile file);

// What a command that needs the open file says when there is none: that
// it was closed for room and must be opened again, or that none is open.
std::string no_open_file_text(const SessionState& state);

// Removes sessions idle for four hours; the caller holds the table's mutex.
// Returns how many went; with `gone`, their references are moved there, to
// be let go after the table's lock.
std::size_t expire_sessions(SessionMap& sessions, SteadyTime now,
                            std::vector<SessionPtr>* gone = nullptr);

// Removes fresh sessions issued `fresh_limits.idle` or longer ago; one running a
// batch becomes lasting instead. The caller holds the table's mutex.
// Returns how many went, and moves them to `gone` as expire_sessions does.
std::size_t expire_fresh_sessions(AppState& state, SteadyTime now,
                                  std::vector<SessionPtr>* gone = nullptr);

// One sweep: locks the table and runs both expiries, then expires the MCP
// sessions idle for four hours. When sessions went, the allocator gives
// the pages they freed back to the system.
void sweep_sessions_once(AppState& state, SteadyTime now = std::chrono::steady_clock::now());

// Today's date in UTC+8 as YYYY-MM-DD; `unix_seconds` defaults to now.
std::string today_ymd();
std::string ymd_from_unix_seconds(int64_t unix_seconds);
// Seconds since the Unix epoch from the system clock.
int64_t unix_seconds_now();

}  // namespace ostrel

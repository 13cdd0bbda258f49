#include "sessions/state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/allocator_policy.h"

namespace ostrel {

std::optional<std::string> AppState::current_model_error() {
  std::lock_guard lock(model_error_mutex);
  return model_error;
}

void FreshSessions::add(std::string id, SteadyTime issued) {
  if (contains(id)) return;
  order_.push_back(Entry{std::move(id), issued});
  auto last = std::prev(order_.end());
  index_.emplace(std::string_view(last->id), last);
}

bool FreshSessions::remove(std::string_view id) {
  auto it = index_.find(id);
  if (it == index_.end()) return false;
  auto entry = it->second;
  index_.erase(it);
  order_.erase(entry);
  return true;
}

void FreshSessions::pop_oldest() {
  index_.erase(std::string_view(order_.front().id));
  order_.pop_front();
}

namespace {

// The oldest fresh session leaves the fresh ones. Its session object, if a
// handler made one, goes too, unless a batch runs in it: the batch's
// outputs must stay reachable, so that session becomes a lasting one.
void drop_oldest_fresh(AppState& state, std::vector<SessionPtr>* gone = nullptr) {
  auto it = state.sessions.find(state.fresh_sessions.oldest_id());
  if (it != state.sessions.end() && !it->second->batch_running.load()) {
    if (gone) gone->push_back(std::move(it->second));
    state.sessions.erase(it);
  }
  state.fresh_sessions.pop_oldest();
}

// Caller holds the table's mutex.
SessionPtr new_session(const AppState& state) {
  auto session = std::make_shared<Session>();
  if (state.prepare_session) state.prepare_session(session->state);
  return session;
}

// Caller holds the table's mutex.
SessionPtr find_or_create(AppState& state, std::string_view id, SteadyTime now) {
  auto it = state.sessions.find(id);
  if (it == state.sessions.end()) {
    it = state.sessions.emplace(std::string(id), new_session(state)).first;
  }
  SessionPtr session = it->second;
  std::lock_guard lock(session->mutex);
  session->state.last_activity = now;
  if (session->state.open_file) state.open_files.touch(session->state.open_file->charge.id());
  return session;
}

// Closes the files chosen to make room, unless their session opened
// another since; true when any was closed.
bool close_files_for_room(const std::vector<OpenFileBook::Closing>& closing) {
  bool closed_any = false;
  for (const OpenFileBook::Closing& c : closing) {
    SessionPtr session = c.session.lock();
    if (!session) continue;
    std::optional<OpenFile> closed;
    {
      std::lock_guard lock(session->mutex);
      std::optional<OpenFile>& open = session->state.open_file;
      if (!open || open->charge.id() != c.charge_id) continue;
      session->state.closed_for_room = open->name;
      closed = std::move(open);
      open.reset();
    }
    closed_any = true;
  }
  return closed_any;
}

}  // namespace

void issue_session(AppState& state, std::string id) {
  std::lock_guard table(state.sessions_mutex);
  const std::size_t cap = std::max<std::size_t>(1, state.fresh_limits.cap);
  while (state.fresh_sessions.size() >= cap) drop_oldest_fresh(state);
  state.fresh_sessions.add(std::move(id), std::chrono::steady_clock::now());
}

SessionPtr session_for(AppState& state, std::string_view id) {
  std::lock_guard table(state.sessions_mutex);
  return find_or_create(state, id, std::chrono::steady_clock::now());
}

SessionPtr find_session(AppState& state, std::string_view id) {
  std::lock_guard table(state.sessions_mutex);
  auto it = state.sessions.find(id);
  return it == state.sessions.end() ? nullptr : it->second;
}

SessionPtr returning_session_for(AppState& state, std::string_view id) {
  std::lock_guard table(state.sessions_mutex);
  const bool was_fresh = state.fresh_sessions.remove(id);
  if (!was_fresh && state.sessions.find(id) == state.sessions.end()) {
    // An id the table does not know (made up, or dropped by a restart or
    // the sweep) counts as fresh like a new one: a client that invents a
    // cookie per request costs no more than one that sends none, and a
    // browser that keeps its cookie makes it lasting on its next request.
    const std::size_t cap = std::max<std::size_t>(1, state.fresh_limits.cap);
    while (state.fresh_sessions.size() >= cap) drop_oldest_fresh(state);
    state.fresh_sessions.add(std::string(id), std::chrono::steady_clock::now());
    return nullptr;
  }
  return find_or_create(state, id, std::chrono::steady_clock::now());
}

SessionPtr move_session(AppState& state, std::string_view from, std::string to) {
  std::lock_guard table(state.sessions_mutex);
  SessionPtr session;
  if (auto it = state.sessions.find(from); it != state.sessions.end()) {
    session = std::move(it->second);
    state.sessions.erase(it);
  } else {
    session = new_session(state);
  }
  state.fresh_sessions.remove(from);
  state.fresh_sessions.remove(to);
  state.sessions.insert_or_assign(to, session);
  return find_or_create(state, to, std::chrono::steady_clock::now());
}

std::optional<OpenFile> keep_open_file(AppState& state, const SessionPtr& session, OpenFile file) {
  const uint64_t bytes =
      document_bytes(file.document) + link_spans_bytes(file.link_spans) + file.name.capacity();
  std::vector<OpenFileBook::Closing> closing;
  std::optional<OpenFile> previous;
  {
    std::lock_guard lock(session->mutex);
    previous = std::exchange(session->state.open_file, std::move(file));
    session->state.open_file->charge = state.open_files.charge(session, bytes, closing);
    session->state.closed_for_room.reset();
  }
  // Other sessions' locks are taken one at a time, none while this one's
  // is held.
  if (close_files_for_room(closing)) give_back_freed_memory();
  return previous;
}

std::string no_open_file_text(const SessionState& state) {
  if (!state.closed_for_room) return "没有打开的文件";
  return "打开的文件「" + *state.closed_for_room +
         "」已从服务器上关闭：服务器上同时打开的文件太多，闲置最久的先关闭以腾出内存。请重新打开它"
         "。";
}

std::size_t expire_sessions(SessionMap& sessions, SteadyTime now, std::vector<SessionPtr>* gone) {
  std::size_t removed = 0;
  for (auto it = sessions.begin(); it != sessions.end();) {
    Session& s = *it->second;
    bool keep = false;
    if (s.batch_running.load()) {
      keep = true;
    } else {
      std::lock_guard lock(s.mutex);
      if (s.state.last_activity) {
        auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - *s.state.last_activity);
        keep = idle < kSessionIdle;
      }
    }
    if (!keep) {
      ++removed;
      if (gone) gone->push_back(std::move(it->second));
    }
    it = keep ? std::next(it) : sessions.erase(it);
  }
  return removed;
}

std::size_t expire_fresh_sessions(AppState& state, SteadyTime now, std::vector<SessionPtr>* gone) {
  std::size_t removed = 0;
  // Fresh sessions are issued in time order, so the expired ones lead.
  while (!state.fresh_sessions.empty() &&
         now - state.fresh_sessions.oldest_issued() >= state.fresh_limits.idle) {
    drop_oldest_fresh(state, gone);
    ++removed;
  }
  return removed;
}

void sweep_sessions_once(AppState& state, SteadyTime now) {
  // Freed after the table's lock: closing a PDF waits for PDFium's lock,
  // which a render may hold for long.
  std::vector<SessionPtr> gone;
  {
    std::lock_guard table(state.sessions_mutex);
    expire_fresh_sessions(state, now, &gone);
    expire_sessions(state.sessions, now, &gone);
  }
  const bool freed = !gone.empty();
  gone.clear();
  state.mcp_sessions.expire(now, kSessionIdle);
  // The documents of the sessions that went were freed between blocks
  // still in use, where glibc keeps their pages: an idle server would hold
  // its busiest hour's memory for good.
  if (freed) give_back_freed_memory();
}

std::string ymd_from_unix_seconds(int64_t unix_seconds) {
  if (unix_seconds < 0) unix_seconds = 0;
  int64_t days = (unix_seconds + 28'800) / 86'400;
  // Days since 1970-01-01 to a proleptic Gregorian civil date.
  int64_t z = days + 719'468;
  int64_t era = z / 146'097;
  int64_t doe = z - era * 146'097;
  int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char out[80];
  std::snprintf(out, sizeof out, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d));
  return out;
}

int64_t unix_seconds_now() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

std::string today_ymd() {
  return ymd_from_unix_seconds(unix_seconds_now());
}

}  // namespace ostrel

#include "sessions/mcp_sessions.h"

#include <algorithm>

#include "core/allocator_policy.h"
#include "core/random_id.h"

namespace ostrel {

namespace {

// The bookkeeping of a session besides its object: its id in the table and
// in the order, and the nodes holding them.
constexpr uint64_t kSessionOverhead = 512;
// Per entry of a mapping, as the allocator hands them out: a node of the
// ordered table (112 bytes) and one of the memo (96), each holding two
// strings, and the memo's buckets.
constexpr uint64_t kEntryOverhead = 112 + 96 + 16;

// The heap block of a string's text: none up to 15 bytes (kept inside the
// string), else its capacity with the terminator and the allocator's
// header, in 16-byte steps.
uint64_t heap_bytes(const std::string& s) {
  return s.capacity() > 15 ? (s.capacity() + 1 + 8 + 15) / 16 * 16 : 0;
}

}  // namespace

uint64_t mcp_session_bytes(const McpSession& session) {
  uint64_t bytes = sizeof(McpSession) + kSessionOverhead;
  for (const auto& [key, text] : session.mapping.entries) {
    bytes += kEntryOverhead + 2 * (heap_bytes(key) + heap_bytes(text));
  }
  for (const Override& o : session.mapping.custom) {
    bytes += sizeof(Override) + o.original.size() + o.replacement.size();
  }
  return bytes;
}

McpSessionUse::McpSessionUse(McpSessionUse&& other) noexcept
    : table_(other.table_), id_(std::move(other.id_)), session_(std::move(other.session_)) {
  other.table_ = nullptr;
  other.session_.reset();
}

McpSessionUse& McpSessionUse::operator=(McpSessionUse&& other) noexcept {
  if (this != &other) {
    release();
    table_ = other.table_;
    id_ = std::move(other.id_);
    session_ = std::move(other.session_);
    other.table_ = nullptr;
    other.session_.reset();
  }
  return *this;
}

McpSessionUse::~McpSessionUse() {
  release();
}

void McpSessionUse::release() {
  if (table_ && session_) table_->done(id_);
  table_ = nullptr;
  session_.reset();
}

std::string McpSessions::open(Clock::time_point now) {
  auto session = std::make_shared<McpSession>();
  const uint64_t bytes = mcp_session_bytes(*session);
  std::string id;
  bool give_back = false;
  {
    std::lock_guard lock(mutex_);
    do {
      id = random_hex();
    } while (table_.contains(id));
    order_.push_back(id);
    Entry entry{std::move(session), now, bytes, 0, false, std::prev(order_.end())};
    table_.emplace(id, std::move(entry));
    total_ += bytes;
    give_back = due_for_give_back(make_room(id));
  }
  if (give_back) give_back_freed_memory();
  return id;
}

McpSessionUse McpSessions::use(std::string_view id, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(id);
  if (it == table_.end()) return {};
  Entry& entry = it->second;
  entry.last_used = now;
  ++entry.calls;
  order_.splice(order_.end(), order_, entry.order);
  return McpSessionUse(this, it->first, entry.session);
}

void McpSessions::done(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(id);
  if (it != table_.end() && it->second.calls > 0) --it->second.calls;
}

bool McpSessions::close(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(id);
  if (it == table_.end()) return false;
  erase(it);
  return true;
}

bool McpSessions::contains(std::string_view id) {
  std::lock_guard lock(mutex_);
  return table_.contains(id);
}

void McpSessions::charge(const McpSessionUse& use, uint64_t bytes) {
  bool give_back = false;
  {
    std::lock_guard lock(mutex_);
    give_back = charge_locked(use, bytes);
  }
  if (give_back) give_back_freed_memory();
}

bool McpSessions::due_for_give_back(uint64_t dropped) {
  // The mapping tables of the dropped sessions were freed between the
  // blocks of others, in the arenas of whichever threads masked for them:
  // glibc keeps those pages, and the tables' memory grew to about twice
  // the cap. Giving them back walks every arena, so it waits for a good
  // share of the cap to have gone.
  dropped_since_give_back_ += dropped;
  if (dropped_since_give_back_ < std::max<uint64_t>(cap_ / 16, uint64_t{1} << 20)) return false;
  dropped_since_give_back_ = 0;
  return true;
}

bool McpSessions::charge_locked(const McpSessionUse& use, uint64_t bytes) {
  auto it = table_.find(use.id());
  // Dropped meanwhile (ended by its client): nothing to count.
  if (it == table_.end() || it->second.session.get() != &*use) return false;
  Entry& entry = it->second;
  total_ = total_ - entry.bytes + bytes;
  entry.bytes = bytes;
  // Read from the count alone: the mapping is the session's, behind its
  // own lock.
  static const uint64_t empty_bytes = [] {
    McpSession fresh;
    return mcp_session_bytes(fresh);
  }();
  entry.masked = entry.masked || bytes > empty_bytes;
  return due_for_give_back(make_room(use.id()));
}

uint64_t McpSessions::charged(const McpSessionUse& use) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(use.id());
  return it == table_.end() ? 0 : it->second.bytes;
}

void McpSessions::erase(Table::iterator it) {
  total_ -= it->second.bytes;
  order_.erase(it->second.order);
  table_.erase(it);
}

uint64_t McpSessions::make_room(std::string_view keep) {
  uint64_t dropped = 0;
  // Two rounds over the sessions, least recently used first: those that
  // never masked anything (an agent that only connected), then any. A
  // session a call is working in stays.
  for (bool only_unmasked : {true, false}) {
    for (auto at = order_.begin(); total_ > cap_ && at != order_.end();) {
      auto it = table_.find(*at);
      ++at;
      const Entry& entry = it->second;
      if (it->first == keep || entry.calls > 0 || (only_unmasked && entry.masked)) continue;
      dropped += entry.bytes;
      erase(it);
    }
  }
  return dropped;
}

void McpSessions::expire(Clock::time_point now, std::chrono::seconds idle) {
  std::lock_guard lock(mutex_);
  for (auto at = order_.begin(); at != order_.end();) {
    auto it = table_.find(*at);
    ++at;
    const Entry& entry = it->second;
    // The order is by last use: the first one still fresh ends the walk,
    // unless a running call holds an older one.
    if (now - entry.last_used < idle) break;
    if (entry.calls == 0) erase(it);
  }
}

std::size_t McpSessions::size() {
  std::lock_guard lock(mutex_);
  return table_.size();
}

uint64_t McpSessions::total_bytes() {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace ostrel

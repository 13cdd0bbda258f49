// The sessions of MCP clients. They live in a table of their own, apart
// from the browser's: an id is issued only by `initialize`, is never a
// browser cookie, and a browser cookie never names one. What their mapping
// tables hold counts against one cap in bytes; to make room, sessions that
// never masked anything go first, then the ones idle longest, and their
// ids are unknown from then on.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "mask/mapping.h"

namespace ostrel {

struct McpSession {
  std::mutex mutex;  // guards `mapping`
  Mapping mapping;
};

// What one MCP session's mapping costs, in bytes: the session itself, and
// per entry its key and text, kept twice (table and memo), with the nodes
// that hold them. Call with the session's mutex held.
uint64_t mcp_session_bytes(const McpSession& session);

class McpSessions;

// One call working on a session: the session is never dropped for room
// while a call holds it.
class McpSessionUse {
 public:
  McpSessionUse() = default;
  McpSessionUse(McpSessionUse&& other) noexcept;
  McpSessionUse& operator=(McpSessionUse&& other) noexcept;
  McpSessionUse(const McpSessionUse&) = delete;
  McpSessionUse& operator=(const McpSessionUse&) = delete;
  ~McpSessionUse();

  explicit operator bool() const { return session_ != nullptr; }
  McpSession& operator*() const { return *session_; }
  McpSession* operator->() const { return session_.get(); }
  const std::string& id() const { return id_; }

 private:
  friend class McpSessions;
  McpSessionUse(McpSessions* table, std::string id, std::shared_ptr<McpSession> session)
      : table_(table), id_(std::move(id)), session_(std::move(session)) {}
  void release();

  McpSessions* table_ = nullptr;
  std::string id_;
  std::shared_ptr<McpSession> session_;
};

class McpSessions {
 public:
  using Clock = std::chrono::steady_clock;

  McpSessions() = default;
  McpSessions(const McpSessions&) = delete;
  McpSessions& operator=(const McpSessions&) = delete;

  // The cap on what all sessions hold; fixed before serving.
  void set_cap(uint64_t bytes) { cap_ = bytes; }
  uint64_t cap() const { return cap_; }

  // A new, empty session under a new id (32 lowercase hexadecimal digits).
  std::string open(Clock::time_point now = Clock::now());
  // The session of `id`, stamped as used now; empty when the table does
  // not hold it (never issued, ended, expired or dropped for room).
  McpSessionUse use(std::string_view id, Clock::time_point now = Clock::now());
  // Ends a session; false when there was none.
  bool close(std::string_view id);
  bool contains(std::string_view id);

  // Records what the session of `use` now holds (mcp_session_bytes) and,
  // when all sessions together pass the cap, drops others until they fit.
  void charge(const McpSessionUse& use, uint64_t bytes);
  // What the session of `use` is charged with.
  uint64_t charged(const McpSessionUse& use);

  // Drops sessions unused for `idle` or longer; none a call is working in.
  void expire(Clock::time_point now, std::chrono::seconds idle);

  std::size_t size();
  uint64_t total_bytes();

 private:
  friend class McpSessionUse;
  struct Entry {
    std::shared_ptr<McpSession> session;
    Clock::time_point last_used;
    uint64_t bytes = 0;
    uint32_t calls = 0;                      // calls working in it now
    bool masked = false;                     // charged with more than an empty mapping
    std::list<std::string>::iterator order;  // place in `order_`
  };
  using Table = std::map<std::string, Entry, std::less<>>;

  void done(std::string_view id);
  // charge with `mutex_` held; true when the allocator is due to give
  // pages back.
  bool charge_locked(const McpSessionUse& use, uint64_t bytes);
  // Needs `mutex_`.
  void erase(Table::iterator it);
  // Returns what the sessions dropped were charged with.
  uint64_t make_room(std::string_view keep);
  // True when enough was dropped since the last time that the allocator
  // should give the freed pages back; needs `mutex_`.
  bool due_for_give_back(uint64_t dropped);

  std::mutex mutex_;
  Table table_;
  std::list<std::string> order_;  // least recently used first
  uint64_t total_ = 0;
  uint64_t cap_ = uint64_t{256} << 20;
  uint64_t dropped_since_give_back_ = 0;
};

}  // namespace ostrel

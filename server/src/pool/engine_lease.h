// The fixed pool of detection engines. A job takes one engine for its whole
// run and gives it back. A job that changes its engine (configuring it,
// files, OCR) holds it alone; the detections of short texts only read
// theirs, so several of them may share an engine that already holds their
// configuration. What a job does with its engine (configuring it, the text
// and file jobs) is in jobs/engine_pool.h.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "detect/engine.h"

namespace ostrel {

struct EngineSlot {
  Engine engine;
  // Held by a lease of its own. Guarded by the pool's mutex.
  bool busy = false;
  // Shared leases on it, which only read the engine; never with `busy`.
  // Guarded by the pool's mutex.
  std::size_t readers = 0;
  // Set when a job left by an exception while holding the slot; the engine
  // may be half configured. Guarded by the pool's mutex.
  bool failed = false;
  // The OCR engine's page count when the slot last came back, when that
  // was, and whether its sessions have held a page's memory since. Guarded
  // by the pool's mutex.
  uint64_t ocr_pages_seen = 0;
  std::chrono::steady_clock::time_point ocr_used_at{};
  bool ocr_holds_memory = false;
};

// What a job uses its engine for. File jobs (loading, OCR, black-out) and
// the detection of long texts may run for minutes; with two engines or
// more, half of them (at least one) are kept from such work, so that short
// texts always find an engine soon and several of them at once.
enum class EngineUse { Text, File };

// Texts longer than this hold an engine for a tenth of a second or more and
// count as long work (EngineUse::File).
inline constexpr std::size_t kLongTextBytes = std::size_t{256} << 10;
EngineUse engine_use_for_text(std::string_view text);

class EnginePool {
 public:
  // `readers_per_engine`: how many detections may share one engine at once.
  explicit EnginePool(std::vector<Engine> engines, std::size_t readers_per_engine = 1);

  // One slot held for the life of the lease, alone or shared with other
  // readers; the slot goes back (or straight to the waiters) when the
  // lease ends.
  class Lease {
   public:
    Lease(Lease&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)),
          index_(other.index_),
          failed_(other.failed_),
          shared_(other.shared_),
          use_(other.use_) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    // A shared lease's engine is only read.
    Engine& engine() { return pool_->slots_[index_]->engine; }
    std::size_t index() const { return index_; }
    bool shared() const { return shared_; }
    // The mark reaches the slot when the lease ends (a lease of its own:
    // a shared one changes nothing it could leave half done).
    void mark_failed() { failed_ = true; }

   private:
    friend class EnginePool;
    Lease(EnginePool* pool, std::size_t index, EngineUse use, bool shared = false)
        : pool_(pool), index_(index), shared_(shared), use_(use) {}
    EnginePool* pool_;
    std::size_t index_;
    bool failed_ = false;
    bool shared_ = false;
    EngineUse use_;
  };

  // Starting at a rotating index: the first free slot without a failed
  // mark, else a free marked one (its mark cleared: a job reconfigures the
  // whole engine, and waiting while an engine lies idle helps nobody),
  // else the first slot to be freed, waiters served in arrival order (the
  // mark cleared as well).
  // File jobs and long texts take no more than `file_slots()` engines at
  // once.
  Lease checkout(EngineUse use = EngineUse::Text);
  // The same, giving up (none) once `stop` turns true while waiting.
  std::optional<Lease> checkout_unless(EngineUse use, const std::function<bool()>& stop);
  // A short text's detection, which only reads its engine: a shared lease
  // of an engine that holds `config` and that detection_only_reads, with
  // room for one more reader and wanted by no waiter before this one, the
  // least shared first; else a lease of its own as checkout gives it, for
  // the caller to configure and then share(). Gives up (none) once `stop`
  // turns true while waiting.
  std::optional<Lease> checkout_to_read(const EngineConfig& config,
                                        const std::function<bool()>& stop);
  // Opens the lease's engine, configured by its holder, to the readers of
  // its configuration, the holder the first of them. A lease that is
  // shared already, or whose engine is not only read by detection, stays
  // as it is.
  void share(Lease& lease);
  // Engines long work may hold at once: all but half of them (at least one
  // is kept), when there are two or more.
  std::size_t file_slots() const {
    return slots_.size() >= 2 ? slots_.size() - std::max<std::size_t>(slots_.size() / 2, 1) : 1;
  }
  // Slot `index` whatever its mark, which stays (the model loader's way
  // in); waits in line with the checkouts while the slot is busy.
  Lease lock_slot(std::size_t index);
  std::size_t size() const { return slots_.size(); }
  std::size_t readers_per_engine() const { return readers_per_engine_; }
  // Callers waiting for a slot.
  std::size_t waiting() const;
  // Engines held by file jobs and long texts now.
  std::size_t long_leases() const;

  // Whether an engine's OCR sessions have held a page's memory for at
  // least `idle` since its last OCR page, while its slot is free.
  bool ocr_memory_idle(std::chrono::milliseconds idle) const;
  // Gives back the memory of every such engine's sessions (see
  // give_back_ocr_memory), each while holding its free slot, so no job
  // runs its sessions meanwhile; a slot taken or waited for is left for a
  // later call. Then trims the heaps once. Returns the engines done.
  std::size_t give_back_idle_ocr_memory(std::chrono::milliseconds idle);

 private:
  struct Waiter {
    std::optional<std::size_t> wanted;  // none: any slot
    EngineUse use = EngineUse::Text;
    // A reader's configuration: it may share a slot that holds it.
    const EngineConfig* reads = nullptr;
    std::optional<std::size_t> granted;
    bool granted_shared = false;
    std::condition_variable ready;
  };
  struct Grant {
    std::size_t index;
    bool shared;
  };

  // Puts the caller in line, serves the line and waits for its turn.
  std::optional<Lease> wait_in_line(std::unique_lock<std::mutex>& lock,
                                    std::optional<std::size_t> wanted, EngineUse use,
                                    const EngineConfig* reads, const std::function<bool()>& stop);
  // Grants what can be granted to the waiters, oldest first; none passes
  // a waiter that waits for any engine, so none waits for ever. Returns
  // those served, to be woken (best once the lock is let go).
  std::vector<std::shared_ptr<Waiter>> serve_waiters(std::unique_lock<std::mutex>& lock);
  // What `w` may take now, taken; `kept`: slots an older waiter waits for.
  std::optional<Grant> grant_now(const Waiter& w, const std::vector<bool>& kept);
  void release(std::size_t index, bool failed, bool shared, EngineUse use);
  // A free slot the job may take now, the mark cleared; none to wait.
  std::optional<std::size_t> take_free(EngineUse use, const std::vector<bool>& kept);
  // A slot holding `config` with room for a reader, its count raised.
  std::optional<std::size_t> join_readers(const EngineConfig& config,
                                          const std::vector<bool>& kept);

  std::vector<std::unique_ptr<EngineSlot>> slots_;
  std::atomic<std::size_t> next_{0};
  mutable std::mutex mutex_;
  // Oldest first. Shared, so that a release can wake the waiter it granted
  // a slot after letting go of the lock.
  std::deque<std::shared_ptr<Waiter>> waiters_;
  std::size_t file_leases_ = 0;  // guarded by `mutex_`
  std::size_t readers_per_engine_ = 1;
};

}  // namespace ostrel

// The fixed pool of detection engines. A job takes one engine for its whole
// run, configures it completely for its own settings and dictionary, and
// gives it back; engines are never shared between concurrent jobs.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "detect/engine.h"
#include "records/settings.h"

namespace ostrel {

struct EngineSlot {
  std::mutex mutex;
  Engine engine;
  // Set when a job left by an exception while holding the slot; the engine
  // may be half configured. Guarded by `mutex`.
  bool failed = false;
};

class EnginePool {
 public:
  explicit EnginePool(std::vector<Engine> engines);

  // One locked slot for the life of the lease.
  class Lease {
   public:
    Engine& engine() { return slot_->engine; }
    std::size_t index() const { return index_; }
    void mark_failed() { slot_->failed = true; }

   private:
    friend class EnginePool;
    Lease(EngineSlot* slot, std::unique_lock<std::mutex> lock, std::size_t index)
        : slot_(slot), lock_(std::move(lock)), index_(index) {}
    EngineSlot* slot_;
    std::unique_lock<std::mutex> lock_;
    std::size_t index_;
  };

  // Starting at a rotating index: the first free slot without a failed
  // mark, else waits for the slot at the starting index (and clears its
  // mark).
  Lease checkout();
  // Locks slot `index` whatever its mark (the model loader's way in).
  Lease lock_slot(std::size_t index);
  std::size_t size() const { return slots_.size(); }
  // Checkouts that found every slot busy and wait for their start slot.
  std::size_t waiting() const { return waiting_.load(); }

 private:
  std::vector<std::unique_ptr<EngineSlot>> slots_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> waiting_{0};
};

// What a job configures its engine from: the settings' disabled and known
// kinds, whitelist and custom rules (names dropped), and the dictionary.
EngineConfig engine_config_from(const Settings& settings, std::string_view dict);

// Rewrites the engine's per-request state; never fails.
void configure_engine(Engine& engine, const Settings& settings, std::string_view dict);

// Checkout, configuration, `body`, release. An exception from `body` marks
// the slot failed and goes on to the caller's task edge.
template <typename Body>
auto with_engine(EnginePool& pool, const Settings& settings, std::string_view dict, Body&& body)
    -> decltype(body(std::declval<Engine&>())) {
  EnginePool::Lease lease = pool.checkout();
  try {
    configure_engine(lease.engine(), settings, dict);
    return body(lease.engine());
  } catch (...) {
    lease.mark_failed();
    throw;
  }
}

// The text jobs: the final spans of `text` (layout repair on), or the
// engine's error.
Result<std::vector<Span>> detect_with_engine(EnginePool& pool, const Settings& settings,
                                             std::string_view dict, std::string_view text);
Result<std::vector<Span>> detect_with_engine_for_mcp(EnginePool& pool, const Settings& settings,
                                                     std::string_view dict, std::string_view text);
// `own_document_text`: the text is the open document's own; layout repair
// runs only for texts that are not.
Result<std::vector<Span>> commit_detect_with_engine(EnginePool& pool, const Settings& settings,
                                                    std::string_view dict, std::string_view text,
                                                    bool own_document_text);

}  // namespace ostrel

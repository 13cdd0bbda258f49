#include "pool/engine_lease.h"

#include "core/allocator_policy.h"
#include "models/ocr_recognize.h"

namespace ostrel {

EngineUse engine_use_for_text(std::string_view text) {
  return text.size() > kLongTextBytes ? EngineUse::File : EngineUse::Text;
}

namespace {

// A free slot whose OCR sessions have held a page's memory, unused for
// `idle`: its memory is due to go back. The caller holds the pool's mutex.
bool ocr_memory_due(const EngineSlot& slot, std::chrono::steady_clock::time_point now,
                    std::chrono::milliseconds idle) {
  return !slot.busy && slot.readers == 0 && slot.ocr_holds_memory && now - slot.ocr_used_at >= idle;
}

bool is_kept(const std::vector<bool>& kept, std::size_t index) {
  return index < kept.size() && kept[index];
}

}  // namespace

EnginePool::EnginePool(std::vector<Engine> engines, std::size_t readers_per_engine)
    : readers_per_engine_(std::max<std::size_t>(readers_per_engine, 1)) {
  if (engines.empty()) engines.push_back(new_engine());
  for (auto& e : engines) {
    auto slot = std::make_unique<EngineSlot>();
    slot->engine = std::move(e);
    slots_.push_back(std::move(slot));
  }
}

EnginePool::Lease::~Lease() {
  if (pool_) pool_->release(index_, failed_, shared_, use_);
}

std::optional<std::size_t> EnginePool::take_free(EngineUse use, const std::vector<bool>& kept) {
  if (use == EngineUse::File && file_leases_ >= file_slots()) return std::nullopt;
  const std::size_t n = slots_.size();
  const std::size_t start = next_.load() % n;
  std::optional<std::size_t> marked;
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < n && !chosen; ++i) {
    std::size_t index = (start + i) % n;
    EngineSlot& slot = *slots_[index];
    if (slot.busy || slot.readers > 0 || is_kept(kept, index)) continue;
    if (slot.failed) {
      if (!marked) marked = index;
      continue;
    }
    chosen = index;
  }
  if (!chosen) chosen = marked;
  if (!chosen) return std::nullopt;
  // The start moves on with every slot taken, not with every look.
  next_.fetch_add(1);
  EngineSlot& slot = *slots_[*chosen];
  slot.busy = true;
  slot.failed = false;
  if (use == EngineUse::File) ++file_leases_;
  return chosen;
}

std::optional<std::size_t> EnginePool::join_readers(const EngineConfig& config,
                                                    const std::vector<bool>& kept) {
  const std::size_t n = slots_.size();
  const std::size_t start = next_.load() % n;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t index = (start + i) % n;
    const EngineSlot& slot = *slots_[index];
    if (slot.busy || slot.failed || slot.readers >= readers_per_engine_ || is_kept(kept, index))
      continue;
    if (best && slots_[*best]->readers <= slot.readers) continue;
    // A slot without a lease of its own is written by nobody now.
    if (!detection_only_reads(slot.engine) || !engine_holds_config(slot.engine, config)) continue;
    best = index;
  }
  if (!best) return std::nullopt;
  if (slots_[*best]->readers == 0) next_.fetch_add(1);
  ++slots_[*best]->readers;
  return best;
}

std::optional<EnginePool::Grant> EnginePool::grant_now(const Waiter& w,
                                                       const std::vector<bool>& kept) {
  if (w.wanted) {
    EngineSlot& slot = *slots_[*w.wanted];
    if (slot.busy || slot.readers > 0) return std::nullopt;
    slot.busy = true;  // the loader's way in: the mark stays
    return Grant{*w.wanted, false};
  }
  if (w.reads) {
    if (auto index = join_readers(*w.reads, kept)) return Grant{*index, true};
  }
  if (auto index = take_free(w.use, kept)) return Grant{*index, false};
  return std::nullopt;
}

EnginePool::Lease EnginePool::checkout(EngineUse use) {
  return std::move(*checkout_unless(use, nullptr));
}

std::optional<EnginePool::Lease> EnginePool::checkout_unless(EngineUse use,
                                                             const std::function<bool()>& stop) {
  std::unique_lock lock(mutex_);
  if (waiters_.empty()) {
    if (auto index = take_free(use, {})) return Lease(this, *index, use);
  }
  return wait_in_line(lock, std::nullopt, use, nullptr, stop);
}

std::optional<EnginePool::Lease> EnginePool::checkout_to_read(const EngineConfig& config,
                                                              const std::function<bool()>& stop) {
  std::unique_lock lock(mutex_);
  if (waiters_.empty()) {
    Waiter me;
    me.reads = &config;
    if (auto grant = grant_now(me, {})) {
      return Lease(this, grant->index, EngineUse::Text, grant->shared);
    }
  }
  return wait_in_line(lock, std::nullopt, EngineUse::Text, &config, stop);
}

void EnginePool::share(Lease& lease) {
  if (lease.pool_ != this || lease.shared_ || lease.failed_ || lease.use_ != EngineUse::Text)
    return;
  std::unique_lock lock(mutex_);
  EngineSlot& slot = *slots_[lease.index_];
  if (!detection_only_reads(slot.engine)) return;
  slot.busy = false;
  slot.readers = 1;
  lease.shared_ = true;
  std::vector<std::shared_ptr<Waiter>> served = serve_waiters(lock);
  lock.unlock();
  for (const auto& w : served) w->ready.notify_one();
}

EnginePool::Lease EnginePool::lock_slot(std::size_t index) {
  EngineSlot& slot = *slots_.at(index);
  std::unique_lock lock(mutex_);
  if (!slot.busy && slot.readers == 0) {
    slot.busy = true;
    return Lease(this, index, EngineUse::Text);
  }
  return std::move(*wait_in_line(lock, index, EngineUse::Text, nullptr, nullptr));
}

std::size_t EnginePool::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

std::size_t EnginePool::long_leases() const {
  std::lock_guard lock(mutex_);
  return file_leases_;
}

std::vector<std::shared_ptr<EnginePool::Waiter>> EnginePool::serve_waiters(
    std::unique_lock<std::mutex>&) {
  std::vector<std::shared_ptr<Waiter>> served;
  if (waiters_.empty()) return served;
  std::vector<bool> kept(slots_.size(), false);
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    Waiter& w = **it;
    if (auto grant = grant_now(w, kept)) {
      w.granted = grant->index;
      w.granted_shared = grant->shared;
      served.push_back(*it);
      it = waiters_.erase(it);
      continue;
    }
    // The loader waits for its own slot, which nobody after it takes;
    // a file job over the share of file work waits for a file job to end.
    // Either lets the others past. Anyone else waits for any engine, and
    // nobody after it may take one first.
    if (w.wanted) {
      kept[*w.wanted] = true;
    } else if (!(w.use == EngineUse::File && file_leases_ >= file_slots())) {
      break;
    }
    ++it;
  }
  return served;
}

std::optional<EnginePool::Lease> EnginePool::wait_in_line(std::unique_lock<std::mutex>& lock,
                                                          std::optional<std::size_t> wanted,
                                                          EngineUse use, const EngineConfig* reads,
                                                          const std::function<bool()>& stop) {
  auto me = std::make_shared<Waiter>();
  me->wanted = wanted;
  me->use = use;
  me->reads = reads;
  waiters_.push_back(me);
  // The line may serve the newcomer at once, past waiters it need not wait
  // behind.
  for (const auto& w : serve_waiters(lock)) {
    if (w != me) w->ready.notify_one();
  }
  auto granted = [&] { return me->granted.has_value(); };
  if (!stop) {
    me->ready.wait(lock, granted);
  } else {
    // The stop test is looked at now and then: the client's hang-up wakes
    // nobody.
    while (!me->ready.wait_for(lock, std::chrono::milliseconds(100), granted)) {
      if (stop()) {
        std::erase(waiters_, me);
        // Those behind may have waited for this one only.
        for (const auto& w : serve_waiters(lock)) w->ready.notify_one();
        return std::nullopt;
      }
    }
  }
  return Lease(this, *me->granted, use, me->granted_shared);
}

void EnginePool::release(std::size_t index, bool failed, bool shared, EngineUse use) {
  std::unique_lock lock(mutex_);
  EngineSlot& slot = *slots_[index];
  if (shared) {
    --slot.readers;
  } else {
    if (failed) slot.failed = true;
    if (const OcrEngine* ocr = slot.engine.ocr_engine.get();
        ocr && ocr->pages_read != slot.ocr_pages_seen) {
      slot.ocr_pages_seen = ocr->pages_read;
      slot.ocr_used_at = std::chrono::steady_clock::now();
      slot.ocr_holds_memory = true;
    }
    if (use == EngineUse::File) --file_leases_;
    slot.busy = false;
  }
  std::vector<std::shared_ptr<Waiter>> served = serve_waiters(lock);
  lock.unlock();
  for (const auto& w : served) w->ready.notify_one();
}

bool EnginePool::ocr_memory_idle(std::chrono::milliseconds idle) const {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  for (const auto& slot : slots_) {
    if (ocr_memory_due(*slot, now, idle)) return true;
  }
  return false;
}

std::size_t EnginePool::give_back_idle_ocr_memory(std::chrono::milliseconds idle) {
  std::size_t done = 0;
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    EngineSlot& slot = *slots_[index];
    {
      std::lock_guard lock(mutex_);
      // A waiter would get the slot at once; the memory goes back later.
      if (!ocr_memory_due(slot, std::chrono::steady_clock::now(), idle) || !waiters_.empty()) {
        continue;
      }
      slot.busy = true;
      slot.ocr_holds_memory = false;
    }
    // Taken as a text lease: it counts against no file job's share.
    Lease lease(this, index, EngineUse::Text);
    give_back_ocr_memory(*slot.engine.ocr_engine);
    ++done;
  }
  if (done > 0) give_back_freed_memory();
  return done;
}

}  // namespace ostrel

#include "main/events.h"

#include <algorithm>

namespace ostrel {

namespace {

void wake_all(EventCore& core, std::unique_lock<std::mutex>& lock) {
  std::vector<std::shared_ptr<std::function<void()>>> live;
  for (auto& w : core.wakers) {
    if (auto f = w.lock()) live.push_back(std::move(f));
  }
  std::erase_if(core.wakers, [](const auto& w) { return w.expired(); });
  lock.unlock();
  for (auto& f : live) {
    if (*f) (*f)();
  }
}

}  // namespace

EventChannel::EventChannel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

EventChannel::~EventChannel() {
  std::unique_lock lock(core_->mutex);
  core_->closed = true;
  wake_all(*core_, lock);
}

bool EventChannel::send(std::string name, nlohmann::json value) {
  std::unique_lock lock(core_->mutex);
  if (core_->receivers == 0) return false;
  core_->ring.emplace_back(core_->next_seq++, SessionEvent{std::move(name), std::move(value)});
  while (core_->ring.size() > capacity_) core_->ring.pop_front();
  wake_all(*core_, lock);
  return true;
}

std::shared_ptr<EventReceiver> EventChannel::subscribe() {
  auto core = core_;
  {
    std::lock_guard lock(core->mutex);
    ++core->receivers;
  }
  auto* raw = new EventReceiver();
  raw->core_ = core;
  raw->cursor_ = core->next_seq;
  return std::shared_ptr<EventReceiver>(raw, [core](EventReceiver* r) {
    {
      std::lock_guard lock(core->mutex);
      --core->receivers;
    }
    delete r;
  });
}

std::optional<SessionEvent> EventReceiver::try_next() {
  std::lock_guard lock(core_->mutex);
  const auto& ring = core_->ring;
  if (ring.empty()) return std::nullopt;
  // Sequence numbers in the ring are consecutive: the next event is found
  // by its distance from the oldest one held, and a receiver that fell
  // behind the oldest goes on from there.
  const uint64_t oldest = ring.front().first;
  const uint64_t wanted = std::max(cursor_, oldest);
  if (wanted > ring.back().first) return std::nullopt;
  const auto& [seq, ev] = ring[static_cast<std::size_t>(wanted - oldest)];
  cursor_ = seq + 1;
  return ev;
}

bool EventReceiver::closed() const {
  std::lock_guard lock(core_->mutex);
  if (!core_->closed) return false;
  return core_->ring.empty() || core_->ring.back().first < cursor_;
}

void EventReceiver::set_wake(std::function<void()> wake) {
  auto holder = std::make_shared<std::function<void()>>(std::move(wake));
  std::lock_guard lock(core_->mutex);
  core_->wakers.push_back(holder);
  // The receiver owns the waker; the channel only holds it weakly.
  wake_ = holder;
}

}  // namespace ostrel

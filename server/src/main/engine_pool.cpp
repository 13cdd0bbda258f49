#include "main/engine_pool.h"

#include "detect/detect.h"

namespace ostrel {

EnginePool::EnginePool(std::vector<Engine> engines) {
  if (engines.empty()) engines.push_back(new_engine());
  for (auto& e : engines) {
    auto slot = std::make_unique<EngineSlot>();
    slot->engine = std::move(e);
    slots_.push_back(std::move(slot));
  }
}

EnginePool::Lease EnginePool::checkout() {
  const std::size_t n = slots_.size();
  const std::size_t start = next_.fetch_add(1) % n;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t index = (start + i) % n;
    EngineSlot* slot = slots_[index].get();
    std::unique_lock lock(slot->mutex, std::try_to_lock);
    if (!lock.owns_lock()) continue;
    if (slot->failed) continue;  // released at once by the lock going out of scope
    return Lease(slot, std::move(lock), index);
  }
  EngineSlot* slot = slots_[start].get();
  std::unique_lock lock(slot->mutex);
  slot->failed = false;
  return Lease(slot, std::move(lock), start);
}

EnginePool::Lease EnginePool::lock_slot(std::size_t index) {
  EngineSlot* slot = slots_.at(index).get();
  return Lease(slot, std::unique_lock(slot->mutex), index);
}

void configure_engine(Engine& engine, const EngineConfig& config) {
  apply_engine_config(engine, config);
}

Result<std::vector<Span>> detect_with_engine(EnginePool& pool, const EngineConfig& config,
                                             std::string_view text) {
  return with_engine(pool, config, [&](Engine& e) { return detect_with_layout(e, text); });
}

Result<std::vector<Span>> detect_with_engine_for_mcp(EnginePool& pool, const EngineConfig& config,
                                                     std::string_view text) {
  return detect_with_engine(pool, config, text);
}

Result<std::vector<Span>> commit_detect_with_engine(EnginePool& pool, const EngineConfig& config,
                                                    std::string_view text, bool own_document_text) {
  return with_engine(pool, config,
                     [&](Engine& e) { return detect(e, text, !own_document_text); });
}

}  // namespace ostrel

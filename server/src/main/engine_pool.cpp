/*
 * Holds one locked slot per engine and hands out leases that keep a slot's mutex until they go. An
 * empty engine list still gets one engine from new_engine. The free functions build an
 * EngineConfig from Settings plus a dictionary and run detection on a leased engine through
 * with_engine.
 */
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
  // The shared counter rotates the first slot tried: with 3 slots and next_ at 7, the order is 1,
  // 2, 0.
  const std::size_t start = next_.fetch_add(1) % n;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t index = (start + i) % n;
    EngineSlot* slot = slots_[index].get();
    std::unique_lock lock(slot->mutex, std::try_to_lock);
    if (!lock.owns_lock()) continue;
    if (slot->failed) continue;  // released at once by the lock going out of scope
    return Lease(slot, std::move(lock), index);
  }
  // Every slot was busy or failed, so this caller blocks on its first slot; waiting_ counts
  // callers blocked here.
  EngineSlot* slot = slots_[start].get();
  waiting_.fetch_add(1);
  std::unique_lock lock(slot->mutex);
  waiting_.fetch_sub(1);
  // A failed slot reached this way has its flag cleared and is handed out again.
  slot->failed = false;
  return Lease(slot, std::move(lock), start);
}

EnginePool::Lease EnginePool::lock_slot(std::size_t index) {
  // at throws std::out_of_range for an index past the slots.
  EngineSlot* slot = slots_.at(index).get();
  return Lease(slot, std::unique_lock(slot->mutex), index);
}

EngineConfig engine_config_from(const Settings& settings, std::string_view dict) {
  EngineConfig config;
  config.disabled_kinds = settings.disabled_kinds;
  config.known_kinds = settings.known_kinds;
  config.whitelist_text = settings.whitelist;
  config.custom_rules.reserve(settings.custom_rules.size());
  for (const auto& rule : settings.custom_rules)
    config.custom_rules.emplace_back(rule.pattern, rule.kind);
  config.dictionary_text = std::string(dict);
  return config;
}

void configure_engine(Engine& engine, const Settings& settings, std::string_view dict) {
  apply_engine_config(engine, engine_config_from(settings, dict));
}

Result<std::vector<Span>> detect_with_engine(EnginePool& pool, const Settings& settings,
                                             std::string_view dict, std::string_view text) {
  return with_engine(pool, settings, dict, [&](Engine& e) { return detect_with_layout(e, text); });
}

Result<std::vector<Span>> detect_with_engine_for_mcp(EnginePool& pool, const Settings& settings,
                                                     std::string_view dict, std::string_view text) {
  // Identical to detect_with_engine.
  return detect_with_engine(pool, settings, dict, text);
}

Result<std::vector<Span>> commit_detect_with_engine(EnginePool& pool, const Settings& settings,
                                                    std::string_view dict, std::string_view text,
                                                    bool own_document_text) {
  // detect gets the negation of own_document_text as its third argument.
  return with_engine(pool, settings, dict,
                     [&](Engine& e) { return detect(e, text, !own_document_text); });
}

}  // namespace ostrel

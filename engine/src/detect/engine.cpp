/*
 * Puts a user's configuration into an Engine and filters detected spans by it. apply_engine_config
 * clears applied_config first and sets it only after the kinds, whitelist, rules and dictionary
 * are all in place, so engine_holds_config can match only a fully applied configuration.
 * set_whitelist and set_custom_rules also clear it, since a direct call changes the engine behind
 * the recorded configuration. filter_kinds_and_whitelist runs on finished candidates and never
 * removes User spans.
 */
#include "detect/engine.h"

#include <algorithm>

#include "detect/custom_rules.h"
#include "text/text_helpers.h"
#include "text/unicode.h"
#include "text/width_fold.h"

namespace ostrel {

namespace {

bool contains(const std::vector<Kind>& kinds, Kind k) {
  return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
}

}  // namespace

Engine new_engine(std::unique_ptr<NerModel> ner) {
  Engine engine;
  engine.ner_model = std::move(ner);
  return engine;
}

bool migrate_known_kinds(std::vector<Kind>& disabled_kinds, std::vector<Kind>& known_kinds) {
  // Once Region is known nothing changes, so a user who later enables Region keeps that choice.
  if (contains(known_kinds, Kind::Region)) return false;
  known_kinds.push_back(Kind::Region);
  // Avoids a duplicate when Region is already disabled.
  if (!contains(disabled_kinds, Kind::Region)) disabled_kinds.push_back(Kind::Region);
  return true;
}

void set_whitelist(Engine& engine, std::string_view text) {
  engine.applied_config.reset();
  engine.whitelist.clear();
  engine.whitelist_matcher.reset();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view term = trim_whitespace(text.substr(pos, end - pos));
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (term.empty()) continue;
    // Broken bytes could match inside a character of the checked text.
    // Matched against the folded text of a pass, so folded alike.
    engine.whitelist.push_back(fold_width(is_valid_utf8(term) ? term : sanitize_utf8(term)));
  }
  // With no terms the matcher stays empty, and filtering skips the whitelist step.
  if (!engine.whitelist.empty()) engine.whitelist_matcher.emplace(engine.whitelist);
}

std::vector<std::pair<std::size_t, std::string>> set_custom_rules(
    Engine& engine, const std::vector<std::pair<std::string, Kind>>& rules) {
  engine.applied_config.reset();
  engine.compiled_rules.clear();
  std::vector<std::pair<std::size_t, std::string>> refused;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto& [pattern, kind] = rules[i];
    // A skipped blank pattern gives no refusal, but refusal indices still count it, since they
    // index `rules`.
    if (trim_whitespace(pattern).empty()) continue;
    // The rule runs over the folded text of a pass.
    Result<Regex> compiled = compile_custom_rule(fold_width_pattern(pattern));
    if (compiled.ok()) {
      engine.compiled_rules.push_back({std::move(compiled).value(), kind});
    } else {
      // The refused rule is left out; the compiled rules keep their relative order.
      refused.emplace_back(i, compiled.error().plain());
    }
  }
  return refused;
}

namespace {

std::vector<Kind> disabled_kinds_of(const EngineConfig& config) {
  std::vector<Kind> disabled = config.disabled_kinds;
  std::vector<Kind> known = config.known_kinds;
  // Migrating copies leaves `config` unchanged, so it can be compared with applied_config: no
  // Region known and nothing disabled gives {Region}.
  migrate_known_kinds(disabled, known);
  return disabled;
}

}  // namespace

bool detection_only_reads(const Engine& engine) {
  const NerModel* ner = engine.ner_model.get();
  // Without a model a pass writes nothing; a model that does not already hold the engine's
  // threshold would get it copied in.
  return !ner || (ner->runs_apart() && ner->low_confidence == engine.low_confidence);
}

bool engine_holds_config(const Engine& engine, const EngineConfig& config) {
  // The second check catches disabled_kinds changed directly since the last apply.
  return engine.applied_config && *engine.applied_config == config &&
         engine.disabled_kinds == disabled_kinds_of(config);
}

void apply_engine_config(Engine& engine, const EngineConfig& config) {
  if (engine_holds_config(engine, config)) return;
  std::vector<Kind> disabled = disabled_kinds_of(config);
  // If a later step throws, no configuration is recorded as held.
  engine.applied_config.reset();
  engine.disabled_kinds = std::move(disabled);
  set_whitelist(engine, config.whitelist_text);
  // The front end checks rules itself and shows the refusals; here a refused
  // rule is simply absent.
  (void)set_custom_rules(engine, config.custom_rules);
  engine.dictionary = parse_user_dictionary(config.dictionary_text);
  engine.applied_config = config;
}

void filter_kinds_and_whitelist(const Engine& engine, std::vector<Span>& spans,
                                const TextView& view) {
  std::erase_if(spans, [&](const Span& s) {
    // User spans stay even when their kind is disabled.
    return s.source != Source::User && contains(engine.disabled_kinds, s.kind);
  });
  if (!engine.whitelist_matcher) return;
  // Ranges come out sorted by start and disjoint, hence also sorted by end.
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  engine.whitelist_matcher->for_each(view.text, [&](const LiteralMatch& m) {
    ranges.emplace_back(view.char_at_byte(m.start), view.char_at_byte(m.end));
  });
  if (ranges.empty()) return;
  auto inside_range = [&](const Span& s) {
    // The only candidate is the last range starting at or before the span.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), s.start,
                               [](std::size_t v, const auto& r) { return v < r.first; });
    if (it == ranges.begin()) return false;
    --it;
    // Ranges (2,8),(10,15): span (3,7) steps back to (2,8) and is dropped; span (7,11) also gets
    // (2,8) but 11 > 8, so a partial overlap keeps it.
    return s.end <= it->second;
  };
  std::erase_if(spans, [&](const Span& s) { return s.source != Source::User && inside_range(s); });
}

}  // namespace ostrel

// One detection engine: a user's configuration (dictionary, disabled kinds,
// whitelist, custom rules) plus the recognition models it may use. Every job
// reconfigures it completely, so nothing of one user's settings leaks into
// the next job.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kinds.h"
#include "detect/dictionary.h"
#include "detect/models.h"
#include "pattern/multi_matcher.h"
#include "pattern/regex.h"
#include "text/text_view.h"

namespace ostrel {

// What one job configures an engine from.
struct EngineConfig {
  std::vector<Kind> disabled_kinds;
  std::vector<Kind> known_kinds;
  std::string whitelist_text;
  std::vector<std::pair<std::string, Kind>> custom_rules;  // (pattern, kind)
  std::string dictionary_text;

  bool operator==(const EngineConfig&) const = default;
};

struct CompiledRule {
  Regex compiled;
  Kind kind = Kind::Custom;
};

struct Engine {
  Engine() = default;
  Engine(Engine&&) = default;
  Engine& operator=(Engine&&) = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  UserDictionary dictionary;
  std::vector<Kind> disabled_kinds{Kind::Region};
  std::vector<std::string> whitelist;
  // Over `whitelist`, exact and leftmost-longest; none when the list is empty.
  std::optional<MultiMatcher> whitelist_matcher;
  std::vector<CompiledRule> compiled_rules;  // in the user's order
  std::unique_ptr<NerModel> ner_model;
  std::unique_ptr<OcrEngine> ocr_engine;
  // Copied into the NER model before each pass.
  std::optional<float> low_confidence;
  bool org_finder_on = true;
  bool org_list_on = true;
  // Wall-clock budget of one custom rule in one pass over a text. It holds
  // inside a search too (one attempt can scan the whole text without
  // hitting the match limits): past it the rule's walk stops with what it
  // found. All rules together get four budgets.
  std::chrono::milliseconds custom_rule_time_limit{1000};
  // The configuration apply_engine_config last put in place in full; none
  // while it runs and after it failed half-way.
  std::optional<EngineConfig> applied_config;
};

Engine new_engine(std::unique_ptr<NerModel> ner = nullptr);

// Disables Region once for settings that have never recorded it among their
// known kinds; afterwards the user's choice stands. True when anything changed.
bool migrate_known_kinds(std::vector<Kind>& disabled_kinds, std::vector<Kind>& known_kinds);

// Replaces the whitelist by the trimmed non-empty lines of `text`.
void set_whitelist(Engine& engine, std::string_view text);

// Replaces the compiled rules; blank patterns are skipped silently. Returns
// the refused rules as (index into `rules`, message).
std::vector<std::pair<std::size_t, std::string>> set_custom_rules(
    Engine& engine, const std::vector<std::pair<std::string, Kind>>& rules);

// The four configuration steps, always all of them and in this order:
// disabled kinds (after migrate_known_kinds on copies), whitelist, custom
// rules (refusals dropped), dictionary. An engine that already holds an
// equal configuration (and whose disabled kinds are still the ones it set)
// is left as it is: compiling the rules and parsing the dictionary again
// would give the same engine.
void apply_engine_config(Engine& engine, const EngineConfig& config);

// Whether detection only reads the engine, so that several detections may
// use it at once: its name model, if any, runs apart and already holds the
// engine's threshold.
bool detection_only_reads(const Engine& engine);

// Whether the engine holds `config` in full, as apply_engine_config would
// leave it.
bool engine_holds_config(const Engine& engine, const EngineConfig& config);

// Drops non-User spans of disabled kinds and non-User spans lying inside a
// whitelist match; the order of the kept spans stays.
void filter_kinds_and_whitelist(const Engine& engine, std::vector<Span>& spans,
                                const TextView& view);

}  // namespace ostrel

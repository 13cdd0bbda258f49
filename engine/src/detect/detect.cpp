#include "detect/detect.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/allocator_policy.h"
#include "core/job_control.h"
#include "detect/dictionary.h"
#include "detect/layout.h"
#include "detect/model_names.h"
#include "detect/models.h"
#include "detect/packed_spans.h"
#include "detect/repeated_values.h"
#include "mask/value_copies.h"
#include "models/model_threads.h"
#include "orgs/aliases.h"
#include "orgs/orgs.h"
#include "resolve/mention_blocks.h"
#include "resolve/plausibility.h"
#include "resolve/resolve.h"
#include "rules/rule_pass.h"
#include "text/text_view.h"
#include "text/unicode.h"
#include "text/width_fold.h"

namespace ostrel {

namespace {

// Above this many characters a detection gives the memory its steps freed
// back to the system between them.
constexpr std::size_t kLargeText = std::size_t{1} << 22;

// Up to this many characters the rules and the name model run side by side;
// a longer text runs them one after the other, so that the model's tokens
// and the rules' lists are not held at once.
constexpr std::size_t kSideBySideChars = std::size_t{1} << 20;

constexpr std::size_t kNerWindowRadius = 60;
// What detection holds at its peak per byte of text with the name model,
// beyond the 7.5 bytes it holds without it (the large-detect memory
// benchmark's figures with the model loaded: 19–25 in all).
constexpr std::size_t kNameModelBytesPerTextByte = 18;

struct Window {
  std::size_t start;
  std::size_t end;
};

bool is_disabled(const Engine& engine, Kind k) {
  return std::find(engine.disabled_kinds.begin(), engine.disabled_kinds.end(), k) !=
         engine.disabled_kinds.end();
}

// A model is outside code: spans it reports outside the text it was given
// are dropped rather than trusted.
void keep_within(std::vector<Span>& spans, std::size_t size) {
  std::erase_if(spans, [&](const Span& s) { return s.start >= s.end || s.end > size; });
}

void run_custom_rules(const Engine& engine, const TextView& view, std::vector<Span>& out) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point all_end = Clock::now() + 4 * engine.custom_rule_time_limit;
  for (const CompiledRule& rule : engine.compiled_rules) {
    const Clock::time_point end = std::min(all_end, Clock::now() + engine.custom_rule_time_limit);
    // The deadline also holds inside one search: a rule whose every search
    // attempt is slow stops with the matches found so far.
    rule.compiled.for_each_until(view.text, end, [&](const Match& m) {
      std::size_t g = m.has(1) ? 1 : 0;
      const Capture& c = m.groups[g];
      if (c.start < c.end) {
        out.push_back(
            {view.char_at_byte(c.start), view.char_at_byte(c.end), rule.kind, Source::User});
      }
    });
  }
}

// Regions of ±60 characters around each place where the repair dropped
// something, merged where they touch or overlap.
std::vector<Window> ner_windows(const PositionMap& map) {
  std::vector<Window> windows;
  const std::size_t n = map.size();
  // Every run after the first starts right after a drop.
  for (std::size_t r = 1; r < map.runs().size(); ++r) {
    const std::size_t i = map.runs()[r].start;
    Window w{i > kNerWindowRadius ? i - kNerWindowRadius : 0, std::min(i + kNerWindowRadius, n)};
    if (windows.empty() || w.start > windows.back().end) {
      windows.push_back(w);
    } else {
      windows.back().end = std::max(windows.back().end, w.end);
    }
  }
  return windows;
}

// The NER model over the windows of the repaired text. Findings go to
// `second_pass` in repaired positions, uncertain ones to `low_confidence`
// in input positions.
Result<void> run_ner_on_windows(NerModel& model, const TextView& repaired, const PositionMap& map,
                                std::vector<Span>& second_pass, std::vector<Span>& low_confidence) {
  const std::vector<Window> windows = ner_windows(map);
  // A window's findings, in the order the windows come.
  auto take = [&](const Window& w, NerModel::Findings& findings) {
    const std::size_t size = w.end - w.start;
    keep_within(findings.found, size);
    for (const Span& s : findings.found) {
      second_pass.push_back({s.start + w.start, s.end + w.start, s.kind, s.source});
    }
    keep_within(findings.unsure, size);
    for (const Span& s : findings.unsure) {
      low_confidence.push_back(
          {map[s.start + w.start], map[s.end + w.start - 1] + 1, s.kind, s.source});
    }
  };
  // Each window as a text of its own; the view borrows its text, which
  // must outlive it.
  auto run_window = [&](const Window& w) -> Result<NerModel::Findings> {
    const std::string window_text(repaired.slice(w.start, w.end));
    return model.run_apart(build_text_view(window_text));
  };
  if (windows.size() < 2 || !model.runs_apart()) {
    for (const Window& w : windows) {
      auto findings = run_window(w);
      if (!findings.ok()) return std::move(findings).error();
      take(w, *findings);
    }
    return {};
  }
  // The windows are short texts of their own, spread over the model's
  // threads and taken in order afterwards.
  std::vector<std::optional<Result<NerModel::Findings>>> read(windows.size());
  run_on_model_threads(windows.size(), [&](std::size_t k) {
    try {
      read[k].emplace(run_window(windows[k]));
    } catch (const std::exception& e) {
      read[k].emplace(error_from_message(std::string("实体识别失败：") + e.what()));
    } catch (...) {
      read[k].emplace(error_from_message("实体识别失败"));
    }
  });
  for (std::size_t k = 0; k < windows.size(); ++k) {
    if (!read[k] || !read[k]->ok()) {
      return read[k] ? std::move(*read[k]).error() : error_from_message("实体识别失败");
    }
    take(windows[k], **read[k]);
  }
  return {};
}

// Answers "does any span overlap [start, end)" over a growing set of spans.
// Spans that only touch do not overlap.
class OverlapIndex {
 public:
  explicit OverlapIndex(const std::vector<Span>& spans) {
    for (const Span& s : spans) fixed_.push_back({s.start, s.end});
    std::sort(fixed_.begin(), fixed_.end());
    max_end_.resize(fixed_.size());
    std::size_t running = 0;
    for (std::size_t i = 0; i < fixed_.size(); ++i) {
      running = std::max(running, fixed_[i].second);
      max_end_[i] = running;
    }
  }

  bool overlaps(const Span& b) const {
    // Among the spans starting before b ends, one overlaps b when the
    // furthest end among them passes b's start.
    auto it = std::lower_bound(fixed_.begin(), fixed_.end(), std::make_pair(b.end, std::size_t{0}));
    std::size_t before = static_cast<std::size_t>(it - fixed_.begin());
    if (before > 0 && max_end_[before - 1] > b.start) return true;
    // Added spans never overlap each other, so their ends rise with their
    // starts and only the last one starting before b ends can reach into b.
    auto last = added_.lower_bound(b.end);
    return last != added_.begin() && std::prev(last)->second > b.start;
  }

  // Only for spans that overlaps() just said no to.
  void add(const Span& s) { added_.emplace(s.start, s.end); }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> fixed_;
  std::vector<std::size_t> max_end_;
  std::map<std::size_t, std::size_t> added_;  // start -> end
};

// The organisation finder, reading each part of a large text just after
// the rule pass has (the finder walks the characters and the bytes in
// order, and a second walk over a text larger than the cache would fetch
// them all again).
class OrgsBesideRules : public PassCompanion {
 public:
  OrgsBesideRules(const TextView& view, bool use_dictionary) : finder_(view, use_dictionary) {}
  void run_to(std::size_t to) override { finder_.run_to(to); }
  std::vector<Span> finish() { return finder_.finish(); }

 private:
  OrgFinder finder_;
};

// Every recogniser and the model over the text as it is; `rule_count` is
// how many candidates the rules gave. Each recogniser's list is packed as
// soon as it is done: appending them to the rules' list would move a list
// as large as the text into one twice as large.
Result<void> run_first_pass(Engine& engine, const TextView& view, PackedSpans& candidates,
                            std::vector<Span>& low_confidence, std::size_t& rule_count) {
  auto run_recognisers = [&] {
    std::optional<OrgsBesideRules> orgs;
    if (engine.org_finder_on) orgs.emplace(view, engine.org_list_on);
    // Room for a candidate every four characters, which even a text full of
    // findings stays below: a large list is mapped on its own and room never
    // written takes no memory, while each doubling of a list as large as the
    // text would hold it twice, on top of what the later rule blocks build.
    std::vector<Span> found = detect_by_rules(view, view.size() / 4, orgs ? &*orgs : nullptr);
    rule_count = found.size();
    candidates.append(std::move(found));
    run_custom_rules(engine, view, found);
    candidates.append(std::move(found));
    candidates.append(find_dict_matches(engine.dictionary, view));
    if (orgs) candidates.append(orgs->finish());
  };
  NerModel* ner = engine.ner_model.get();
  if (!ner) {
    run_recognisers();
    return {};
  }
  Result<NerModel::Findings> model_found = NerModel::Findings{};
  if (view.size() > kSideBySideChars) {
    run_recognisers();
    model_found = ner_detect(*ner, view);
  } else {
    // The model's windows start on the model's threads while the rules run
    // here, so an engine is held for the longer of the two and not their
    // sum. What a task throws is thrown here once both are done.
    std::exception_ptr failed[2];
    run_on_model_threads(2, [&](std::size_t i) {
      try {
        if (i == 0) {
          run_recognisers();
        } else {
          model_found = ner_detect(*ner, view);
        }
      } catch (...) {
        failed[i] = std::current_exception();
      }
    });
    for (const std::exception_ptr& e : failed) {
      if (e) std::rethrow_exception(e);
    }
  }
  if (!model_found.ok()) return std::move(model_found).error();
  keep_within(model_found->found, view.size());
  candidates.append(std::move(model_found->found));
  low_confidence = std::move(model_found->unsure);
  keep_within(low_confidence, view.size());
  return {};
}

// Drops findings of the repaired text that a join of two lines cut out of a
// word: one that ends one Chinese character into a word that begins the
// next line after digits or letters ("120⏎日期" read as "120日"), the same
// at its start, or one that starts or ends inside a Latin word or number. Such a
// span would be masked piece by piece on either side of the break, leaving
// a value in the mapping that no reader sees as one.
void drop_spans_cut_at_joins(std::vector<Span>& spans, const TextView& view,
                             const std::vector<std::size_t>& joins) {
  if (joins.empty()) return;
  std::erase_if(spans, [&](const Span& s) {
    auto j = std::upper_bound(joins.begin(), joins.end(), s.start);
    if (j == joins.end() || *j >= s.end) return false;
    const std::size_t first_join = *j;
    auto last = std::lower_bound(joins.begin(), joins.end(), s.end);
    const std::size_t last_join = *std::prev(last);
    // One Chinese character of a word that begins (or ends) where the
    // script changes at the join; a name wrapped after its second
    // character (张三⏎丰) stays whole.
    if (first_join - s.start == 1 && s.start > 0 && is_cjk(view.at(s.start)) &&
        is_cjk(view.at(s.start - 1)) && !is_cjk(view.at(first_join)))
      return true;
    if (s.end - last_join == 1 && is_cjk(view.at(s.end - 1)) && is_cjk(view.at(s.end)) &&
        !is_cjk(view.at(last_join - 1)))
      return true;
    const bool latin_cut_start =
        s.start > 0 && is_ascii_alnum(view.at(s.start - 1)) && is_ascii_alnum(view.at(s.start));
    const bool latin_cut_end = is_ascii_alnum(view.at(s.end - 1)) && is_ascii_alnum(view.at(s.end));
    return latin_cut_start || latin_cut_end;
  });
}

// A candidate that runs over a line break into one Chinese character of a
// word that begins the next line after a number or a Latin word ("120⏎日期"
// read as "120⏎日") ends at the break, and the same at its start: masked
// piece by piece on either side of the break, it would put a value in the
// mapping that no reader sees as one.
void cut_spans_at_word_breaks(std::vector<Span>& spans, const TextView& view) {
  const std::u32string_view chars = view.chars;
  for (Span& s : spans) {
    if (s.end - s.start < 3) continue;
    const std::u32string_view inside = chars.substr(s.start, s.end - s.start);
    const std::size_t first = inside.find(U'\n');
    if (first == std::u32string_view::npos) continue;
    const std::size_t first_break = s.start + first;
    const std::size_t last_break = s.start + inside.rfind(U'\n');
    if (last_break + 2 == s.end && last_break > s.start && is_cjk(chars[s.end - 1]) &&
        is_cjk(view.at(s.end)) && !is_cjk(chars[last_break - 1])) {
      s.end = last_break;
    } else if (first_break == s.start + 1 && s.start > 0 && is_cjk(chars[s.start]) &&
               is_cjk(chars[s.start - 1]) && first_break + 1 < s.end &&
               !is_cjk(chars[first_break + 1])) {
      s.start = first_break + 1;
    }
  }
}

// The rules, the dictionary, organisations and the model's windows over the
// repaired text; spans in positions of the repaired text. The repaired text
// is nearly the input, so the rules find about as many candidates as in the
// first pass (`rule_count`): the list is reserved for that many and a
// little more rather than grown.
Result<std::vector<Span>> run_second_pass(Engine& engine, const NormalizedText& repaired,
                                          std::size_t rule_count,
                                          std::vector<Span>& low_confidence) {
  const TextView second = build_text_view(repaired.text);
  const PositionMap& map = repaired.map;
  std::optional<OrgsBesideRules> orgs;
  if (engine.org_finder_on) orgs.emplace(second, engine.org_list_on);
  std::vector<Span> second_pass =
      detect_by_rules(second, rule_count + rule_count / 8, orgs ? &*orgs : nullptr);
  std::vector<Span> more = find_dict_matches(engine.dictionary, second);
  second_pass.insert(second_pass.end(), more.begin(), more.end());
  if (orgs) {
    more = orgs->finish();
    second_pass.insert(second_pass.end(), more.begin(), more.end());
  }
  NerModel* ner = engine.ner_model.get();
  if (ner && second.size() >= 2) {
    Result<void> ran = run_ner_on_windows(*ner, second, map, second_pass, low_confidence);
    if (!ran.ok()) return std::move(ran).error();
  }
  drop_spans_cut_at_joins(second_pass, second, repaired.joins);
  return second_pass;
}

// A span found across a dropped space or line break covers it in the
// input: from its first character's input position to one past its last.
void add_in_input_positions(const std::vector<Span>& found, const PositionMap& map,
                            std::vector<Span>& candidates) {
  candidates.reserve(candidates.size() + found.size());
  for (const Span& s : found) {
    if (s.start >= s.end || s.end > map.size()) continue;
    candidates.push_back({map[s.start], map[s.end - 1] + 1, s.kind, s.source});
  }
}

}  // namespace

std::vector<Span> finish_spans(Engine& engine, std::vector<Span> candidates, const TextView& view) {
  // On a large text the steps before leave many freed middle-sized
  // blocks between blocks in use, whose pages would stay resident through
  // each resolution's lists.
  const bool large = view.size() > kLargeText;
  if (large) give_back_freed_memory();
  PackedSpans untouched(candidates);
  PlausibilityMemo memo;
  std::vector<Span> resolved = resolve_spans(std::move(candidates), view, &memo);
  // Resolve the untouched candidates again with the mentions, so that they
  // compete on equal terms, not with an already settled list; only the
  // blocks of text where a mention can change something are redone.
  std::vector<Span> mentions = find_alias_mentions(view, resolved);
  std::vector<Span> surnames = latin_surname_mentions(resolved, view);
  mentions.insert(mentions.end(), surnames.begin(), surnames.end());
  limit_model_only_mentions(mentions, resolved, view);
  if (large && !mentions.empty()) give_back_freed_memory();
  // The last resolution's new verdicts are never asked again.
  memo.stop_learning();
  resolved =
      resolve_with_mentions(std::move(resolved), untouched, std::move(mentions), view, &memo);
  filter_kinds_and_whitelist(engine, resolved, view);
  drop_ordinary_word_names(resolved, view);
  return resolved;
}

Result<std::vector<Span>> detect(Engine& engine, std::string_view text, bool layout) {
  NerModel* ner = engine.ner_model.get();
  // The name model's tokens, windows and scores, beyond what the request
  // claimed for the rest; asked even when nothing is added, so that work
  // whose claim already passes the cap stops before it starts.
  if (auto charged = charge_job_memory(ner ? text.size() * kNameModelBytesPerTextByte : 0);
      !charged)
    return std::move(charged).error();
  // Several detections may read one engine at once (detection_only_reads):
  // its model is written only where it differs from the engine, which
  // such an engine's never does, and a model that runs apart keeps no side
  // list of its own.
  if (ner) {
    if (ner->low_confidence != engine.low_confidence) ner->low_confidence = engine.low_confidence;
    if (!ner->runs_apart()) ner->low_confidence_spans.clear();
  }

  // Every recogniser, the dictionary, the whitelist and the custom rules
  // read full-width digits and letters as ASCII. The folded copy has the
  // same characters at the same positions, so its spans are the input's.
  std::string folded;
  if (needs_width_fold(text)) {
    folded = fold_width(text);
    text = folded;
  }

  // The characters of a view take four bytes each, more than anything else
  // of a pass on a large text, so only one view lives at a time: the first
  // pass's goes before a second pass builds its own, and is then built
  // again for the resolution. When the repair changes nothing there is no
  // second pass, and the first pass's view serves the resolution as well.
  // The first pass's candidates wait packed, through the second pass when
  // there is one.
  PackedSpans first_candidates;
  std::vector<Span> low_confidence;
  std::size_t rule_count = 0;
  std::optional<TextView> first_view(build_text_view(text));
  // The view checks the text while it decodes it and repairs invalid
  // input; both passes and the layout repair then count the characters of
  // the same valid text, which `repaired_input` keeps when the view is gone.
  const std::shared_ptr<const std::string> repaired_input = first_view->repaired;
  text = first_view->text;
  {
    Result<void> first =
        run_first_pass(engine, *first_view, first_candidates, low_confidence, rule_count);
    if (!first.ok()) return std::move(first).error();
  }
  // A long text's passes take a while each: between them, work whose
  // client has gone stops.
  if (auto stop = job_interrupted()) return std::move(*stop);
  std::vector<Span> candidates;
  {
    std::optional<NormalizedText> repaired = repair_layout(*first_view, layout);
    if (repaired) {
      first_view.reset();
      Result<std::vector<Span>> second =
          run_second_pass(engine, *repaired, rule_count, low_confidence);
      if (!second.ok()) return std::move(second).error();
      // Its view is gone; the repaired text is not needed for the positions.
      std::string().swap(repaired->text);
      candidates = first_candidates.unpack(second.value().size());
      add_in_input_positions(second.value(), repaired->map, candidates);
    } else {
      candidates = first_candidates.unpack(0);
    }
  }
  if (!first_view) first_view.emplace(build_text_view(text));
  const TextView& view = *first_view;

  cut_spans_at_word_breaks(candidates, view);
  drop_unlikely_names(candidates, view);
  drop_unlikely_names(low_confidence, view);
  std::erase_if(candidates, [&](const Span& s) {
    return s.source != Source::User && is_disabled(engine, s.kind);
  });
  std::erase_if(low_confidence, [&](const Span& s) { return is_disabled(engine, s.kind); });

  if (low_confidence.empty()) {
    std::vector<Span> found = finish_spans(engine, std::move(candidates), view);
    add_repeated_values(engine, found, view);
    add_copies_of_values(found, view);
    // A copy inside a word of the whitelist stays (张三 of 张三丰).
    filter_kinds_and_whitelist(engine, found, view);
    return found;
  }
  std::vector<Span> found = finish_spans(engine, candidates, view);
  // Before the uncertain findings join: a value is repeated only from a
  // finding the pass is sure of, and an uncertain one never covers it.
  add_repeated_values(engine, found, view);
  add_copies_of_values(found, view);
  filter_kinds_and_whitelist(engine, found, view);
  candidates.insert(candidates.end(), low_confidence.begin(), low_confidence.end());
  std::vector<Span> with_unsure = finish_spans(engine, std::move(candidates), view);
  // Each span of the second resolution is tested against the first result
  // as it grows, i.e. including the uncertain spans already taken over, so
  // two overlapping uncertain findings never both come back.
  OverlapIndex taken(found);
  for (Span b : with_unsure) {
    if (taken.overlaps(b)) continue;
    b.source = Source::Unsure;
    taken.add(b);
    found.push_back(b);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
  return found;
}

Result<std::vector<Span>> detect_with_layout(Engine& engine, std::string_view text) {
  return detect(engine, text, true);
}

}  // namespace ostrel

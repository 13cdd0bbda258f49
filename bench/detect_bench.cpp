// The detection pass over large texts with a full user configuration: a
// 10,000-line dictionary and 20 custom rules. Time per byte should stay flat
// from 1 MB to 4 MB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// A 64-bit linear congruential generator with a fixed seed of 42, so every run builds the same
// dictionary, rules and text; next keeps the state's top 31 bits.
class Lcg {
 public:
  uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  // This takes the remainder, so n must not be zero.
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  uint64_t state_ = 42;
};

// The characters random words are drawn from; random_word decodes them once into code points, so
// each draw appends one whole UTF-8 character.
constexpr std::string_view kCommon =
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子"
    "说产"
    "种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使"
    "点从业"
    "本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原"
    "又么利";

std::string random_word(Lcg& rng, std::size_t chars) {
  static const std::u32string common = chars_from_utf8(kCommon);
  std::string out;
  for (std::size_t i = 0; i < chars; ++i) append_utf8(out, common[rng.below(common.size())]);
  return out;
}

// This builds 10,000 "term,label" lines, with terms of 3 + below(4), that is 3 to 6, characters.
// It also keeps every term in `terms` so make_text can embed them, and repeated terms are not
// removed.
std::string make_dictionary(Lcg& rng, std::vector<std::string>& terms) {
  static const char* kLabels[] = {"人名", "机构", "项目", "产品", "自定义"};
  std::string text;
  for (int i = 0; i < 10'000; ++i) {
    std::string term = random_word(rng, 3 + rng.below(4));
    text += term + "," + kLabels[rng.below(5)] + "\n";
    terms.push_back(std::move(term));
  }
  return text;
}

// Rule i starts with letter 'A' + i before "Q-", which runs up to "TQ-" for i = 19; the first four
// are then replaced by other patterns.
std::vector<std::pair<std::string, Kind>> make_rules() {
  std::vector<std::pair<std::string, Kind>> rules;
  for (int i = 0; i < 20; ++i) {
    std::string prefix(1, static_cast<char>('A' + i));
    rules.emplace_back(prefix + "Q-(\\d{4,8})", Kind::Custom);
  }
  rules[0].first = "合同编号[:：]\\s*([A-Z0-9-]{6,20})";
  rules[1].first = "(?i:project)\\s+[A-Z][a-z]+";
  rules[2].first = "工号\\d{6}";
  rules[3].first = "\\p{Han}{2}事业部";
  return rules;
}

// Prose with line breaks, some letter-spaced titles, dictionary terms and
// strings the custom rules find.
std::string make_text(Lcg& rng, const std::vector<std::string>& terms, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    // Cases 0 to 5 each come up one time in twelve, and the default, for 6 to 11, half the time.
    // It writes 8 to 27 characters of prose that end with "。" one time in three.
    switch (rng.below(12)) {
      case 0:
        // This needs a non-empty `terms`, which make_dictionary fills first with the same rng.
        text += terms[rng.below(static_cast<uint32_t>(terms.size()))];
        break;
      case 1:
        text += "合同编号：HT-" + std::to_string(100000 + rng.below(900000)) + "，";
        break;
      case 2:
        text += "工号" + std::to_string(100000 + rng.below(900000)) + "。";
        break;
      case 3:
        text += "\n";
        break;
      case 4:
        text += "联 系 人 张 三 丰\n";
        break;
      case 5:
        text += " CQ-" + std::to_string(rng.below(100000)) + " ";
        break;
      default:
        text += random_word(rng, 8 + rng.below(20));
        text += rng.below(3) == 0 ? "。" : "，";
    }
  }
  return text;
}

void BM_DetectLargeText(benchmark::State& state) {
  Lcg rng;
  std::vector<std::string> terms;
  EngineConfig config;
  config.known_kinds = {Kind::Region};
  config.dictionary_text = make_dictionary(rng, terms);
  config.custom_rules = make_rules();
  config.whitelist_text = "天下\n国家";
  Engine engine = new_engine();
  apply_engine_config(engine, config);
  // range(0) is in MiB, so Arg(4) asks for 4,194,304 bytes; the last piece can carry the text a
  // little past that.
  const std::string text =
      make_text(rng, terms, static_cast<std::size_t>(state.range(0)) * 1024 * 1024);
  std::size_t spans = 0;
  for (auto _ : state) {
    Result<std::vector<Span>> r = detect_with_layout(engine, text);
    // A failed detection is recorded as zero spans rather than ending the benchmark.
    spans = r.ok() ? r.value().size() : 0;
    benchmark::DoNotOptimize(spans);
  }
  // Giving the bytes lets the report show throughput, so flat time per byte appears as equal rates
  // at 1 and 4 MiB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["spans"] = static_cast<double>(spans);
}
BENCHMARK(BM_DetectLargeText)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel

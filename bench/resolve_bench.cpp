// Span resolution over a large text with many overlapping candidates. The
// argument scales both the text (1 MB per unit) and the candidates (100,000
// per unit); the time per unit must stay flat as the scale grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/kinds.h"
#include "resolve/resolve.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// The view is built from text only after text is filled, and both are held in one Input so they
// live equally long.
struct Input {
  std::string text;
  TextView view;
  std::vector<Span> candidates;
};

// Words of the kinds the repairs react to, mixed with ordinary prose.
const std::vector<std::u32string>& vocabulary() {
  // A function-local static, so the word list is built once and shared by every scale.
  static const std::vector<std::u32string> words = {U"华远科技有限公司",
                                                    U"星海医院",
                                                    U"心内科",
                                                    U"财务处",
                                                    U"幸福路",
                                                    U"18号",
                                                    U"3栋2单元501室",
                                                    U"张三",
                                                    U"李四",
                                                    U"广州市",
                                                    U"广东省",
                                                    U"人民法院",
                                                    U"城关法庭",
                                                    U"单位：",
                                                    U"幸福街道办事处",
                                                    U"幸福社区居委会",
                                                    U"13812345678",
                                                    U"2024年3月5日",
                                                    U"人民币12万元",
                                                    U"根据合同约定，",
                                                    U"双方同意",
                                                    U"的",
                                                    U"在",
                                                    U"。",
                                                    U"\n",
                                                    U" ",
                                                    U"路段",
                                                    U"教育部",
                                                    U"微信",
                                                    U"工作",
                                                    U"被告",
                                                    U"Anna Lee",
                                                    U"北京市朝阳区",
                                                    U"会议室"};
  return words;
}

std::unique_ptr<Input> make_input(std::size_t scale) {
  auto input = std::make_unique<Input>();
  // Seeding with 17 + scale gives each scale its own fixed sequence, so runs repeat exactly.
  std::mt19937 rng(static_cast<unsigned>(17 + scale));
  std::u32string chars;
  // bounds holds the character offset of every word boundary, starting at 0. Its size minus one is
  // the number of words, and spans are measured in these character offsets.
  std::vector<std::size_t> bounds = {0};
  const std::size_t target_bytes = scale * 1'000'000;
  std::size_t bytes = 0;
  const auto& words = vocabulary();
  while (bytes < target_bytes) {
    const std::u32string& w = words[rng() % words.size()];
    chars += w;
    // Each word is encoded only to count its UTF-8 length. The loop stops on bytes while positions
    // stay in characters.
    bytes += utf8_from_chars(w).size();
    bounds.push_back(chars.size());
  }
  input->text = utf8_from_chars(chars);
  input->view = build_text_view(input->text);

  // Each recogniser reports its findings in text order and the lists are
  // appended one after the other, as the detection pass does.
  const Kind recognisers[] = {Kind::Person, Kind::Address, Kind::Org,    Kind::Phone,
                              Kind::Money,  Kind::Date,    Kind::Number, Kind::Region};
  // With 8 recognisers, scale 1 gives 100,000 / 8 = 12,500 spans per kind and scale 4 gives
  // 50,000. Both divide evenly, so the total is exactly scale × 100,000.
  const std::size_t per_recogniser = scale * 100'000 / std::size(recognisers);
  input->candidates.reserve(per_recogniser * std::size(recognisers));
  for (Kind kind : recognisers) {
    std::vector<Span> found;
    for (std::size_t i = 0; i < per_recogniser; ++i) {
      // One to three words, sometimes ragged by a character at either end.
      std::size_t w = rng() % (bounds.size() - 1);
      std::size_t start = bounds[w];
      // The end lands 1 to 3 words after w, clamped to the last boundary. For the final word, w +
      // 3 would overrun, so end becomes the text's end.
      std::size_t end = bounds[std::min(bounds.size() - 1, w + 1 + rng() % 3)];
      // Each end has a one-in-four chance of growing by one character, but only when there is
      // room. The start is never moved below 0 and the end never past the text, so spans may begin
      // or end mid-word.
      if (rng() % 4 == 0 && end < chars.size()) ++end;
      if (rng() % 4 == 0 && start > 0) --start;
      // rng() % 4 spreads spans across the enum values 0 to 3 of Source.
      found.push_back(Span{start, end, kind, static_cast<Source>(rng() % 4)});
    }
    // Sorted by start only. std::sort is not stable, so spans with equal starts are left in no
    // fixed order.
    std::sort(found.begin(), found.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    // Lists are appended kind after kind, so candidates are sorted within each kind but not across
    // the whole vector.
    input->candidates.insert(input->candidates.end(), found.begin(), found.end());
  }
  return input;
}

void BM_ResolveSpans(benchmark::State& state) {
  const auto scale = static_cast<std::size_t>(state.range(0));
  std::unique_ptr<Input> input = make_input(scale);
  std::size_t kept = 0;
  for (auto _ : state) {
    // Every pass resolves the same unchanged candidate list. kept records the size from the last
    // pass.
    std::vector<Span> out = resolve_spans(input->candidates, input->view);
    kept = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["candidates"] = static_cast<double>(input->candidates.size());
  state.counters["kept"] = static_cast<double>(kept);
  // The throughput counts bytes of text, not candidates. Both grow with scale, so either shows the
  // same flatness.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input->text.size()));
}

BENCHMARK(BM_ResolveSpans)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel

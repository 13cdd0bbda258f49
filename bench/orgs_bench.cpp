// The organisation finder over large texts (linear growth expected from 1 MB
// to 4 MB) and the one-time build of the built-in list's matcher.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "orgs/aliases.h"
#include "orgs/org_dictionary.h"
#include "orgs/orgs.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// Contract-like prose with names, short names, places and noise.
std::string document_text(std::size_t bytes) {
  static const char* const kPieces[] = {
      "甲方：北京鸿运商贸有限公司（以下简称“鸿运”），",
      "乙方委托深圳市腾讯计算机系统有限公司开发系统。",
      "双方于2023年5月在上海市浦东新区签订本合同，",
      "款项汇入招商银行北京分行，账号另行通知。",
      "联系人张伟，电话13800138000，地址朝阳区建国路88号。",
      "经北京大学和清华大学专家论证，",
      "原告王五诉华强电子有限公司买卖合同纠纷一案，",
      "本院依法组成合议庭，公开开庭进行了审理。",
      "The Buyer shall pay IBM and OpenAI within 30 days. ",
      "我们去老王便利店买了点东西，然后回家。",
      "该公司的财务部长认为这个方案可以接受。",
  };
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string text;
  text.reserve(bytes + 256);
  while (text.size() < bytes) text += kPieces[pick(rng)];
  return text;
}

// Ideographs that are name characters but never finish a suffix: the
// candidate pattern tries every bounded length at every position.
std::string dense_name_chars(std::size_t bytes) {
  static const char* const kChars[] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸"};
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kChars) - 1);
  std::string text;
  text.reserve(bytes + 8);
  while (text.size() < bytes) text += kChars[pick(rng)];
  return text;
}

constexpr std::size_t kMegabyte = 1 << 20;

void run_finder(benchmark::State& state, const std::string& text) {
  const TextView view = build_text_view(text);
  for (auto _ : state) benchmark::DoNotOptimize(detect_organisations(view, true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_OrganisationsDocument(benchmark::State& state) {
  run_finder(state, document_text(static_cast<std::size_t>(state.range(0)) * kMegabyte));
}
BENCHMARK(BM_OrganisationsDocument)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_OrganisationsDenseNameChars(benchmark::State& state) {
  run_finder(state, dense_name_chars(static_cast<std::size_t>(state.range(0)) * kMegabyte));
}
BENCHMARK(BM_OrganisationsDenseNameChars)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_AliasMentionsDocument(benchmark::State& state) {
  const std::string text = document_text(static_cast<std::size_t>(state.range(0)) * kMegabyte);
  const TextView view = build_text_view(text);
  const std::vector<Span> spans = detect_organisations(view, true);
  for (auto _ : state) benchmark::DoNotOptimize(find_alias_mentions(view, spans));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AliasMentionsDocument)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Hostile shapes: one candidate the length of the text (suffix after
// suffix), and long runs of leading words and markers inside it.
std::string one_long_candidate(std::size_t bytes) {
  static const char* const kPieces[] = {"至华强公司", "某某某银行", "和北京大学", "决定成立研究院"};
  std::string text;
  text.reserve(bytes + 32);
  for (std::size_t i = 0; text.size() < bytes; ++i) text += kPieces[i % std::size(kPieces)];
  return text;
}

void BM_OrganisationsOneLongCandidate(benchmark::State& state) {
  run_finder(state, one_long_candidate(static_cast<std::size_t>(state.range(0)) * kMegabyte));
}
BENCHMARK(BM_OrganisationsOneLongCandidate)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// A roster: thousands of distinct person names, each a term of its own.
void BM_AliasMentionsManyNames(benchmark::State& state) {
  static const char32_t kSurnames[] = U"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗";
  static const char32_t kGiven[] = U"伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华";
  std::string text;
  std::vector<Span> spans;
  std::size_t chars = 0;
  for (std::size_t i = 0; text.size() < kMegabyte; ++i) {
    std::u32string name;
    name += kSurnames[i % 20];
    name += kGiven[(i / 20) % 25];
    name += kGiven[(i / 500) % 25];
    spans.push_back(Span{chars, chars + 3, Kind::Person, Source::Rule});
    text += utf8_from_chars(name) + "，";
    chars += 4;
  }
  const TextView view = build_text_view(text);
  for (auto _ : state) benchmark::DoNotOptimize(find_alias_mentions(view, spans));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AliasMentionsManyNames)->Unit(benchmark::kMillisecond);

// A hostile organisation name: a place word repeated 100,000 times, each
// one stripped in its own pass.
void BM_DeriveAliasOfLongName(benchmark::State& state) {
  std::string name;
  for (int i = 0; i < 100000; ++i) name += "北京";
  name += "华强有限公司";
  for (auto _ : state) benchmark::DoNotOptimize(derive_org_aliases(name));
}
BENCHMARK(BM_DeriveAliasOfLongName)->Unit(benchmark::kMillisecond);

// Built once per process in service; measured here on its own.
void BM_BuildOrgDictionary(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_org_dictionary());
}
BENCHMARK(BM_BuildOrgDictionary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel

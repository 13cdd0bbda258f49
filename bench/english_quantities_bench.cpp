// The English-text, quantities and brand recognisers on mixed Chinese and
// English business text, at 1 MB and 4 MB (the cost must grow linearly).
#include <benchmark/benchmark.h>

#include <string>

#include "rules/blocks.h"
#include "rules/brands_domains.h"
#include "rules/english_text.h"
#include "rules/quantities_text.h"
#include "rules/start_index.h"
#include "rules/start_set_table.h"
#include "text/text_view.h"

namespace {

using ostrel::Candidates;
using ostrel::StartIndex;
using ostrel::TextView;

const char* const kParagraphs[] = {
    "甲方：北京某某科技有限公司，地址：北京市海淀区中关村大街27号，联系人：Peter Parker，"
    "电话：+44 20 7946 0958。乙方于2023年5月6日支付人民币100万元整（￥1,000,000.00），"
    "余款50万元应在30个工作日内付清，逾期按每日0.05%计收违约金。\n",
    "Dear Mr. John Smith,\nThank you for your letter of March 5, 2024 regarding the supply "
    "agreement between The Great Wall Trading Co., Ltd. and Acme Widgets Inc. Please remit "
    "USD 25,000 to Bank of China Hong Kong Branch, Account No. 012-345-6789012, before "
    "5th April 2024. Our office is at 221B Baker Street, London NW1 6XE.\n",
    "根据“某某助手”App的用户协议，用户可在example.com.cn下载某某助手客户端，包名com.example."
    "helper。"
    "“人民网、新华网、某某日报”等10家媒体进行了报道。专利号：第ZL201810123456.7号。\n",
    "项目\t金额\t备注\n设备采购\t125,000.00\t含税\n安装调试\t8,500.00\t\n合计\t133,500.00\t\n\n",
    "本项目覆盖120个村、35个社区，服务人口约3.5万人，总投资2.8亿元，建设用地500平方米，"
    "工期为期三天的评审后开始，预计2024.06完成。Wang Xiaoming和James负责现场协调。\n",
    "The High Court of Hong Kong, Case No. HCA1234/2020, heard the matter on 12 June 2023. "
    "Passport No.: E12345678. SSN 123-45-6789. Invoice # 2024-0001 was issued by Zeta Holdings "
    "Group to the tenant at PO Box 1234.\n",
};

std::string mixed_text(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 1024);
  while (text.size() < bytes)
    for (const char* p : kParagraphs) text += p;
  return text;
}

// Each run builds the start index over the text, as the rule pass does
// once for all its blocks.
template <ostrel::RuleBlock* Block>
void run_block(benchmark::State& state) {
  const std::string text = mixed_text(static_cast<std::size_t>(state.range(0)) << 20);
  const TextView view = ostrel::build_text_view(text);
  std::size_t found = 0;
  for (auto _ : state) {
    const StartIndex starts(view, ostrel::start_set_table());
    Candidates out;
    Block(view, starts, out);
    found = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["candidates"] = static_cast<double>(found);
}

void all_three(const TextView& view, const StartIndex& starts, Candidates& out) {
  ostrel::detect_brands_and_domains(view, starts, out);
  ostrel::detect_english(view, starts, out);
  ostrel::detect_quantities(view, starts, out);
}

// Texts made of one long run, the shapes that make a backtracking pattern
// quadratic: a digit run, blanks after a label, a hyphen chain, dotted
// labels. The time must grow linearly from 256 KB to 1 MB.
std::string long_run(int shape, std::size_t bytes) {
  static const char* const kPieces[] = {"7", " ", "A-", "a.", "1 "};
  static const char* const kHeads[] = {"", "Name", "", "", "Passport"};
  std::string text = kHeads[shape];
  while (text.size() < bytes) text += kPieces[shape];
  return text + "x";
}

void long_runs(benchmark::State& state) {
  const std::string text =
      long_run(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) << 10);
  const TextView view = ostrel::build_text_view(text);
  for (auto _ : state) {
    const StartIndex starts(view, ostrel::start_set_table());
    Candidates out;
    all_three(view, starts, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(run_block<ostrel::detect_brands_and_domains>)
    ->Name("brands_and_domains")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run_block<ostrel::detect_english>)
    ->Name("english")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run_block<ostrel::detect_quantities>)
    ->Name("quantities")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run_block<all_three>)->Name("all_three")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(long_runs)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {256, 1024}})
    ->ArgNames({"shape", "kb"})
    ->Unit(benchmark::kMillisecond);

// The rule pass over large inputs: mixed Chinese business text, and one
// line of spaced digit groups (the worst case of the digit-run split).
// Both should grow linearly with the input.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_texts.h"
#include "rules/rule_pass.h"
#include "text/text_view.h"

namespace {

constexpr std::size_t kMegabyte = 1 << 20;

// Business prose with the entities the rule pass looks for, numbers varied
// per paragraph so that no two paragraphs are the same.
std::string mixed_business_text(std::size_t bytes) {
  static const char* const kParagraphs[] = {
      "根据双方于本月签订的采购合同，甲方代表：张建国，联系电话138{0}，"
      "收货地址：北京市朝阳区建国路{1}号院3号楼2单元501室。",
      "经办人：李明，身份证号11010519491231002X，开户行为建行北京分行，"
      "账号：6222 0212 3456 {0}，请于三个工作日内完成付款。",
      "本院城关人民法庭受理原告王某与被告赵某某合同纠纷一案，原告张某明，男，汉族，"
      "住址：上海市浦东新区世纪大道{1}号，委托代理人刘律师。",
      "会议纪要\n出 席：王五、赵六、孙七\n列席人员：陈经理、何总\n"
      "会议讨论了第三季度销售情况，王总、李总、张总分别发言。",
      "如有疑问请联系客服邮箱service{1}@example.com，或拨打座机(010)8765{0}，"
      "QQ：1234{1}，微信：kefu_{1}abc，车牌京A{1}，IP 10.0.{2}.1。",
      "公司统一社会信用代码91350100M000100Y43，注册地址位于广州市天河区体育西路{1}号，"
      "家住朝阳街道建国社区的阿依古丽·买买提女士是本项目负责人。",
      "今年以来，公司持续优化产品结构，加强成本管控，经营业绩稳步提升。"
      "管理层表示将继续推进数字化转型，提高服务质量和客户满意度。",
  };
  std::string text;
  text.reserve(bytes + 512);
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += ostrel::bench::fill_paragraph(kParagraphs[i % std::size(kParagraphs)], i);
    text += '\n';
  }
  return text;
}

std::string spaced_digit_line(std::size_t groups) {
  std::string text = "编号：";
  for (std::size_t i = 0; i < groups; ++i) {
    text += std::to_string(1000 + (i * 37) % 9000);
    text += ' ';
  }
  return text;
}

void run_rule_pass(benchmark::State& state, const std::string& text) {
  const ostrel::TextView view = ostrel::build_text_view(text);
  std::size_t found = 0;
  for (auto _ : state) {
    auto spans = ostrel::detect_by_rules(view);
    found = spans.size();
    benchmark::DoNotOptimize(spans.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["candidates"] = static_cast<double>(found);
}

void BM_RulePassMixedText(benchmark::State& state) {
  const std::string text =
      mixed_business_text(static_cast<std::size_t>(state.range(0)) * kMegabyte);
  run_rule_pass(state, text);
}
BENCHMARK(BM_RulePassMixedText)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_RulePassSpacedDigits(benchmark::State& state) {
  const std::string text = spaced_digit_line(static_cast<std::size_t>(state.range(0)));
  run_rule_pass(state, text);
}
BENCHMARK(BM_RulePassSpacedDigits)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

// The rule pass alone over the text of the full detection benchmark: time
// per byte at 8 MB against 1 MB shows what the pass adds to the whole's
// growth once its text no longer fits in the cache.
void BM_RulePassDetectText(benchmark::State& state) {
  const std::string text =
      ostrel::bench::mixed_text(static_cast<std::size_t>(state.range(0)) * kMegabyte);
  run_rule_pass(state, text);
}
BENCHMARK(BM_RulePassDetectText)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

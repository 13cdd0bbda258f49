// The rule pass over text made mostly of tables (TAB, Markdown and CSV
// tables, white-space rosters) with some prose, masked values, reference
// numbers and labelled identifiers between them. Run at 1 MB and 4 MB: the
// time per byte must stay flat.
#include <benchmark/benchmark.h>

#include <string>

#include "rules/rule_pass.h"
#include "text/text_view.h"

namespace {

std::string digits(unsigned long long seed, int width) {
  // The product wraps modulo 2^64 before the modulo 10^19 is taken. Seed 1 gives "2654435761".
  std::string s = std::to_string(seed * 2654435761ULL % 10'000'000'000'000'000'000ULL);
  while (static_cast<int>(s.size()) < width) s += s;
  return s.substr(0, static_cast<std::size_t>(width));
}

// One block of about 2 KB: every kind of table plus a few lines of prose.
void append_block(std::string& text, int i) {
  static const char* const kSurnames[] = {"张", "李", "王", "赵", "刘", "陈"};
  static const char* const kGiven[] = {"三", "伟", "芳", "建国", "小明", "丽"};
  // name(k) picks surname k % 6 and given name (k / 6) % 6, giving 36 combinations: k = 7 gives
  // "李伟".
  auto name = [&](int k) { return std::string(kSurnames[k % 6]) + kGiven[(k / 6) % 6]; };
  text += "姓名\t身份证号\t联系电话\t家庭住址\t实发工资\n";
  for (int r = 0; r < 4; ++r) {
    // Each table uses a different multiplier of i, so rows in different blocks and different
    // tables draw different digits.
    int k = i * 7 + r;
    text += name(k) + "\t" + digits(k + 1, 17) + "X\t1" + digits(k + 3, 10) +
            "\t北京市海淀区中关村大街" + std::to_string(k % 300) + "号\t¥" +
            std::to_string(3000 + k % 9000) + ".00\n";
  }
  text += "共4人\n\n| 客户姓名 | 银行卡号 | 邮箱 |\n|---|---|---|\n";
  for (int r = 0; r < 3; ++r) {
    int k = i * 5 + r;
    text += "| " + name(k + 1) + " | 6222" + digits(k + 5, 15) + " | user" + std::to_string(k) +
            "@example.com |\n";
  }
  text += "\n序号,姓名,电话,地址,备注\n";
  for (int r = 0; r < 3; ++r) {
    int k = i * 3 + r;
    text += std::to_string(r + 1) + "," + name(k + 2) + ",010-" + digits(k + 7, 8) +
            ",\"上海市浦东新区世纪大道" + std::to_string(k % 99) + "号\",无\n";
  }
  text += "\n序号  姓名  性别  班级\n";
  for (int r = 0; r < 3; ++r) {
    text += std::to_string(r + 1) + "  " + name(i + r + 3) + "  男  三班\n";
  }
  // A line of prose mixing document references, a case number, a masked identity number, a tail
  // number, a model code, a room, and a phone number with an extension.
  text += "\n依据国办发〔2023〕" + std::to_string(i % 90 + 1) + "号，（2023）京01民初" +
          std::to_string(i) + "号案件中，身份证号：110105********" + digits(i + 11, 4) + "，尾号" +
          digits(i + 13, 4) + "，型号AB" + digits(i + 17, 4) + "CD，住3栋2单元" +
          std::to_string(100 + i % 800) + "室，电话010-" + digits(i + 19, 8) + "转" +
          std::to_string(i % 900 + 100) + "。\n";
  text += "年龄：" + std::to_string(20 + i % 60) +
          "岁，民族：汉族，诊断：高血压，车架号1M8GDM9AXKP042788，"
          "税号：91110000ABCDEFGH12，账号" +
          digits(i + 23, 9) + "、" + digits(i + 29, 9) + "、" + digits(i + 31, 9) +
          "。访问https://example.com/p/" + std::to_string(i) + "。\n\n";
}

std::string make_text(std::size_t bytes) {
  std::string text;
  // Whole blocks are appended until the size is reached, so the text overshoots the target by up
  // to one block.
  for (int i = 0; text.size() < bytes; ++i) append_block(text, i);
  return text;
}

void BM_RulePassOnTables(benchmark::State& state) {
  // The shift turns megabytes into bytes, and the view is built once outside the timed loop.
  const std::string text = make_text(static_cast<std::size_t>(state.range(0)) << 20);
  const ostrel::TextView view = ostrel::build_text_view(text);
  std::size_t found = 0;
  for (auto _ : state) {
    auto spans = ostrel::detect_by_rules(view);
    found = spans.size();
    benchmark::DoNotOptimize(spans.data());
  }
  // The span count from the last pass; every pass sees the same text.
  state.counters["spans"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_RulePassOnTables)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

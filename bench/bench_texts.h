// The texts the detection benchmarks run over, shared with the tool that
// records the spans detection gives for them (tools/detect_golden).
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace ostrel::bench {

inline std::string fill_paragraph(std::string p, std::size_t i) {
  const std::string fills[] = {std::to_string(10000000 + (i * 7919) % 90000000).substr(0, 8),
                               std::to_string(1 + i % 300), std::to_string(i % 250)};
  for (int k = 0; k < 3; ++k) {
    const std::string slot = "{" + std::to_string(k) + "}";
    for (std::size_t at = p.find(slot); at != std::string::npos; at = p.find(slot)) {
      p.replace(at, slot.size(), fills[k]);
    }
  }
  return p;
}

// Mixed Chinese and English business text of at least `bytes` bytes.
inline std::string mixed_text(std::size_t bytes) {
  static const char* const kParagraphs[] = {
      "根据双方于2023年5月6日签订的采购合同，甲方深圳市华强电子有限公司（以下简称“华强电子”）"
      "代表张建国，联系电话138{0}，合同金额人民币{1}万元整。",
      "This Agreement is made between The Great Wall Trading Co., Ltd. and Mr. John Smith, "
      "Tel +44 20 7946 {1}, email john.smith{1}@example.com, on March 5, 2024.",
      "华强电子应于收到货款后{1}个工作日内发货，收货地址：北京市朝阳区建国路{1}"
      "号院3号楼2单元501室，"
      "收货人李明，身份证号11010519491231002X。",
      "经办人王芳在中国银行北京分行开立账户6222 0212 3456 {0}，开票信息：统一社会信用代码"
      "91350100M000100Y43。",
      "今年以来，公司持续优化产品结构，加强成本管控，经营业绩稳步提升，营业收入同比增长{2}%。"
      "管理层表示将继续推进数字化转型，提高服务质量和客户满意度。",
      "Passport No.: "
      "E1234{1}，车牌京A{1}，案号（2023）京01民初{1}号，依据国办发〔2023〕{2}号文件。",
  };
  std::string text;
  text.reserve(bytes + 1024);
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += fill_paragraph(kParagraphs[i % std::size(kParagraphs)], i);
    text += '\n';
  }
  return text;
}

// The business paragraph bench/request_latency.sh sends, repeated and cut
// at a character boundary to `bytes` bytes at most.
inline std::string request_text(std::size_t bytes) {
  static const char* const kBusinessParagraph =
      "根据双方于2023年5月6日签订的采购合同，甲方深圳市华强电子有限公司代表张建国，联系电话"
      "13812345678，收货地址：北京市朝阳区建国路88号院3号楼2单元501室，收货人李明，身份证号"
      "11010519491231002X。经办人王芳在中国银行北京分行开立账户6222021234567890123。"
      "This Agreement is made with Mr. John Smith, email john.smith@example.com. ";
  std::string text;
  while (text.size() < bytes) text += kBusinessParagraph;
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// Tokens whose long repetitions are hostile shapes for one recogniser or
// another.
inline const std::vector<std::string>& stress_tokens() {
  static const std::vector<std::string> list = {
      "1",
      "张",
      "市",
      " ",
      "，",
      "a",
      "a1-",
      "张1",
      "@.",
      "\n",
      "13812345678 ",
      "张 三 丰 ",
      "| 1 | a |\n",
      "北京市朝阳区建国路88号",
      "1-",
      "a.",
  };
  return list;
}

inline std::string repeated(const std::string& token, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + token.size());
  while (text.size() < bytes) text += token;
  return text;
}

}  // namespace ostrel::bench

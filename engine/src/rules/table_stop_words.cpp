/*
 * Holds the person-name stop words as one "|"-separated text and tests whether a text opens with
 * one of them. On first use the text is split, sorted and deduplicated into a static vector of
 * views into it. Each query then binary-searches that vector for the text's first two characters.
 */
#include "rules/table_stop_words.h"

#include <algorithm>
#include <vector>

#include "text/unicode.h"

namespace ostrel {

const std::string_view TABLE_PERSON_STOP_WORDS =
    "宿舍|陈述|陈列|双方|个人|后面|后组|经鉴|经本|从轻|向案|小车|单预|周工|习律|计总|司董|公布|"
    "公开|解释|"
    "计票|计算|须持|须知|司提|和主|应按|经传|应承|司联|经集|许可|应按|应自|应依|应向|应由|应对|"
    "应将|应予|"
    "和联|和有|和其|和相|和本|居民|居住|居委|任董|任工|任务|于当|向社|严禁|万一|方可|方能|经营|"
    "经过|经济|"
    "经查|经研|经核|利用|利益|利于|公示|公告|公开|公安|公共|公正|公平|权人|权利|权益|成立|成员|"
    "明确|平台|"
    "文件|文书|金额|于法|于期|须知|索要|索取|向本|向你|向我|向他|向社|向法|向公|向有|向人|向当|"
    "于本|于你|"
    "曾经|简历|简称|应当|应在|应于|应提|时任|时间|严格|严重|任职|任免|任命|任前|查一|查看|查询|"
    "查到|方式|"
    "方法|方面|方便|方案|方向|家属|家人|家里|家长|家庭|时间|时候|全部|全国|安全|安排|高兴|高级|"
    "高速|明天|"
    "明白|明年|平时|平安|平台|成功|成本|程序|文件|金额|金融|向前|于是|和平|常用|常规|关于|关系|"
    "东西|白天|"
    "石头|黄金|包括|应该|任务|任何|车辆|车牌|车主|车位|邮箱|房子|房间|房东|公司|公众|公告|师傅|"
    "国家|国内|"
    "宁可|周末|周一|周二|周三|周四|周五|周六|周日|周边|朱红|江湖|林业|马上|司机|万元|千万|元旦|"
    "田园|余额|"
    "项目|费用|管理|计划|单位|单号|申请|温度|信息|原因|苏醒|童年|段落|史上|齐全|水平|于此|代表|"
    "代理|梁上|"
    "路上|路口|路过|曾经|罗列|邓某|游戏|乐意|能否|能够|通过|通知|伍佰|雷同|庞大|顾客|顾问|钟点|"
    "汪汪|姚某|"
    "和密|和解|索赔|索要|全面|充值|相关|付款|付清|付费|付出|费者|费总|费仅|后可|后续|尚未|尚无|"
    "应确|应商|"
    "应保|须使|须保|须遵|须在|须向|须经|广告|支付|支持|支出|管部|管辖|管委";

namespace {

// The words sorted, for a binary search on a text's first two characters:
// every stop word has exactly two characters.
const std::vector<std::string_view>& sorted_stop_words() {
  // The vector is built once, on first call; its views stay valid because they point into the
  // static word text.
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> out;
    std::string_view rest = TABLE_PERSON_STOP_WORDS;
    while (!rest.empty()) {
      std::size_t bar = rest.find('|');
      out.push_back(rest.substr(0, bar));
      // With no bar left, the last word has just been pushed and the loop ends.
      rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    std::sort(out.begin(), out.end());
    // Repeated entries, such as 公开, are kept once.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }();
  return words;
}

}  // namespace

bool begins_with_name_stop_word(std::string_view text) {
  std::size_t i = 0;
  // The loop stops after two characters or at the text's end, so "公司名称" gives the head "公司", which
  // is found.
  for (int k = 0; k < 2 && i < text.size(); ++k) decode_utf8(text, i);
  std::string_view head = text.substr(0, i);
  const auto& words = sorted_stop_words();
  return std::binary_search(words.begin(), words.end(), head);
}

}  // namespace ostrel

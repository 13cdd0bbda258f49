/*
 * Builds the list of region short forms that sit in front of company names, from the embedded text
 * that follows. The text is split into lines with list_lines, and each line into
 * whitespace-separated words. The words are then ordered longest first. region_abbreviations
 * builds this list once per process, on its first call, and every later call returns the same
 * vector.
 */
#include "orgs/region_abbreviations.h"

#include <algorithm>

#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// The words on each line are separated by ASCII spaces. The line that starts with # is a comment,
// and the words are in Chinese characters.
constexpr std::string_view kRegionAbbreviationText =
    R"(# 省级和地级行政区划的简称（不带“省”“市”），用于去掉公司名称前面的地名前缀。
中国 中华 全国 国际
北京 天津 上海 重庆 河北 山西 辽宁 吉林 黑龙江 江苏 浙江 安徽 福建 江西 山东 河南 湖北 湖南 广东 海南 四川 贵州 云南 陕西 甘肃 青海 台湾 内蒙古 广西 西藏 宁夏 新疆 香港 澳门
石家庄 唐山 秦皇岛 邯郸 邢台 保定 张家口 承德 沧州 廊坊 衡水 雄安
太原 大同 阳泉 长治 晋城 朔州 晋中 运城 忻州 临汾 吕梁
呼和浩特 包头 乌海 赤峰 通辽 鄂尔多斯 呼伦贝尔 巴彦淖尔 乌兰察布
沈阳 大连 鞍山 抚顺 本溪 丹东 锦州 营口 阜新 辽阳 盘锦 铁岭 朝阳 葫芦岛
长春 四平 辽源 通化 白山 松原 白城 延边
哈尔滨 齐齐哈尔 鸡西 鹤岗 双鸭山 大庆 伊春 佳木斯 七台河 牡丹江 黑河 绥化
南京 无锡 徐州 常州 苏州 南通 连云港 淮安 盐城 扬州 镇江 泰州 宿迁 昆山 江阴 张家港 常熟
杭州 宁波 温州 嘉兴 湖州 绍兴 金华 衢州 舟山 台州 丽水 义乌
合肥 芜湖 蚌埠 淮南 马鞍山 淮北 铜陵 安庆 黄山 滁州 阜阳 宿州 六安 亳州 池州 宣城
福州 厦门 莆田 三明 泉州 漳州 南平 龙岩 宁德 晋江
南昌 景德镇 萍乡 九江 新余 鹰潭 赣州 吉安 宜春 抚州 上饶
济南 青岛 淄博 枣庄 东营 烟台 潍坊 济宁 泰安 威海 日照 临沂 德州 聊城 滨州 菏泽
郑州 开封 洛阳 平顶山 安阳 鹤壁 新乡 焦作 濮阳 许昌 漯河 三门峡 南阳 商丘 信阳 周口 驻马店 济源
武汉 黄石 十堰 宜昌 襄阳 鄂州 荆门 孝感 荆州 黄冈 咸宁 随州 恩施 仙桃 潜江 天门
长沙 株洲 湘潭 衡阳 邵阳 岳阳 常德 张家界 益阳 郴州 永州 怀化 娄底 湘西
广州 韶关 深圳 珠海 汕头 佛山 江门 湛江 茂名 肇庆 惠州 梅州 汕尾 河源 阳江 清远 东莞 中山 潮州 揭阳 云浮 顺德
南宁 柳州 桂林 梧州 北海 防城港 钦州 贵港 玉林 百色 贺州 河池 来宾 崇左
海口 三亚 三沙 儋州
成都 自贡 攀枝花 泸州 德阳 绵阳 广元 遂宁 内江 乐山 南充 眉山 宜宾 广安 达州 雅安 巴中 资阳 阿坝 甘孜 凉山
贵阳 六盘水 遵义 安顺 毕节 铜仁 黔东南 黔南 黔西南
昆明 曲靖 玉溪 保山 昭通 丽江 普洱 临沧 楚雄 红河 文山 西双版纳 大理 德宏 怒江 迪庆
拉萨 日喀则 昌都 林芝 山南 那曲 阿里
西安 铜川 宝鸡 咸阳 渭南 延安 汉中 榆林 安康 商洛
兰州 嘉峪关 金昌 白银 天水 武威 张掖 平凉 酒泉 庆阳 定西 陇南 临夏 甘南
西宁 海东 海西 海北 海南州 黄南 果洛 玉树
银川 石嘴山 吴忠 固原 中卫
乌鲁木齐 克拉玛依 吐鲁番 哈密 昌吉 博尔塔拉 巴音郭楞 阿克苏 克孜勒苏 喀什 和田 伊犁 塔城 阿勒泰 石河子
)";

}  // namespace

std::vector<std::u32string> build_region_abbreviations() {
  std::vector<std::u32string> words;
  for (std::string_view line : list_lines(kRegionAbbreviationText)) {
    std::u32string chars = chars_from_utf8(line);
    std::size_t i = 0;
    // Each pass skips a run of white space and then takes the next run of other characters as one
    // word. Trailing space produces no empty word, because a run is kept only when i moved past
    // start.
    while (i < chars.size()) {
      while (i < chars.size() && is_white_space(chars[i])) ++i;
      std::size_t start = i;
      while (i < chars.size() && !is_white_space(chars[i])) ++i;
      if (i > start) words.push_back(chars.substr(start, i - start));
    }
  }
  // Longer words come first, so a caller that takes the first word fitting a name's front gets the
  // longest one, for example 海南州 (three characters) before 海南 (two). The sort is stable, so words
  // of equal length keep their order in the text.
  std::stable_sort(
      words.begin(), words.end(),
      [](const std::u32string& a, const std::u32string& b) { return a.size() > b.size(); });
  return words;
}

const std::vector<std::u32string>& region_abbreviations() {
  // This is a function-local static, so the list is built on the first call only, and that build
  // is thread-safe under C++11 rules.
  static const std::vector<std::u32string> words = build_region_abbreviations();
  return words;
}

}  // namespace ostrel

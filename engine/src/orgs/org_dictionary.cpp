/*
 * Builds one process-wide dictionary of well-known organisation names from the bar-separated text
 * below and finds those names in a text view as Org spans with source Dict. The names feed a
 * case-insensitive multi-pattern matcher and a NameStartFilter, both built from the same vector,
 * so a match's pattern index is also its index into that vector. OrgDictionaryScan keeps the byte
 * position it reached, so repeated run_to calls with rising limits continue where the last one
 * stopped. Names that start with an ASCII letter or digit are kept only when no ASCII letter or
 * digit touches either end.
 */
#include "orgs/org_dictionary.h"

#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// Sections of well-known organisations. Names that begin with an ASCII letter
// or digit only match as whole words; Chinese names need no boundary.
constexpr std::string_view kOrgDictionaryText = R"(
# 易与普通词语混淆的简称（小米、联想、美的、苹果、平安、格力、中信、光大、太平、永辉）不单独收录，
# 只收带后缀的全称（小米公司、联想集团、苹果公司、平安银行、格力电器、中信银行、光大银行、永辉超市等）。
# —— 互联网 / 科技 ——
阿里巴巴|阿里云|淘宝|天猫|支付宝|蚂蚁集团|腾讯|腾讯云|微信支付|财付通|
字节跳动|抖音|今日头条|飞书|百度|百度网盘|华为|华为技术有限公司|荣耀终端|小米公司|小米集团|联想集团|
京东集团|京东商城|美团|大众点评|拼多多|网易|新浪微博|搜狐|哔哩哔哩|B站|快手|小红书|知乎|携程|去哪儿网|
滴滴出行|58同城|贝壳找房|链家|闲鱼|唯品会|苏宁易购|爱奇艺|优酷|腾讯视频|腾讯音乐|网易云音乐|
酷狗音乐|喜马拉雅FM|猎聘|智联招聘|前程无忧|BOSS直聘|拉勾网|金山软件|WPS|金山办公|科大讯飞|商汤科技|
旷视科技|寒武纪科技|中芯国际|海康威视|大华股份|紫光集团|浪潮集团|用友网络|东软集团|奇安信|360集团|
奇虎360|同花顺|东方财富|阿里钉钉|企业微信|微软|谷歌|苹果公司|亚马逊|英特尔|英伟达|高通公司|三星电子|
索尼公司|思科|OpenAI|IBM|Google|Microsoft|vivo|OPPO|魅族|中兴通讯|大疆创新|美图公司|陌陌|
虎牙直播|斗鱼直播|汽车之家|同程旅行|马蜂窝旅游|猿辅导|学而思|好未来教育|新东方|网易有道|微众银行|
# —— 汽车 / 制造 / 能源 ——
比亚迪|宁德时代|蔚来|理想汽车|小鹏汽车|长城汽车|吉利汽车|上汽集团|广汽集团|一汽集团|
东风汽车|长安汽车|北汽集团|奇瑞汽车|江淮汽车|零跑汽车|特斯拉|大众汽车|丰田汽车|本田汽车|宝马集团|
梅赛德斯-奔驰|通用汽车|福特汽车|三一重工|徐工集团|中联重科|潍柴动力|美的集团|格力电器|海尔集团|
海信集团|创维集团|四川长虹|格兰仕|福耀玻璃|隆基绿能|通威股份|天合光能|晶科能源|阳光电源|
万华化学|国家电网|南方电网|中国石油|中国石化|中国海油|国家能源集团|中国华能|中国大唐|中国华电|
国家电投|三峡集团|中广核|中核集团|中国宝武|鞍钢集团|首钢集团|河钢集团|中国中车|中国商飞|
3M公司|西门子|富士康|京东方科技|
# —— 通信 / 基建 / 央企 ——
中国移动|中国联通|中国电信|中国铁塔|中国广电|中国建筑|中建八局|中建三局|中建一局|中国铁建|中国中铁|
中国交建|中国电建|中国能建|中国中冶|国铁集团|中国国航|东方航空|南方航空|海南航空|中国邮政|招商局集团|
华润集团|中粮集团|中国中化|保利集团|中国五矿|中国兵器|中国航天科技集团|中国电子|中国建材|国家管网|
中远海运|中国船舶|中国电科|
# —— 金融 ——
中国人民银行|人民银行|央行|中国工商银行|工商银行|国信证券|中国农业银行|农业银行|农行|中国银行|中国信达|
中国建设银行|建设银行|建行|交通银行|中信建投|中国邮政储蓄银行|邮储银行|招商银行|招行|浦发银行|中信银行|
光大银行|中国光大银行|华夏银行|民生银行|兴业银行|广发银行|平安银行|浙商银行|渤海银行|恒丰银行|北京银行|上海银行|
江苏银行|宁波银行|南京银行|杭州银行|微众银行|网商银行|国家开发银行|国开行|中国进出口银行|
中国农业发展银行|汇丰银行|渣打银行|花旗银行|东亚银行|恒生银行|摩根大通|摩根士丹利|高盛|瑞银集团|
中国人寿|中国平安|中国人保|中国太保|太平洋保险|新华保险|泰康保险|友邦保险|阳光保险|众安保险|
中信证券|中金公司|华泰证券|国泰君安|海通证券|广发证券|招商证券|申万宏源|东方证券|中国银河证券|
上海证券交易所|深圳证券交易所|北京证券交易所|上海期货交易所|深交所|北交所|易方达基金|华夏基金|南方基金|
嘉实基金|博时基金|天弘基金|中国银联|银联|陆金所|度小满|京东金融|中投公司|中央汇金|贝莱德|黑石集团|
# —— 消费 / 零售 / 餐饮 / 物流 ——
星巴克|瑞幸咖啡|库迪咖啡|麦当劳|肯德基|必胜客|汉堡王|喜茶|奈雪的茶|蜜雪冰城|茶百道|海底捞|
西贝莜面村|呷哺呷哺|古茗|周黑鸭|绝味食品|百胜中国|德克士|老乡鸡|全聚德|沃尔玛|家乐福|山姆会员店|盒马鲜生|永辉超市|大润发|华润万家|物美超市|
7-11|Costco|屈臣氏|名创优品|优衣库|ZARA|H&M|IKEA|宜家家居|迪卡侬|耐克|阿迪达斯|安踏体育|李宁公司|
波司登|海澜之家|娃哈哈|农夫山泉|伊利集团|蒙牛乳业|光明乳业|青岛啤酒|贵州茅台|五粮液|泸州老窖|
康师傅|统一企业|三只松鼠|良品铺子|顺丰速运|顺丰|京东快递|京东物流|中通快递|圆通速递|申通快递|
韵达快递|极兔速递|德邦物流|EMS|中国邮政速递|菜鸟网络|满帮集团|货拉拉|达达快送|美团外卖|叮咚买菜|
朴朴超市|国美电器|红星美凯龙|居然之家|万达集团|万科集团|碧桂园|恒大集团|京东快递|
# —— 医院（常用简称） ——
北京协和医院|协和医院|解放军总医院|301医院|北京大学第一医院|北大医院|北京大学人民医院|北大人民医院|
北京大学第三医院|北医三院|北京天坛医院|天坛医院|北京同仁医院|同仁医院|北京朝阳医院|积水潭医院|
北京安贞医院|安贞医院|阜外医院|北京儿童医院|宣武医院|北京宣武医院|北京友谊医院|中日友好医院|北京肿瘤医院|
北京安定医院|北京世纪坛医院|瑞金医院|华山医院|复旦大学附属中山医院|中山医院|仁济医院|长海医院|
长征医院|上海市第六人民医院|上海六院|上海九院|新华医院|上海儿童医学中心|上海肺科医院|
上海市精神卫生中心|四川大学华西医院|华西医院|华西口腔医院|中南大学湘雅医院|湘雅医院|湘雅二医院|
湘雅三医院|中山大学附属第一医院|中山一院|中山大学肿瘤防治中心|广东省人民医院|南方医院|
广州市妇女儿童医疗中心|浙大一院|浙大二院|邵逸夫医院|浙江省人民医院|武汉同济医院|同济医院|
武汉协和医院|武汉大学人民医院|中南医院|西京医院|唐都医院|江苏省人民医院|鼓楼医院|齐鲁医院|
郑大一附院|重医附一院|西南医院|新桥医院|天津医科大学总医院|天津肿瘤医院|哈医大一院|中国医大一院|
盛京医院|吉大一院|北京中医医院|广安门医院|西苑医院|东直门医院|北京口腔医院|上海胸科医院|
北京胸科医院|北京积水潭医院|
# —— 高校（全称与常用简称） ——
北京大学|北大|清华大学|清华|北京航空航天大学|北航|中国人民大学|人民大学|北京师范大学|北师大|
北京理工大学|北理工|中国农业大学|中国农大|北京邮电大学|北邮|中央财经大学|央财|对外经济贸易大学|
中国政法大学|北京外国语大学|北京语言大学|北京交通大学|北交大|北京科技大学|北科大|中央民族大学|复旦大学|
复旦|上海交通大学|上海交大|同济大学|华东师范大学|华东师大|上海财经大学|中南财经政法大学|上海外国语大学|西南财经大学|
浙江大学|浙大|南京大学|东南大学|中国科学技术大学|中科大|中国科学院大学|国科大|武汉大学|武大|
华中科技大学|华中科大|中山大学|华南理工大学|华南理工|厦门大学|厦大|四川大学|西南交通大学|电子科技大学|
电子科大|西安交通大学|西安交大|西交大|西北工业大学|西工大|哈尔滨工业大学|哈工大|吉林大学|
南开大学|华东理工大学|天津大学|山东大学|中南大学|湖南大学|重庆大学|大连理工大学|大连理工|东北大学|
兰州大学|兰大|国防科技大学|国防科大|北京体育大学|中国传媒大学|中国矿业大学|香港大学|港大|香港中文大学|
港中文|香港科技大学|港科大|台湾大学|哈佛大学|斯坦福大学|麻省理工学院|剑桥大学|牛津大学|耶鲁大学|
同济|北京协和医学院|中国海洋大学|武汉理工大学|南京航空航天大学|
# —— 党政机关 / 司法 / 监管 ——
国务院|全国人大|全国人大常委会|全国政协|中共中央|中央纪委|中纪委|国家监委|中央组织部|中组部|组织部|
中央宣传部|中宣部|中央统战部|统战部|外交部|国防部|国家发展和改革委员会|国家发改委|发改委|教育部|
科学技术部|科技部|工业和信息化部|工信部|公安部|国家安全部|民政部|司法部|财政部|人力资源和社会保障部|
人社部|自然资源部|生态环境部|住房和城乡建设部|住建部|交通运输部|水利部|农业农村部|商务部|
文化和旅游部|文旅部|国家卫生健康委员会|国家卫健委|退役军人事务部|应急管理部|审计署|国务院国资委|
国资委|海关总署|国家税务总局|税务总局|国家市场监督管理总局|市场监管总局|国家金融监督管理总局|
金融监管总局|中国证监会|证监会|国家外汇管理局|外管局|国家统计局|国家知识产权局|国家药监局|
国家医保局|国家网信办|最高人民法院|最高法|最高人民检察院|最高检|国家移民管理局|中国民航局|
国家能源局|国家体育总局|中国科学院|中科院|中国社会科学院|中国工程院|中央军委|全国妇联|共青团中央|
团中央|中国红十字会|中国消费者协会|中消协|国家邮政局|国家铁路局|国家烟草专卖局|
)";

}  // namespace

// Records how each name can begin, keyed by its first bytes, so a scan can rule out most text
// positions before the matcher is asked.
NameStartFilter::NameStartFilter(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.empty()) continue;
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const unsigned char b = p[0];
    // An ASCII lead with a second byte gives a folded two-byte key; for example, "B站" records the
    // pair 'B' and the first byte of 站.
    if (b < 0x80 && name.size() >= 2) {
      set(ascii_pair_, std::size_t{fold(b)} << 8 | fold(p[1]));
    } else if (b < 0xE0 || b >= 0xF0 || name.size() < 3) {
      // Single-byte names and leads that are not three-byte UTF-8 sequences fall back to a
      // one-byte mark, set for both cases of an ASCII letter.
      byte_[b] = true;
      if (b >= 'A' && b <= 'Z') byte_[b + 32] = true;
      if (b >= 'a' && b <= 'z') byte_[b - 32] = true;
    } else {
      // A three-byte lead character, as for Chinese names, is recorded as a whole character.
      const uint32_t first = three_bytes(p);
      set(first_char_, first);
      // When a second three-byte character follows, as in "阿里巴巴", the first two characters are
      // recorded as a pair. Otherwise the first character is marked as a start that needs no
      // second one.
      if (name.size() >= 6 && p[3] >= 0xE0 && p[3] < 0xF0) {
        set(first_two_, pair_key(first, three_bytes(p + 3)));
      } else {
        set(first_char_alone_, first);
      }
    }
  }
}

std::string_view org_dictionary_text() {
  // Drops the newline that follows the raw string's opening delimiter.
  return kOrgDictionaryText.substr(1);
}

OrgDictionary build_org_dictionary() {
  OrgDictionary dict;
  std::string_view text = org_dictionary_text();
  for (std::string_view line : list_lines(text)) {
    for (std::string_view word : split_bar_list(line)) {
      std::string_view name = trim_whitespace(word);
      // Each non-empty trimmed word becomes its own entry, so a name listed twice is kept twice
      // under two pattern indices.
      if (!name.empty()) dict.names.emplace_back(name);
    }
  }
  // ASCII case is ignored, so "google" matches Google; the whole-word check in run_to still
  // applies.
  dict.automaton = MultiMatcher(dict.names, /*ascii_case_insensitive=*/true);
  dict.starts = NameStartFilter(dict.names);
  return dict;
}

const OrgDictionary& shared_org_dictionary() {
  // Built on first use and shared by every caller afterwards.
  static const OrgDictionary dict = build_org_dictionary();
  return dict;
}

void OrgDictionaryScan::run_to(const TextView& view, std::size_t to, std::vector<Span>& out) {
  const OrgDictionary& dict = shared_org_dictionary();
  const std::size_t n = view.size();
  // Converts the character limit to a byte limit; a limit at or past the end means the whole text.
  const std::size_t to_byte = to >= n ? view.text.size() : view.byte_at_char(to);
  // Continues from the byte position the last call reached and stores the position returned for
  // the next call. Match offsets are bytes and are converted to characters for the span.
  next_byte_ = for_each_listed_name_between(
      dict, view.text, next_byte_, to_byte, [&](const LiteralMatch& m) {
        const std::size_t start = view.char_at_byte(m.start);
        const std::size_t end = view.char_at_byte(m.end);
        const std::string& name = dict.names[m.pattern];
        // IBM must not fire inside IBMer or XIBM.
        if (is_ascii_alnum(static_cast<unsigned char>(name.front()))) {
          // The check uses the name's first character, so "58同城" must also not be followed by an
          // ASCII letter or digit. "B站" inside "AB站" is dropped because 'A' comes before it.
          if (start > 0 && is_ascii_alnum(view.chars[start - 1])) return;
          if (end < n && is_ascii_alnum(view.chars[end])) return;
        }
        out.push_back(Span{start, end, Kind::Org, Source::Dict});
      });
}

void find_org_dictionary_spans(const TextView& view, std::vector<Span>& out) {
  // A fresh scan run once to the end of the text gives every dictionary span in a single call.
  OrgDictionaryScan().run_to(view, view.size(), out);
}

}  // namespace ostrel

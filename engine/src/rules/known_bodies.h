// Names of national state bodies, of well-known platforms and the discipline
// words of college names: organisation names nobody needs masked. The
// recognisers do not report the state bodies, and the organisation filter
// of span resolution drops spans that name any of them.
#pragma once

#include <array>
#include <string_view>

namespace ostrel {

// National state bodies, compared exactly, whole text against whole entry.
// clang-format off
inline constexpr auto STATE_BODY_NAMES = std::to_array<std::string_view>({
    "国务院", "全国人大", "全国人大常委会", "人大", "全国政协", "中国证监会", "证监会",
    "中国银保监会", "银保监会", "国家金融监督管理总局", "中国人民银行", "人民银行", "证券交易所",
    "交易所", "深圳证券交易所", "上海证券交易所", "北京证券交易所", "世界卫生组织",
    "中国执行信息公开网", "教育部", "财政部", "公安部", "民政部", "司法部", "商务部", "外交部",
    "国防部", "科技部", "科学技术部", "工业和信息化部", "工信部", "人力资源社会保障部",
    "人力资源和社会保障部", "人社部", "自然资源部", "生态环境部", "住房和城乡建设部", "住建部",
    "交通运输部", "水利部", "农业农村部", "中国农业农村部", "文化和旅游部", "国家卫生健康委员会",
    "国家卫健委", "国家卫生计生委", "卫健委", "应急管理部", "审计署", "国家市场监督管理总局",
    "市场监管总局", "国家税务总局", "税务总局", "海关总署", "国家统计局", "国家公务员局",
    "国家知识产权局", "国家药品监督管理局", "国家药品监管部门", "国家发展改革委", "国家发改委",
    "中央", "党中央", "中共中央", "中华人民共和国", "中华人民", "中央党校", "中共中央党校",
    "中央党校（国家行政学院）"
});
// clang-format on

// Platforms, apps and brands; compared with ASCII letters folded to lower
// case on both sides, whole text against whole entry.
// clang-format off
inline constexpr auto KNOWN_PLATFORM_NAMES = std::to_array<std::string_view>({
    "百度", "百度搜索", "百度地图", "百度百科", "百度营销", "百度推广", "百度联盟", "百度网盘",
    "百度贴吧", "贴吧", "百度知道", "知道", "百家号", "支付宝", "淘宝", "天猫", "闲鱼", "高德",
    "高德地图", "阿里云", "钉钉", "夸克", "优酷", "通义", "通义千问", "千问", "微信", "微信支付",
    "企业微信", "微信公众号", "公众号", "小程序", "QQ", "腾讯云", "腾讯会议", "腾讯视频", "应用宝",
    "抖音", "今日头条", "头条", "飞书", "火山引擎", "火山", "西瓜视频", "剪映", "豆包", "快手",
    "小红书", "微博", "新浪微博", "知乎", "哔哩哔哩", "B站", "京东", "拼多多", "美团", "大众点评",
    "饿了么", "滴滴", "携程", "12306", "爱奇艺", "苹果", "苹果支付", "Apple", "Apple Pay",
    "App Store", "安卓", "Android", "Google", "谷歌", "微软", "Microsoft", "华为云", "华为应用市场",
    "顺丰", "顺丰速运", "顺丰快递", "中通", "中通快递", "圆通", "圆通速递", "申通", "申通快递",
    "韵达", "韵达快递", "极兔", "极兔速递", "德邦", "德邦快递", "德邦物流", "EMS", "邮政EMS",
    "京东物流", "京东快递", "菜鸟", "菜鸟驿站", "丰巢", "丰巢柜", "百世快递", "DeepSeek",
    "文心一言", "文心", "Kimi", "智谱", "智谱清言", "ChatGPT", "OpenAI", "Claude"
});
// clang-format on

// Discipline words of college names, in the order they are tried.
// clang-format off
inline constexpr auto DISCIPLINE_WORDS = std::to_array<std::string_view>({
    "马克思主义", "计算机科学", "计算机", "外国语", "生命科学", "地理科学", "公共事务", "公共管理",
    "政治与公共事务管理", "电子信息", "信息工程", "电子工程", "电气工程", "机械工程", "土木工程",
    "化学化工", "材料科学", "环境科学", "数学", "物理", "化学", "生物", "地理", "历史", "哲学",
    "文学", "新闻", "传播", "传媒", "经济", "管理", "商学", "法学", "教育", "体育", "艺术", "音乐",
    "美术", "医学", "药学", "护理", "公共卫生", "口腔", "环境", "能源", "材料", "电子", "信息",
    "通信", "自动化", "软件", "建筑", "交通", "航空", "航天", "海洋", "农学", "园艺", "林学",
    "动物科学", "食品", "旅游", "社会", "政治", "国际", "外语", "人文", "理学", "工学", "科学",
    "工程", "技术", "与", "和", "及", "、"
});
// clang-format on

}  // namespace ostrel

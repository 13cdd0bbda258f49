// Word lists of the plausibility filter. All comparisons against them are
// exact (no trimming, no case folding unless a test says so).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ostrel {

// clang-format off
// Form labels that NER and loose rules read as person names.
inline constexpr auto PERSON_LABEL_WORDS = std::to_array<std::string_view>({
    "身份证", "住院号", "病历号", "门诊号", "日期", "证件", "学号", "工号", "班级", "方式", "所在",
    "住址", "地址", "电话", "号码", "籍贯", "户口", "入学", "毕业", "职务", "职称", "性别", "民族",
    "班主任", "辅导员", "主治", "护士", "家长", "患者"
});

// Names of national leaders in their official role. The three groups are
// deliberately left empty: no such list ships with the engine.
inline constexpr std::array<std::string_view, 0> LEADER_NAMES_TWO{};
inline constexpr std::array<std::string_view, 0> LEADER_NAMES_THREE{};
// Dropped only next to a title word.
inline constexpr std::array<std::string_view, 0> LEADER_NAMES_TITLED{};

// Titles that make a leader name an official mention.
inline constexpr auto TITLE_WORDS = std::to_array<std::string_view>({
    "总书记", "主席", "总理", "委员长", "书记", "同志", "常委"
});

// Words of regulation and contract titles (after 《).
inline constexpr auto DOCUMENT_WORDS = std::to_array<std::string_view>({
    "指引", "规则", "办法", "规定", "条例", "准则", "细则", "通知", "意见", "决定", "公告", "合同",
    "协议", "方案"
});

// Highways and road lines, which NER reads as addresses.
inline constexpr auto ROAD_LINE_WORDS = std::to_array<std::string_view>({
    "高速", "国道", "省道", "公路", "线", "段", "通道", "服务区", "交调站", "枢纽"
});

// Words that make a road-line candidate a real address.
inline constexpr auto FINE_ADDRESS_WORDS = std::to_array<std::string_view>({
    "街", "号", "楼", "室", "栋", "幢", "单元", "村", "小区", "街道", "镇", "乡", "弄", "巷", "组"
});

// Labels after which any candidate is an address.
inline constexpr auto ADDRESS_LABELS = std::to_array<std::string_view>({
    "户口所在地", "户籍所在地", "经常居住地", "户籍地址", "现居住地", "家庭住址", "家庭地址",
    "通讯地址", "通信地址", "联系地址", "居住地址", "户籍地", "现住址", "住所地", "住址"
});

// Area endings that rescue a region-shaped address.
inline constexpr auto AREA_ENDINGS = std::to_array<std::string_view>({
    "小区", "社区", "校区", "园区", "景区", "厂区", "营区", "片区"
});

// Rooms of a building, never a postal address alone.
inline constexpr auto ROOM_NAMES = std::to_array<std::string_view>({
    "会议室", "办公室", "会客室", "接待室", "报告厅", "会议厅"
});

// Words that make a candidate a real address.
inline constexpr auto ADDRESS_WORDS = std::to_array<std::string_view>({
    "路", "街", "道", "巷", "弄", "村", "号", "楼", "室", "栋", "幢", "座", "组", "院", "镇", "乡",
    "屯", "苑", "小区", "大厦", "广场", "花园", "公寓", "社区", "胡同"
});

// Place endings of one character.
inline constexpr auto PLACE_ENDINGS_SHORT = std::to_array<std::string_view>({
    "城"
});

// Place endings of two characters (texts of at least 6 bytes).
inline constexpr auto PLACE_ENDINGS_LONG = std::to_array<std::string_view>({
    "广场", "商场", "中心", "公园", "大厦", "花园", "天地"
});

// Times of day, which NER reads as organisations.
inline constexpr auto TIME_WORDS = std::to_array<std::string_view>({
    "上午", "下午", "中午", "晚上", "早上", "凌晨", "傍晚"
});

// Count and classifier characters: 一家, 两所.
inline constexpr std::u32string_view COUNT_CHARS = U"一二三四五六七八九十两几每";
inline constexpr std::u32string_view CLASSIFIER_CHARS = U"份名位个所家座";

// Scope words of generic references (以上, 各级).
inline constexpr auto SCOPE_WORDS = std::to_array<std::string_view>({
    "以上", "以下", "有关", "相关", "各级", "所属"
});

// Procedural organs named by role.
inline constexpr auto ORGAN_WORDS = std::to_array<std::string_view>({
    "公诉机关", "审判机关", "侦查机关", "行政机关", "执法机关", "发证机关", "登记机关"
});

// Relation words: 贵公司, 关联企业; tried in this order.
inline constexpr auto RELATION_WORDS = std::to_array<std::string_view>({
    "贵公司", "贵司", "贵单位", "关联公司", "关联企业", "控股公司", "附属公司", "第三方公司",
    "第三方机构"
});

// Two-character words that a span end must not cut in two.
inline constexpr auto ORG_WORD_PAIRS = std::to_array<std::string_view>({
    "组织", "中心", "支付", "公司", "部署", "部门", "集团", "学习", "服务", "管理"
});

// Words that keep a name ending in 部门, 机构 or 协会.
inline constexpr auto DEPARTMENT_RESCUE_WORDS = std::to_array<std::string_view>({
    "省", "市", "区", "县", "“", "「", "大学", "学院", "公司", "集团", "医院", "银行", "法院"
});

// Generic bodies: a court, a government, 本局.
inline constexpr auto GENERIC_BODIES = std::to_array<std::string_view>({
    "人民法院", "中级人民法院", "高级人民法院", "人民检察院", "人民政府", "行政机关", "国家机关",
    "司法机关", "代理机构", "采购代理机构", "招标代理机构", "乡镇卫生院", "卫生院",
    "社区卫生服务中心", "疾控中心", "市疾控中心", "县疾控中心", "农村小学", "中小学", "小学",
    "中学", "二级学院", "学院", "医院", "公司", "银行", "律师事务所", "会计师事务所",
    "市场监督管理部门", "市场监督管理局", "市场监督管理部", "税务局", "公安局", "派出所", "居委会",
    "村委会", "重点实验室", "工程技术研究中心", "研究中心", "审判庭", "法庭", "人民调解委员会",
    "仲裁委员会", "工会", "党委", "纪委", "委员", "警方", "公安机关", "新华社", "法院办公室",
    "物管会", "管会", "业委会", "业主委员会", "人民代表大会", "省委", "省政府", "省委省政府",
    "公证机关", "司法行政部门", "行政主管部门", "有权机关", "有权政府", "政府司法", "国家政府部",
    "本机关", "我局", "本局", "我院", "我司", "本院", "人民", "农村", "县级", "中央", "地方",
    "国家", "资源", "政府", "机关", "部门", "单位", "企业", "学校", "法院", "检察院", "委员会",
    "事务所", "集团公司", "统战部", "政法委", "组织部", "宣传部", "监委", "区纪委", "区监委",
    "监察委", "区监察委", "地区党委", "党校", "委党校", "市委党校", "县委党校", "区委党校",
    "审计委员会", "提名委员会", "薪酬与考核委员会", "战略委员会", "董事会", "监事会", "交付中心",
    "实习学校", "中央党校大学", "中医诊所", "中小学校", "乡镇人民政府", "共产党", "中国共产党"
});

// Offices of a sub-district, town or village.
inline constexpr auto LOCAL_OFFICES = std::to_array<std::string_view>({
    "纪委", "党委", "党工委", "民政办", "综治中心", "综治办", "城管办", "卫生服务中心",
    "社区卫生服务中心", "综合便民服务中心", "便民服务中心", "财政所", "规划办", "经发办", "社事办",
    "农业服务中心", "农业农村办", "应急办", "政府", "人民政府", "办事处", "党政办", "党建办",
    "人大", "人大主席团", "武装部", "派出所", "司法所", "财政", "级财政", "退役军人服务站"
});

// Prefixes of local offices, tried in this order; the flag asks for a text of
// at least 6 bytes.
struct LocalOfficePrefix {
  std::string_view word;
  bool needs_six_bytes;
};
inline constexpr std::array<LocalOfficePrefix, 5> LOCAL_OFFICE_PREFIXES{{
    {"街道", true}, {"镇", false}, {"乡", false}, {"社区", true}, {"村", false}}};

// Fixed phrases naming a body by its role.
inline constexpr auto FIXED_BODY_PHRASES = std::to_array<std::string_view>({
    "财政所", "规划办", "城管办", "民政办", "母公司", "子公司", "合作方", "发卡行", "综治中心",
    "目标公司", "标的公司", "关联公司", "控股公司", "参股公司", "接收医院", "转入医院", "转出医院",
    "受理法院", "管辖法院", "商业银行", "开户银行", "收款银行", "征信中心", "案件受理法院",
    "中国人民银行征信中心"
});

// Prefixes of a generic unit reference, tried in this order (the longer ones first).
inline constexpr auto UNIT_PREFIXES = std::to_array<std::string_view>({
    "学校", "学院", "公司", "集团", "总部", "商场", "医院", "本校", "本院", "本公司", "我校",
    "我院", "我司", "该校", "外地", "院", "校", "本", "我", "该", "各"
});

// Department names; with a department suffix they name a generic unit.
inline constexpr auto DEPARTMENT_NAMES = std::to_array<std::string_view>({
    "工程", "财务", "市场", "销售", "销售管理", "营销", "人力资源", "人事", "行政", "综合", "技术",
    "研发", "产品", "采购", "法务", "审计", "风控", "运营", "客服", "质检", "品质", "质量", "生产",
    "设备", "仓储", "物流", "信息", "网络", "安全", "安保", "保卫", "后勤", "总务", "宣传", "组织",
    "纪检", "党政", "党委", "办公", "教务", "学生工作", "学工", "招生", "招生就业", "就业", "科研",
    "学生资助管理", "资助管理", "评审", "学院评审", "学生申诉处理", "申诉处理", "团委", "医务",
    "护理", "药剂", "检验", "财务管理", "资产管理", "投资", "战略", "总经理", "董事会", "监事会",
    "经理", "项目", "工会", "物业", "外联", "公关", "品牌", "数据", "数字化管理", "IT", "HR",
    "算法", "理赔", "数据平台", "平台", "大数据", "人工智能", "AI", "测试", "设计", "渠道", "电商",
    "直播", "供应链", "计划", "企划", "培训", "合规", "客户成功", "成功", "交付", "信息技术",
    "综合管理"
});

// Department suffixes.
inline constexpr auto DEPARTMENT_SUFFIXES = std::to_array<std::string_view>({
    "部", "处", "科", "室", "办公室", "中心", "委员会", "办", "组", "队", "分部"
});

// English words that are no names (greetings, roles, form words).
inline constexpr auto ENGLISH_STOP_WORDS = std::to_array<std::string_view>({
    "the", "a", "an", "fyi", "haha", "hahaha", "emmm", "emm", "hmm", "ok", "okay", "thanks",
    "thank", "hello", "hi", "hey", "dear", "best", "regards", "all", "me", "reach", "help",
    "please", "team", "claimant", "claimants", "defendant", "defendants", "plaintiff", "plaintiffs",
    "appellant", "respondent", "applicant", "chair", "bench", "division", "invoice", "proforma",
    "order", "sheet", "total", "re", "cc", "attn", "subject"
});

// clang-format on

}  // namespace ostrel

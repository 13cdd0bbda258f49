// Word lists of the organisation finder. Constant data; the order of each
// list matters wherever the finder takes the first entry that fits.
#pragma once

#include <string_view>

namespace ostrel {

// Function words, pronouns and punctuation that never belong to a name.
inline constexpr std::u32string_view ORG_BOUNDARY_CHARS =
    U"等要叫找问看拿寄买卖的在到给与跟是去了从向对把被让请由于将及或并为说我你他她它们这那该本此其"
    U"哪些个每各啥么吗呢吧啊呀哦嘛想也就还又再才已曾，。、；：！？“”‘’《》「」【】";

// Organisation endings, longer forms before the shorter ones they end with;
// 保险公司 deliberately stands after 公司.

inline constexpr std::u32string_view ORG_SUFFIXES[] = {
    U"股份有限公司", U"有限责任公司", U"有限公司",     U"分公司", U"子公司",   U"公司",
    U"集团",         U"总行",         U"分行",         U"支行",   U"分理处",   U"储蓄所",
    U"营业所",       U"银行",         U"保险公司",     U"证券",   U"资本",     U"医院",
    U"卫生院",       U"门诊部",       U"诊所",         U"大学",   U"学院",     U"中学",
    U"小学",         U"幼儿园",       U"党校",         U"学校",   U"研究院",   U"研究所",
    U"实验室",       U"律师事务所",   U"会计师事务所", U"事务所", U"人民法院", U"法院",
    U"检察院",       U"仲裁委员会",   U"委员会",       U"派出所", U"公安局",   U"人民政府",
    U"政府",         U"街道办事处",   U"办事处",       U"居委会", U"村委会",   U"管委会",
    U"合作社",       U"协会",         U"学会",         U"商会",   U"基金会",   U"联合会",
    U"工作室",       U"出版社",       U"报社",         U"电视台", U"杂志社",   U"酒店",
    U"宾馆",         U"超市",         U"商场",         U"火葬场", U"殡仪馆",   U"餐厅",
    U"饭店",         U"酒楼",         U"服饰店",       U"专卖店", U"便利店",   U"商店",
    U"药店",         U"药房",         U"商行",         U"经营部", U"校区",     U"分校",
    U"家庭农场",     U"农场",         U"店",           U"中心",   U"大区",     U"事业部",
    U"办公室",       U"总局",         U"总署",         U"支队",   U"大队",     U"纪委",
    U"监委",         U"发改委",       U"卫健委",       U"教委",   U"政法委",   U"党委",
    U"街道办",       U"政府办",       U"信访办",       U"办公厅", U"教育厅",   U"公安厅",
    U"财政厅",       U"司法厅",       U"商务厅",       U"民政厅", U"人社厅",   U"住建厅",
    U"水利厅",       U"审计厅",       U"部",           U"局",
};

// Stripped from the front of a candidate: time words, conjunctions, relation
// verbs, party roles, address labels, quantifiers, family words.
inline constexpr std::u32string_view ORG_LEADING_WORDS[] = {
    U"后来",     U"现在", U"目前",     U"已经",   U"刚刚",     U"以前",   U"之前",     U"之后",
    U"今天",     U"明天", U"昨天",     U"去年",   U"今年",     U"明年",   U"下周",     U"上周",
    U"本周",     U"如果", U"但是",     U"而且",   U"所以",     U"因为",   U"还有",     U"以及",
    U"或者",     U"就是", U"只是",     U"负责",   U"包括",     U"例如",   U"比如",     U"本院",
    U"依据",     U"依照", U"来自",     U"隶属",   U"位于",     U"就职",   U"任职",     U"加入",
    U"进入",     U"离开", U"关于",     U"根据",   U"按照",     U"通过",   U"联系",     U"前往",
    U"需要",     U"必须", U"应该",     U"可以",   U"绑定",     U"开通",   U"办理",     U"退出",
    U"成立",     U"起诉", U"委托",     U"聘请",   U"拨打",     U"致电",   U"咨询",     U"投诉",
    U"定在",     U"约在", U"被申请人", U"申请人", U"被上诉人", U"上诉人", U"原告",     U"被告",
    U"第三人",   U"甲方", U"乙方",     U"供应商", U"客户",     U"单位",   U"所在",     U"报",
    U"联系地址", U"地址", U"住所地",   U"住所",   U"住址",     U"获",     U"指",       U"有",
    U"全市",     U"全省", U"全县",     U"全区",   U"全国",     U"开户行", U"开户银行", U"收款行",
    U"开户",     U"配合", U"建成",     U"新设",   U"接受",     U"一家",   U"某家",     U"这家",
    U"那家",     U"一个", U"某个",     U"某",     U"同",       U"和",     U"都",       U"老婆",
    U"老公",     U"女儿", U"儿子",     U"孩子",   U"小孩",     U"爸爸",   U"妈妈",     U"我爸",
    U"我妈",     U"舅舅", U"姑姑",     U"叔叔",   U"阿姨",     U"爷爷",   U"奶奶",     U"外公",
    U"外婆",     U"哥哥", U"姐姐",     U"弟弟",   U"妹妹",     U"大家",   U"请大家",
};

// After an inner suffix these show that a clause follows, not more name.
inline constexpr std::u32string_view ORG_ACTION_VERBS[] = {
    U"决定", U"办理", U"申请", U"注销", U"委托", U"提出", U"提供", U"进行",
    U"负责", U"承担", U"支付", U"签订", U"作为", U"已经", U"没有", U"通过",
    U"收到", U"不慎", U"遗失", U"成立", U"召开", U"发布", U"参加", U"开展",
};

// A name starts afresh after these.
inline constexpr std::u32string_view ORG_MARKER_WORDS[] = {
    U"按照", U"参照", U"依照", U"遵照",   U"提供", U"前往", U"提交", U"缴至", U"缴入", U"汇入",
    U"转入", U"存入", U"预计", U"保证",   U"现任", U"拟任", U"担任", U"时任", U"曾任", U"原任",
    U"至",   U"聘任", U"完成", U"未获",   U"处罚", U"谴责", U"且",   U"同意", U"组成", U"选举",
    U"诉诸", U"公告", U"协助", U"就读",   U"被",   U"持",   U"披露", U"履行", U"扩大", U"共建",
    U"联合", U"推荐", U"报送", U"送至",   U"送达", U"移送", U"以",   U"暨",   U"包括", U"下设",
    U"内设", U"设立", U"设有", U"记得来", U"记得",
};

// References to an unnamed organisation.
inline constexpr std::u32string_view ORG_GENERIC_REFERENCES[] = {
    U"贵公司",   U"贵司",     U"贵单位",     U"关联公司",   U"关联企业",
    U"控股公司", U"附属公司", U"第三方公司", U"第三方机构",
};

// Small businesses: their names need a place word or quotes.
inline constexpr std::u32string_view ORG_SHOP_SUFFIXES[] = {
    U"家庭农场", U"农场", U"餐厅", U"饭店", U"酒楼", U"服饰店", U"专卖店",
    U"便利店",   U"商店", U"药店", U"药房", U"商行", U"经营部", U"店",
};

// Whole candidates that are ordinary words.
inline constexpr std::u32string_view ORG_STOP_NAMES[] = {
    U"公司",     U"集团",       U"银行",       U"医院",     U"学校",       U"大学",
    U"政府",     U"中心",       U"部门",       U"这家公司", U"那家公司",   U"该公司",
    U"本公司",   U"总公司",     U"母公司",     U"大公司",   U"小公司",     U"新公司",
    U"老公司",   U"全部",       U"内部",       U"外部",     U"局部",       U"干部",
    U"总部",     U"本部",       U"俱乐部",     U"人民法院", U"律师事务所", U"会计师事务所",
    U"中小学",   U"定标委员会", U"评标委员会", U"购物中心", U"市中心",     U"服务中心",
    U"客服中心", U"数据中心",   U"实验室",     U"工作室",   U"大学生",     U"研究生",
    U"办公室",   U"党支部",     U"党总支",     U"团支部",   U"党小组",
};

// Not distinctive when they are all that stands before the suffix.
inline constexpr std::u32string_view ORG_GENERIC_NAME_WORDS[] = {
    U"互联网",   U"科技",         U"软件",       U"外资",       U"外企",     U"国有",     U"国企",
    U"民营",     U"私营",         U"上市",       U"咨询",       U"律师",     U"会计",     U"物流",
    U"快递",     U"保险",         U"房地产",     U"地产",       U"建筑",     U"医药",     U"教育",
    U"培训",     U"广告",         U"传媒",       U"文化",       U"投资",     U"贸易",     U"电商",
    U"游戏",     U"新能源",       U"汽车",       U"食品",       U"外包",     U"中介",     U"家政",
    U"装修",     U"人力资源外包", U"科研",       U"高等",       U"重点",     U"私立",     U"公立",
    U"综合",     U"专科",         U"三甲",       U"社区",       U"乡镇",     U"基层",     U"地方",
    U"上级",     U"下级",         U"有关",       U"相关",       U"主管",     U"职能",     U"监管",
    U"执法",     U"诉调",         U"综治",       U"诉讼服务",   U"后勤保障", U"所有",     U"部分",
    U"全部",     U"服务区",       U"辖区",       U"各类",       U"三级",     U"二级",     U"一级",
    U"三甲",     U"审计",         U"提名",       U"薪酬与考核", U"考核",     U"战略",     U"专门",
    U"专业",     U"业主",         U"物业",       U"物业管理",   U"持有",     U"控股子",   U"全资子",
    U"子",       U"房产开发",     U"房地产开发", U"开发",       U"受诉",     U"受理诉讼", U"私立",
    U"公立",     U"行业",         U"预计",       U"保证",       U"体检",     U"指定",     U"定标",
    U"评标",     U"招聘",         U"原毕业",     U"毕业",       U"校中",     U"当地",     U"就近",
    U"附近",     U"定点",         U"签约",       U"合作",       U"承办",     U"主办",     U"协办",
    U"所在地",   U"属地",         U"本地",       U"外地",       U"全部",     U"该",       U"本",
    U"上述",     U"其他",         U"其它",       U"党政领导",   U"领导",     U"注册",     U"实收",
    U"认缴",     U"社会",         U"网络",       U"课程",       U"学习",     U"有权",     U"第三方",
    U"贵",       U"对方",         U"我方",       U"双方",       U"甲方",     U"乙方",     U"指导",
    U"就业指导", U"营销",         U"交付",       U"成功",       U"客户成功", U"实习",     U"中医",
    U"中小",     U"地区",         U"地区党委",
};

// Two-character words whose first character is a boundary character.
inline constexpr std::u32string_view ORG_VERB_PAIRS[] = {
    U"对接", U"对标", U"对比", U"对口", U"对外", U"到访", U"到达",
    U"到场", U"给予", U"跟进", U"跟踪", U"去往", U"从事", U"向往",
    U"请求", U"让渡", U"由此", U"将其", U"把关", U"为此", U"本院",
};

}  // namespace ostrel

// The worked examples of the rule recognisers, each through the whole
// detection pass: every recogniser, resolution, later mentions and the
// filters. Where the final spans differ from what the recogniser alone
// gives, a comment says which other step changes them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"

namespace ostrel {
namespace {

struct Case {
  const char* text;
  std::vector<std::string> spans;  // "Kind start end", sorted by start
};

void expect_final(const std::vector<Case>& cases) {
  Engine engine = new_engine();
  // Regions are off by default; every kind is on here.
  engine.disabled_kinds.clear();
  for (const Case& c : cases) {
    Result<std::vector<Span>> found = detect(engine, c.text, false);
    ASSERT_TRUE(found.ok()) << c.text;
    std::vector<std::string> described;
    for (const Span& s : found.value())
      described.push_back(std::string(kind_name(s.kind)) + " " + std::to_string(s.start) + " " +
                          std::to_string(s.end));
    EXPECT_EQ(described, c.spans) << c.text;
  }
}

TEST(RulePassAcceptance, EmptyText) {
  expect_final({{"", {}}});
}

TEST(RulePassAcceptance, DigitRuns) {
  expect_final({
      {"电话13812345678", {"Phone 2 13"}},
      {"手机138 1234 5678", {"Phone 2 15"}},
      {"手机138-1234-5678", {"Phone 2 15"}},
      {"电话+86 138 1234 5678", {"Phone 2 19"}},
      {"电话8613812345678", {"Phone 2 15"}},
      {"总机+86 21 1234 5678", {"Landline 2 18"}},
      {"总机+86 10 1234 5678", {}},
      {"x13812345678", {"Phone 1 12"}},
      // The digit runs refuse a mobile number glued to a capital, but the
      // code-number step reads the letter and the digits as one code.
      {"A13812345678", {"OtherId 0 12"}},
      // A lower-case letter before the run leaves only mobile numbers.
      {"x110105199003071238", {}},
      // The digit runs skip the match after the digit 1; the thirteen digits
      // after the plus sign stand alone and make one long number.
      {"号1+8613812345678", {"OtherId 3 16"}},
      {"110105199003071239", {"IdNumber 0 18"}},
      {"身份证110105199003071238", {"IdNumber 3 21"}},
      {"4111111111111111", {"BankCard 0 16"}},
      {"6222000000000001", {"BankCard 0 16"}},
      {"账号12345678901234567890", {"BankCard 2 22"}},
      {"电话010-12345678", {"Landline 2 14"}},
      {"电话01012345678", {"Landline 2 13"}},
      {"电话12345678", {"Landline 2 10"}},
      {"电话：1234 5678", {"Landline 3 12"}},
      {"12345678", {}},
      {"电话 010 1234 5678 13812345678", {"Landline 3 16", "Phone 17 28"}},
  });
}

TEST(RulePassAcceptance, ContactsAndIdentities) {
  expect_final({
      {"91000000000000000K", {"CreditCode 0 18"}},
      {"电话（010）12345678", {"Landline 2 15"}},
      {"电话(0755) 1234-5678", {"Landline 2 18"}},
      {"邮箱zhang.san@example.com。", {"Email 2 23"}},
      {"邮箱a@b.c", {}},
      {"统一社会信用代码91110108MA01C2D3EG", {"CreditCode 8 26"}},
      // No credit code after a letter; the whole run is a code.
      {"A91110108MA01C2D3EG", {"OtherId 0 19"}},
      {"护照E12345678", {"Passport 2 11"}},
      {"护照G12345678", {"Passport 2 11"}},
      {"护照EA1234567", {"Passport 2 11"}},
      // No passport (I is excluded), but a capital-and-digit code.
      {"护照EI1234567", {"OtherId 2 11"}},
      {"护照D1234567", {"Passport 2 10"}},
      // No passport after a letter, but a capital-and-digit code.
      {"护照XE12345678", {"OtherId 2 12"}},
      // The passport E12345678 lies inside the longer code E12345678A, which
      // wins.
      {"护照E12345678A", {"OtherId 2 12"}},
      {"京A12345", {"LicensePlate 0 7"}},
      {"京A·12345", {"LicensePlate 0 8"}},
      {"粤B1234挂", {"LicensePlate 0 7"}},
      {"京A12345D", {"LicensePlate 0 8"}},
      {"京 A12345", {"LicensePlate 0 8"}},
      {"京A1234", {}},
      // No plate; the same characters make a code.
      {"京A123456789", {"OtherId 0 11"}},
      {"老协12345", {"LicensePlate 0 7"}},
      {"老协1234567", {}},
      {"IP 192.168.1.1", {"Ip 3 14"}},
      {"版本1.2.3.4", {"Ip 2 9"}},
      {"256.1.1.1", {}},
      {"192.168.001.010", {"Ip 0 15"}},
      {"x1.2.3.4", {}},
      {"微信：zhangsan_88", {"WeChat 3 14"}},
      // No WeChat account (it must begin with a letter); the number is a mobile
      // number.
      {"vx 13812345678", {"Phone 3 14"}},
      {"加我wx: abc12", {}},
      {"QQ：123456789", {"QQ 3 12"}},
      {"扣扣群号 12345", {"QQ 5 10"}},
      {"QQ 0123456", {}},
  });
}

TEST(RulePassAcceptance, Addresses) {
  expect_final({
      {"住址：北京市朝阳区建国路88号院3号楼2单元501室", {"Address 3 26"}},
      {"上海市浦东新区世纪大道100号2001室", {"Address 0 20"}},
      {"他住在海淀区中关村大街27号", {"Address 3 14"}},
      {"内蒙古自治区呼和浩特市新城区中山东路8号", {"Address 6 20"}},
      {"成都市武侯区人民南路四段12号", {"Address 0 15"}},
      {"在北京3号", {}},
      {"地址是上海", {}},
      {"请寄往深圳市南山区科技园", {}},
  });
}

TEST(RulePassAcceptance, PersonNames) {
  expect_final({
      {"姓名：张三，电话", {"Person 3 5"}},
      {"经办人：张建丰", {"Person 4 7"}},
      {"原告张某", {"Person 2 4"}},
      {"监护人:王", {}},
      {"申请人:于是", {}},
      {"收件人：和平", {}},
      {"请转给刘建华处理", {"Person 3 6"}},
      {"我叫陈明", {"Person 2 4"}},
      {"患者赵六", {"Person 2 4"}},
      {"给王小二打电话", {}},
      {"张三的电话是", {"Person 0 2"}},
      {"长孙明的电话", {"Person 1 3"}},
      {"我们学习小组的电话", {}},
      {"王先生", {"Person 0 3"}},
      {"老王说", {"Person 0 2"}},
      {"老张的", {"Person 0 2"}},
      {"小区很大", {}},
      {"小和", {}},
      {"联系人: 王小明", {"Person 5 8"}},
      {"任总", {"Person 0 2"}},
      {"担任经理", {}},
      {"现任总经理", {}},
      {"何总", {"Person 0 2"}},
      {"何总计", {}},
      {"王董事长", {}},
      {"马工作", {}},
      {"王总、李总、张总都来了", {"Person 0 2", "Person 3 5", "Person 6 8"}},
  });
}

TEST(RulePassAcceptance, Tables) {
  expect_final({
      {"姓名\t身份证号\t联系电话\n张三\t110105199003071239\t13812345678",
       {"Person 13 15", "IdNumber 16 34", "Phone 35 46"}},
      {"姓名\t电话\n张三\t010-12345678\n李四\t138-1234-5678\n王五\t1234",
       {"Person 6 8", "Landline 9 21", "Person 22 24", "Phone 25 38", "Person 39 41"}},
      {"| 姓名 | 电话 |\n| --- | --- |\n| 李四 | 13812345678 |", {"Person 28 30", "Phone 33 44"}},
      {"姓名,电话,地址,备注\n张三,13812345678,北京市朝阳区建国路1号,无",
       {"Person 12 14", "Phone 15 26", "Address 27 38"}},
      {"姓名,备注,日期,性别\n张三,无,2023年,男", {}},
      {"项目\t金额\n退款\t¥1,234.56\n退货\t退款100元\n赠品\t0.00\n服务\t免费",
       {"Money 9 18", "Money 24 28"}},
      {"序号 姓名 性别 身份证号\n1 张三 男 110105199003071239", {"Person 16 18", "IdNumber 21 39"}},
      {"学号 姓名 班级\n20230101 张三 三班", {"OtherId 9 17", "Person 18 20"}},
  });
}

TEST(RulePassAcceptance, MaskedValuesListsAndExtensions) {
  expect_final({
      {"身份证号：110105********0021", {"IdNumber 5 23"}},
      {"信用代码：9111010*********3EG", {"CreditCode 5 24"}},
      {"138****5678", {"Phone 0 11"}},
      {"010****5678", {"OtherId 0 11"}},
      {"1101051990****123X", {"CreditCode 0 18"}},
      {"1101051990****123x", {"IdNumber 0 18"}},
      {"编号12345678、23456789、34567890", {"OtherId 2 10", "OtherId 11 19", "OtherId 20 28"}},
      // Two numbers are no list, but the first is a labelled serial number.
      {"编号12345678、23456789", {"OtherId 2 10"}},
      {"电话010-12345678转123", {"Landline 2 18"}},
      {"电话010-12345678 ext. 12", {"Landline 2 22"}},
      // The extension is not taken; the digit runs read all eighteen digits as
      // one bank card, which is longer than the landline.
      {"电话010-12345678-1234567", {"BankCard 2 22"}},
      {"电话010-12345678（分机1234）", {"Landline 2 22"}},
  });
}

TEST(RulePassAcceptance, LaterNames) {
  expect_final({
      {"原告张某明", {"Person 2 5"}},
      {"张某明，男", {"Person 0 3"}},
      {"他说张某明来过", {}},
      {"王某称", {}},
      {"张某某", {}},
      {"阿依古丽·买买提", {"Person 0 8"}},
      {"张三·李四", {}},
      {"出 席：张三、李四、王五", {"Person 4 6", "Person 7 9", "Person 10 12"}},
      {"张三（记录）", {}},
      {"出席：张三（记录）、李四", {"Person 3 5", "Person 10 12"}},
  });
}

TEST(RulePassAcceptance, PlacesAndBodies) {
  expect_final({
      {"地址：阳光小区", {"Address 3 7"}},
      {"在阳光小区", {}},
      {"这个小区", {}},
      {"，居民小区", {}},
      {"，阳光大居民小区", {"Address 1 8"}},
      {"在建行北京分行办理", {"Org 1 7"}},
      {"外交行为", {}},
      {"本院城关人民法庭", {"Org 2 8"}},
      {"本院第一法庭", {}},
      {"人民法院少年法庭", {}},
      {"住在王庄村三组", {"Address 2 7"}},
      {"李家村三组", {}},
      {"户籍地：北京市朝阳区某街道8号", {"Address 4 15"}},
      {"住址：暂无信息", {}},
      // No address (a placeholder value), but the built-in list knows 腾讯.
      {"会议地点：腾讯会议", {"Org 5 7"}},
      {"办公地点：线上办公", {}},
      {"住址：同上", {}},
      {"考场：第三教学楼", {"Address 3 8"}},
      {"住址：阳光小区   \n下一行", {"Address 3 7"}},
      {"家住朝阳街道建国社区", {"Address 2 10"}},
  });
}

TEST(RulePassAcceptance, ReferenceNumbers) {
  expect_final({
      {"（2023）京01民初123号", {"CaseNo 0 15"}},
      {"依据国办发〔2023〕12号", {"DocNo 2 14"}},
      {"印发了京政发〔2020〕5号", {"DocNo 3 14"}},
      {"对〔2020〕5号", {"DocNo 0 9"}},
      {"京政字2023第12号", {"DocNo 0 11"}},
      {"根据京政字2023第12号", {"DocNo 0 13"}},
      // The contract number and the document number cover the same characters;
      // the document number wins.
      {"合同编号：京租字2023第015号", {"DocNo 5 17"}},
      {"1234567890123", {"OtherId 0 13"}},
      {"12345678901234567890123456", {}},
      {"1234567890123.45", {}},
      {"尾号1234", {"BankCard 2 6"}},
      {"手机尾号为5678", {"Phone 5 9"}},
      {"身份证后四位1234", {"IdNumber 6 10"}},
      {"尾号12345", {}},
      {"客户(12345678)", {"OtherId 3 11"}},
      {"客户(20230115)", {}},
      {"客户(20231315)", {"OtherId 3 11"}},
      {"型号AB1234CD", {"OtherId 2 10"}},
      {"型号A12345678", {}},
      {"型号aAB1234CD", {}},
      {"粤 AB12345678", {"OtherId 0 12"}},
      {"ZHANG SANFENG", {"Person 0 13"}},
      {"ZHANG SANFENG LTD", {}},
      {"LI SI", {}},
      {"3栋2单元501室", {"Address 0 9"}},
      {"5层6号", {}},
      {"3-1号5层", {"Address 0 6"}},
      {"访问https://www.example.com:8080/path/index.html 查看", {"Url 2 46"}},
  });
}

TEST(RulePassAcceptance, LabelledIdentifiers) {
  expect_final({
      {"发票号码分别为12345678、87654321", {"Invoice 7 15", "Invoice 16 24"}},
      {"税号：91110108MA01C2D3EX", {"TaxId 3 21"}},
      {"邮编100080A", {}},
      {"邮编：100080。", {"Postcode 3 9"}},
      {"车架号1M8GDM9AXKP042788", {"Vin 3 20"}},
      {"1M8GDM9AXKP042788", {"Vin 0 17"}},
      {"1M8GDM9AXKP042789", {"OtherId 0 17"}},
      {"年龄：35岁", {"Age 3 6"}},
      {"18岁以上", {}},
      {"年满18周岁的", {}},
      {"121岁", {}},
      {"3.5岁", {}},
      {"民族：汉族", {"Ethnicity 3 5"}},
      {"张三（汉族）", {"Ethnicity 3 5"}},
      {"男，汉族，", {"Ethnicity 2 4"}},
      {"汉族文化", {}},
      {"诊断：高血压，", {"Health 3 6"}},
      {"诊断：____", {}},
      {"患有糖尿病", {"Health 2 5"}},
      {"系疾病", {}},
      {"系HIV感染", {"Health 1 6"}},
      {"系乙肝病毒携带者", {"Health 1 8"}},
  });
}

TEST(RulePassAcceptance, Organisations) {
  expect_final({
      {"5号楼华强电子有限公司", {"Org 3 11"}},
      {"华强公司路3号", {}},
      {"科技中心路", {}},
      {"财务部长", {}},
      // The suffix finder stops before 卡号; the built-in list still knows the
      // bank.
      {"招商银行卡号", {"Org 0 4"}},
      {"上海证券交易所", {}},
      {"北京大学和清华大学合作", {"Org 0 4", "Org 5 9"}},
      {"张三和市人民医院", {"Org 3 8"}},
      {"我和中国银行", {"Org 2 6"}},
      {"和中国银行", {"Org 0 5"}},
      {"担任华为技术有限公司", {"Org 2 10"}},
      {"华为技术有限公司决定成立研究院", {"Org 0 8"}},
      {"对接华为技术有限公司", {"Org 2 10"}},
      {"为了解北京大学", {"Org 3 7"}},
      {"华为技术（深圳）有限公司", {"Org 0 12"}},
      {"（华为技术有限公司）", {"Org 1 9"}},
      {"北京金诚律师事务所（特殊普通合伙）", {"Org 0 17"}},
      {"一家公司", {}},
      {"三家银行", {}},
      {"2023年度优秀公司", {}},
      {"该公司", {}},
      {"老王便利店", {}},
      {"朝阳区老王便利店", {"Org 0 8"}},
      {"“老王便利店”", {"Org 1 6"}},
      {"《中华人民共和国公司法》", {}},
      {"IBM和ibm", {"Org 0 3", "Org 4 7"}},
      {"IBMer", {}},
      // The list finds 腾讯云, and well-known platforms are not masked.
      {"腾讯云音乐", {}},
  });
}

TEST(RulePassAcceptance, LaterMentions) {
  expect_final({
      // The city before the company name is cut off by the boundary repairs.
      {"北京华为技术有限公司（以下简称“华为公司”或“华为”）与华为公司的员工",
       {"Org 2 10", "Org 16 20", "Org 23 25", "Org 28 32"}},
      {"深圳市腾讯计算机系统有限公司成立。腾讯的员工", {"Org 0 14", "Org 17 19"}},
      {"联系人：张伟。后来张伟说，张伟路", {"Person 4 6", "Person 9 11"}},
      // A found value is found again wherever it stands.
      {"联系人：张某。后来张某说", {"Person 4 6", "Person 9 11"}},
      {"Acme Widgets Inc. (hereinafter referred to as \"Acme\") and Acme staff, Acmes",
       {"Org 0 17", "Org 47 51", "Org 58 62"}},
  });
}

TEST(RulePassAcceptance, EnglishText) {
  expect_final({
      {"Mr. John Smith", {"Person 4 14"}},
      {"Dr J. Watson", {"Person 3 12"}},
      {"请联系Mr. Smith", {}},
      {"Attention: The Manager", {}},
      {"Attention: John Smith", {"Person 11 21"}},
      {"我们请James来开会", {"Person 3 8"}},
      {"James Street", {}},
      {"你好, James", {}},
      {"I met James today", {}},
      {"Wang Xiaoming", {"Person 0 13"}},
      {"Xiaoming Wang", {"Person 0 13"}},
      {"Wu Ke", {}},
      {"Hong Kong", {}},
      {"Wang Xiaoming Road", {}},
      {"The Great Wall Trading Co., Ltd.", {"Org 4 32"}},
      {"Our Bank", {}},
      {"Our Holdings Group", {"Org 0 18"}},
      {"The High Court", {}},
      {"The High Court of Hong Kong", {"Org 4 27"}},
      {"Tel +44 20 7946 0958", {"Phone 4 20"}},
      {"Tel +86 10 6512 3456", {}},
      {"Passport No.: E12345678", {"Passport 14 23"}},
      {"Case No. HCA1234/2020", {"CaseNo 0 21"}},
      {"Invoice: ABCDEF", {}},
      {"ssn 123-45-6789", {}},
      {"SSN 123-45-6789", {"IdNumber 4 15"}},
      {"221B Baker Street, London", {"Address 0 25"}},
      {"PO Box 1234", {"Address 0 11"}},
  });
}

TEST(RulePassAcceptance, MoneyDatesAndNumbers) {
  expect_final({
      // The amount without the currency and the 100万元 inside it are nested
      // in the whole amount and go.
      {"人民币100万元整", {"Money 0 9"}},
      {"第3000元", {}},
      {"a1000元", {}},
      {"x_1000元", {}},
      {"1000元5", {}},
      {"1000元５", {}},  // full-width digits read as ASCII ones
      {"１０００元", {"Money 0 5"}},
      {"５月６日", {"Date 0 4"}},
      {"２０２３年５月", {"Date 0 7"}},
      {"一元", {}},
      {"万元", {}},
      {"十元", {"Money 0 2"}},
      {"三万元", {"Money 0 3"}},
      {"2023.05", {"Date 0 7"}},
      {"2023.05元", {"Money 0 8"}},
      {"2023.05%", {"Number 0 8"}},
      {"$2023.05", {"Money 0 8"}},
      {"2023.05.06", {"Date 0 10"}},
      {"March 5, 2024", {"Date 0 13"}},
      {"5th March 2024", {"Date 0 14"}},
      {"Sept. 5, 2024", {"Date 0 13"}},
      {"march 5, 2024", {}},
      {"2023年", {}},
      {"三天", {}},
      {"为期三天", {"Number 2 4"}},
      {"三天内", {"Number 0 3"}},
      {"30天", {"Number 0 3"}},
      {"30天5", {}},
      {"5个", {}},
      {"120个村", {"Number 0 5"}},
      // The same characters are also a grouped number; the amount wins.
      {"项目\t金额\n甲\t5,000.00\n乙\t0.00\n\n丙\t300", {"Money 8 16"}},
      {"名称\t金额\n合计\t1200", {"Money 9 13"}},
  });
}

TEST(RulePassAcceptance, BrandsAndDomains) {
  expect_final({
      // A province alone is no region.
      {"北京", {}},
      {"北京市海淀区", {"Region 0 6"}},
      {"浙江省杭州市西湖区文三路", {}},
      {"“某某助手”App，下载某某助手", {"Brand 1 5", "Brand 12 16"}},
      {"“微信”小程序", {}},
      {"“12345”App", {}},
      {"“某某科技公司”平台", {}},
      {"“某某”品牌与“某某助手”App：某某助手", {"Brand 1 3", "Brand 8 12", "Brand 17 21"}},
      {"访问example.com.cn了解", {"Domain 2 16"}},
      // Not a domain inside an e-mail address; the address itself is found.
      {"邮箱a@example.com.cn", {"Email 2 18"}},
      // Not a domain, but a web address.
      {"www.example.com", {"Url 0 15"}},
      {"123.com", {}},
      {"3.14", {}},
      {"包名com.tencent.mm", {"Domain 2 16"}},
      {"包名COM.TENCENT.MM", {}},
      // 10家 is a count as well.
      {"“人民网、新华网、某某日报”等10家媒体", {"Org 1 4", "Org 5 8", "Org 9 13", "Number 15 18"}},
      {"“人民网新华网”等媒体", {}},
      {"专利号：第ZL201810123456.7号", {"OtherId 5 21"}},
      // No registration number without a registration word; the labelled
      // serial-number step takes the value with the two characters before the
      // digits, as its pattern allows.
      {"合同编号为第201810123456号", {"OtherId 4 18"}},
  });
}

}  // namespace
}  // namespace ostrel

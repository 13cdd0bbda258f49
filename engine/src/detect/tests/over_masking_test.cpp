// Texts of manuals and code listings that look like personal data only on
// the surface (section numbers, an ISBN, a decimal fraction, a word after
// 更新, a count broken at a line's end) are left alone, and the values they
// resemble are still found where they are. Every case runs through the
// whole detection pass, with and without the layout repair, by the rules
// alone and with the NER model shipped in the models folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "models/ner_model.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

struct Case {
  std::string text;
  std::string value;         // a piece of the text
  std::optional<Kind> kind;  // none: of any kind
  bool found;                // found: a span of the kind over exactly the value;
                             // not found: no span of the kind touches it
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Section numbers before a heading are no addresses.
      {"14.3.4.1 LuaTeX-ja的默认设置", "14.3.4.1", std::nullopt, false},
      {"见下节。\n  2.1.3.4\t字体的选择\n正文", "2.1.3.4", std::nullopt, false},
      {"2.1.2.1归纳法", "2.1.2.1", std::nullopt, false},
      {"正文\n2.1.2.1归纳法", "2.1.2.1", std::nullopt, false},
      {"10.1.1.1主机", "10.1.1.1", Kind::Ip, true},
      {"192.168.1.1 是网关", "192.168.1.1", Kind::Ip, true},
      {"10.1.1.1 web server", "10.1.1.1", Kind::Ip, true},
      {"14.3.4.1 IP 地址", "14.3.4.1", Kind::Ip, true},
      {"版本1.2.3.4", "1.2.3.4", Kind::Ip, true},
      {"地址为 14.3.4.1 的主机", "14.3.4.1", Kind::Ip, true},
      // An ISBN is a book's number.
      {"ISBN 0-201-36299-6", "0-201-36299-6", std::nullopt, false},
      {"ISBN-13：978-7-302-12345-6", "978-7-302-12345-6", std::nullopt, false},
      {"电话 0-201-36299-7", "0-201-36299-7", Kind::Landline, true},
      {"Programming Perl 0-596-00027-8", "0-596-00027-8", std::nullopt, false},
      // A character encoding after 编码, and a copula, are no serial number.
      {"文档编码为UTF-8", "UTF-8", std::nullopt, false},
      {"文件编码：GB18030", "GB18030", std::nullopt, false},
      {"编号为A1234567", "为A1234567", Kind::OtherId, true},
      // Digits after a decimal point are part of the number.
      {"2355/2048 = 1.14990234375", "14990234375", std::nullopt, false},
      {"比例为 0.62284800012345678，", "62284800012345678", std::nullopt, false},
      {"余额1.5元，手机13812345678", "13812345678", Kind::Phone, true},
      // A word after 更新 is no licence plate.
      {"更新README", "新README", std::nullopt, false},
      {"车牌京A12345", "京A12345", Kind::LicensePlate, true},
      {"车牌京A·F0236", "京A·F0236", Kind::LicensePlate, true},
      // A dollar sign of a formula or a replacement is no amount.
      {"用 $1 引用第一个分组", "$1", std::nullopt, false},
      {"公式 $2^n$ 的值", "$2", std::nullopt, false},
      {"价格$100，", "$100", Kind::Money, true},
      // A count or a name does not run on over a line's end or a tab.
      {"共15\n个", "15\n个", std::nullopt, false},
      {"磁盘阵列 183\n份", "183\n份", std::nullopt, false},
      {"见 page\t97\t处", "97\t处", std::nullopt, false},
      {"6.1\t日期汉化", "6.1\t日", std::nullopt, false},
      {"version 1.3\n% of this license", "1.3\n%", std::nullopt, false},
      {"天地玄黄\n宇宙洪荒", "黄\n宇宙", std::nullopt, false},
      {"共15个", "15个", Kind::Number, true},
      {"合计人民币100\n元", "人民币100", Kind::Money, true},
      // Digits parted by tabs read like digits parted by spaces.
      {"电话\t010\t6278\t5001", "010\t6278\t5001", Kind::Landline, true},
      {"010\t6278\t5001", "010\t6278\t5001", Kind::Landline, true},
      {"010 6278 5001", "010 6278 5001", Kind::Landline, true},
      {"手机\t138\t1234\t5678", "138\t1234\t5678", Kind::Phone, true},
      // A command group in a table, and the names of colours, are no names.
      {"组段命令\t说明\n\\begingroup\t开始组段", "组段命令", Kind::Person, false},
      {"颜色有殷红、絳紫、宝蓝、杏红、靛青等。", "殷红", Kind::Person, false},
      {"颜色有殷红、絳紫、宝蓝、杏红、靛青等。", "靛青", Kind::Person, false},
      {"收款人：殷红", "殷红", Kind::Person, true},
      // Letters of the alphabet after a word that begins with "wx", and a
      // counting sequence, are no accounts.
      {"加微信。abcdefg hijklmn opqrs tuv wxyzabc defghij", "wxyzabc", Kind::WeChat, false},
      {"微信：zhangsan_88", "zhangsan_88", Kind::WeChat, true},
      {"计数：3 4 5 6 7 8 9 10 20 30 40 100", "3 4 5 6 7 8 9 10 20 30 40 100", Kind::BankCard,
       false},
      // Words of manuals are no names: after a label or role word that
      // ends a longer word (用户名, 查找) or with the next word glued to it
      // (客户连接), before 的信息 or a word the name would cut (目的), a
      // manual's own words (字段, 通配符), a particle or a place inside a
      // thing (有吧, 章节中), and everyday words the word list files as
      // names (范畴, 古老).
      {"支持将用户名和口令传送给启动脚本", "和口令", Kind::Person, false},
      {"用户名：张伟", "张伟", Kind::Person, true},
      {"接受新的客户连接。为每个到来的客户连接建立的通道", "连接", Kind::Person, false},
      {"客户王建国来电", "王建国", Kind::Person, true},
      {"shell 查找路径中的任何地方。", "路径中", Kind::Person, false},
      {"这是通过查找许多不同的目录", "许多不", Kind::Person, false},
      {"有问题去找张伟", "张伟", Kind::Person, true},
      {"用于输出人类易读的信息，如", "易读", Kind::Person, false},
      {"关于不正常终止的信息(如果有的话)", "常终止", Kind::Person, false},
      {"信息的源地址和目的地址部分。", "和目", Kind::Person, false},
      {"张三的地址是北京", "张三", Kind::Person, true},
      {"输出的列/字段名的信息头和行", "段名", Kind::Person, false},
      {"展开通配符模板. 不久以后", "符模", Kind::Person, false},
      {"缺陷\n也许有吧。\n请用 :help", "有吧", Kind::Person, false},
      {"在 EXPANSION\n章节中\n描述。", "章节中", Kind::Person, false},
      {"有些区域范畴对该集群而言", "范畴", Kind::Person, false},
      {"在 [global] 段中指定这个新文件", "段中", Kind::Person, false},
      {"在一些古老的 Unix 系统上", "古老", Kind::Person, false},
      {"医师 邓中  药剂师", "邓中", Kind::Person, true},
      // Number cells of a row are no phone.
      {"合计\t150\t2000\t3000", "150\t2000\t3000", std::nullopt, false},
      {"1\t150\t2000\t3000", "150\t2000\t3000", std::nullopt, false},
  };
  return table;
}

// Checks every case against `engine`; `who` names the engine in failures.
void check_cases(Engine& engine, const char* who) {
  for (const Case& c : cases()) {
    const std::u32string chars = chars_from_utf8(c.text);
    const std::u32string value = chars_from_utf8(c.value);
    const std::size_t at = chars.find(value);
    ASSERT_NE(at, std::u32string::npos) << c.text;
    const std::size_t end = at + value.size();
    for (const bool layout : {false, true}) {
      Result<std::vector<Span>> spans = detect(engine, c.text, layout);
      ASSERT_TRUE(spans.ok()) << spans.error().full();
      bool exact = false;
      std::string touching;
      for (const Span& s : *spans) {
        if (c.kind && s.kind != *c.kind) continue;
        if (s.start == at && s.end == end) exact = true;
        if (s.start < end && at < s.end) {
          touching += std::string(kind_name(s.kind)) + " \"" +
                      utf8_from_chars(std::u32string_view(chars).substr(s.start, s.end - s.start)) +
                      "\" ";
        }
      }
      if (c.found) {
        EXPECT_TRUE(exact) << who << ", layout " << layout << ": \"" << c.value
                           << "\" not found in " << c.text << "; found there: " << touching;
      } else {
        EXPECT_EQ(touching, "") << who << ", layout " << layout << ": \"" << c.value << "\" of "
                                << c.text;
      }
    }
  }
}

TEST(OverMasking, RulesAlone) {
  Engine engine = new_engine();
  check_cases(engine, "rules");
}

TEST(OverMasking, WithTheShippedModel) {
  auto model = load_ner_model(std::string(OSTREL_MODELS_DIR) + "/ner", true);
  ASSERT_TRUE(model.ok()) << model.error().full();
  Engine engine = new_engine(std::move(*model));
  check_cases(engine, "shipped model");
}

}  // namespace
}  // namespace ostrel

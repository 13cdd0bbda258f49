// PDF files as LibreOffice prints them, for the tests of the reflow and the
// black-out on real layouts: the test writes small HTML pages and converts
// them all with one headless LibreOffice run (a few seconds), once per test
// process. Without soffice, or under the sanitizers (slow there and not
// ours to check), the files are missing and the tests that need them skip.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/tests/libreoffice_run.h"

namespace ostrel::testing {

// A table of contacts between a title and a paragraph of prose: enough
// rows of even width that they, not the prose, set the full line width of
// the page, as on a page that is mostly table. The cells have the padding
// word processors give them (about 0.2 cm).
struct ContactRow {
  const char* name;
  const char* phone;
  const char* mail;
  const char* qq;
};

inline const std::vector<ContactRow>& contact_rows() {
  static const std::vector<ContactRow> rows = {
      {"谢建辉", "17183416101", "ryd55@sina.com", "6752527634"},
      {"王小明", "13912345678", "wxm_2020@163.com", "283746519"},
      {"刘芳芳", "15011112222", "liufang@qq.com", "987654321"},
      {"赵国强", "18600001111", "zgq1988@126.com", "1234509876"},
      {"孙丽华", "13366667777", "slh_work@sina.cn", "556677889"},
      {"周海涛", "15800002222", "zhouht@yeah.net", "3344556677"},
      {"吴晓燕", "13700003333", "wxy1990@163.com", "778899001"},
      {"郑志明", "18900004444", "zzm_hr@sina.com", "1122334455"},
      {"冯丽娟", "13500005555", "flj2021@qq.com", "667788990"},
      {"陈建国", "15900006666", "chenjg@126.com", "5566778899"},
      {"褚红梅", "18800007777", "chm_sh@sina.cn", "990011223"},
      {"卫东升", "13600008888", "wds1975@163.com", "4455667788"},
  };
  return rows;
}

inline std::string contact_table_html() {
  std::string html =
      "<p>客户联系表</p>"
      "<table border=\"1\" cellpadding=\"7\" style=\"border-collapse:collapse\">"
      "<tr><td>姓名</td><td>电话</td><td>邮箱</td><td>QQ</td></tr>";
  for (const ContactRow& r : contact_rows()) {
    html += std::string("<tr><td>") + r.name + "</td><td>" + r.phone + "</td><td>" + r.mail +
            "</td><td>" + r.qq + "</td></tr>";
  }
  return html +
         "</table>"
         "<p>以上信息仅供内部使用，不得外传。请各部门负责人妥善保管本表，如有变动请及时通知行政部"
         "更新相关记录，并在每季度末之前把修改情况汇总报送综合办公室备案存档。</p>";
}

// The HTML sources, by file stem.
inline const std::map<std::string, std::string>& libreoffice_sources() {
  static const std::map<std::string, std::string> sources = {
      // A table of contacts between a title and a paragraph of prose. The
      // cells have the padding word processors give them (about 0.2 cm).
      {"contacts", contact_table_html()},
      // Judgment lines where Chinese text meets digits and Latin letters,
      // which LibreOffice sets a little apart; one line has spaces typed.
      {"judgment",
       "<p>北京市朝阳区人民法院</p>"
       "<p>民事判决书</p>"
       "<p>（2023）京0105民初12345号</p>"
       "<p>原告：张伟，男，住北京市朝阳区中山路168号，电话010-62345678。</p>"
       "<p>被告：李娜，女，住上海市浦东新区世纪大道88号。</p>"
       "<p>被告向原告借款人民币50000元，约定年利率4.35%，合同编号HT20230056。</p>"
       "<p>附注：见第 3 条</p>"},
      // A judgment with two bank cards, a contract number and two amounts
      // close together, for the black-out.
      {"transfer",
       "<p>北京市海淀区人民法院</p>"
       "<p>民事判决书</p>"
       "<p>（2022）京0108民初6789号</p>"
       "<p>原告：陈晓东，男，1985年3月2日出生，住北京市海淀区学院路35号。</p>"
       "<p>被告：北京恒达商贸有限公司，住所地北京市丰台区南四环西路188号。</p>"
       "<p>经审理查明：2021年5月10日，原告与被告签订《借款合同》，合同编号JK2021051001，"
       "约定被告向原告借款人民币300000元。原告于当日通过其尾号为6222021001123456789的"
       "银行卡向被告账户6217000010012345678转账300000元，被告于2021年12月31日归还"
       "50000元，其余250000元至今未还。</p>"
       "<p>以上事实，有借款合同、转账凭证及当事人陈述在案佐证，本院予以确认。</p>"
       "<p>本院认为，当事人应当按照约定全面履行自己的义务。被告未按约定归还借款，"
       "应当承担继续履行的违约责任。依照《中华人民共和国民法典》第六百七十五条、"
       "第六百七十六条之规定，判决如下：</p>"
       "<p>一、被告于本判决生效之日起十日内归还原告借款250000元；</p>"
       "<p>二、被告于本判决生效之日起十日内支付原告逾期利息12500元。</p>"},
  };
  return sources;
}

// The PDF bytes by stem; empty when LibreOffice cannot be used here.
inline const std::map<std::string, std::string>& libreoffice_pdfs() {
  static const std::map<std::string, std::string> pdfs = [] {
    std::map<std::string, std::string> out;
    if (sanitized_build() || !have_program("soffice")) return out;
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("ostrel-lo-pdf-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string inputs;
    for (const auto& [stem, body] : libreoffice_sources()) {
      std::ofstream(dir / (stem + ".html"), std::ios::binary)
          << "<html><head><meta charset=\"utf-8\"></head><body>" << body << "</body></html>";
      inputs += " '" + (dir / (stem + ".html")).string() + "'";
    }
    const std::string command = soffice_command(dir) +
                                // Imported as a Writer document: Writer/Web would
                                // drop the first paragraph and add a blank page.
                                " --infilter='HTML (StarWriter)'"
                                " --convert-to pdf:writer_pdf_Export --outdir '" +
                                dir.string() + "'" + inputs + " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      for (const auto& [stem, body] : libreoffice_sources()) {
        std::ifstream in(dir / (stem + ".pdf"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        if (!s.str().empty()) out[stem] = s.str();
      }
    }
    fs::remove_all(dir);
    return out;
  }();
  return pdfs;
}

// Skips the calling test when LibreOffice could not print `stem`.
#define OSTREL_LIBREOFFICE_PDF(var, stem)                                             \
  const auto& var##_all = ::ostrel::testing::libreoffice_pdfs();                      \
  if (var##_all.find(stem) == var##_all.end()) GTEST_SKIP() << "no LibreOffice here"; \
  const std::string& var = var##_all.at(stem)

}  // namespace ostrel::testing

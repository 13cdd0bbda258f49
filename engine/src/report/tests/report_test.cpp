// Scrubbing and fingerprints of error texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pattern/regex.h"
#include "report/fingerprint.h"
#include "report/scrub.h"

namespace ostrel {
namespace {

TEST(Fingerprint, KnownHashAndShape) {
  EXPECT_EQ(compute_fingerprint("a", ""), "a:af63dc4c8601ec8c");
  EXPECT_EQ(compute_fingerprint("auto", "识别模型加载失败").size(), 21u);
  EXPECT_EQ(compute_fingerprint("crash", "x").rfind("crash:", 0), 0u);
}

TEST(Fingerprint, NumbersQuotesAndBlanksFoldTogether) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"第 12 页读取失败", "第 3456 页读取失败", true},
      {"第１２页", "第3页", true},  // full-width digits are digits too
      {"打开“合同甲”失败", "打开“另一个文件”失败", true},
      {"打开「甲」失败", "打开(乙)失败", true},
      {"a b\tc\nd", "abcd", true},
      {"读取失败", "写入失败", false},
      {"打开“很长很长", "打开“不同", false},  // no closing mark: nothing removed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compute_fingerprint("auto", c.a) == compute_fingerprint("auto", c.b), c.same)
        << c.a << " | " << c.b;
  }
  // A fragment longer than 80 characters is kept.
  std::string long_inner(81, 'x');
  EXPECT_NE(compute_fingerprint("auto", "\"" + long_inner + "\""),
            compute_fingerprint("auto", "\"y\""));
  // Only the first 120 non-blank characters count.
  std::string head(120, 'h');
  EXPECT_EQ(compute_fingerprint("auto", head + "tail1"), compute_fingerprint("auto", head + "x"));
  // The kind takes part in the hash.
  EXPECT_NE(compute_fingerprint("auto", "x").substr(5),
            compute_fingerprint("crash", "x").substr(6));
}

TEST(Fingerprint, TakeNonBlankChars) {
  EXPECT_EQ(take_non_blank_chars("a　b c\u00a0d", 3), "abc");
  EXPECT_EQ(take_non_blank_chars("  ", 3), "");
}

TEST(Scrub, Table) {
  struct Case {
    const char* home;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/tmp", "读取 /tmp/报告.docx 失败", "读取 ~/[文件].docx 失败"},
      {"/tm", "进入 /tm 失败", "进入 /tm 失败"},  // a home of 3 bytes is left alone
      {"", R"(打开 D:\Users\u1\合同.docx 失败)", R"(打开 ~\[文件].docx 失败)"},
      {"", "/home/bob/a.txt: 无法读取", "~/[文件].txt: 无法读取"},
      {"", "/Users/Amy/Desktop", "~/Desktop"},
      {"", "打开报告.docx失败", "[文件].docx失败"},  // Han after the name
      {"", "a.DOCX and b.Pdf", "[文件].DOCX and [文件].Pdf"},
      {"", "notes.docxa", "notes.docxa"},
      {"", "x.jpeg_1", "[文件].jpeg_1"},
      {"", "a.docx.b.pdf", "[文件].pdf"},
      {"", "写信给 zhang.san+x@mail.example.cn 了", "写信给 [邮箱] 了"},
      {"", "a@b.c.+x@y.z", "[邮箱][邮箱]"},
      {"", "user@localhost", "user@localhost"},
      {"", "电话 13800138000，邮编 10086", "电话 #，邮编 10086"},
      {"", "全角 １２３４５６ 号", "全角 # 号"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_error_text_with_home(c.in, c.home), c.out) << c.in;
  }
}

// What the first steps let through: numbers written in groups, folders
// outside the home folder, and file names with spaces.
TEST(Scrub, GroupedNumbersFoldersAndWholeNames) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // Seven digits or more, broken by spaces or dashes.
      {"电话 138-1234-5678 打不通", "电话 # 打不通"},
      {"电话 138 1234 5678", "电话 #"},
      {"卡号 6222 0212 3456 7890，", "卡号 #，"},
      {"卡号 6222-0212-3456-7890-123", "卡号 #"},
      {"座机 010 - 8888 8888", "座机 #"},
      {"全角连字 138－1234－5678", "全角连字 #"},
      {"12-34-5 页", "12-34-5 页"},  // six digits in groups stay
      {"1 2 3 4 5 6", "1 2 3 4 5 6"},
      {"第 12 行 34 列", "第 12 行 34 列"},
      {"版本 0.9.2", "版本 0.9.2"},
      // Absolute folders anywhere, the separator after them kept.
      {"读取 /srv/客户资料/ 失败", "读取 [文件夹]/ 失败"},
      {"/srv/客户资料/名单.xlsx 打不开", "[文件夹]/[文件].xlsx 打不开"},
      {"找不到 /data/客户资料", "找不到 [文件夹]"},
      {"路径:/mnt/共享/报价单。", "路径:[文件夹]。"},
      {"（/opt/内部/合同）", "（[文件夹]）"},
      {R"(打开 D:\客户资料\合同\报价.docx 失败)", R"(打开 [文件夹]\[文件].docx 失败)"},
      {"~/项目/甲方/说明.md", "~[文件夹]/[文件].md"},
      {"GET /healthz 失败", "GET /healthz 失败"},  // one part: no folder
      {"见 https://veskor.example/a/b 和 a/b/c", "见 https://veskor.example/a/b 和 a/b/c"},
      // Whole file names with spaces, where quotes or a path show the start.
      {"打开“季度 销售 报告.docx”失败", "打开“[文件].docx”失败"},
      {"无法读取「客户 名单 2024.xlsx」", "无法读取「[文件].xlsx」"},
      {"open 'My Tax Return.pdf' failed", "open '[文件].pdf' failed"},
      {"/srv/共享/张三 的 合同.docx: 损坏", "[文件夹]/[文件].docx: 损坏"},
      {R"(E:\资料\王五 简历.pdf)", R"([文件夹]\[文件].pdf)"},
      {"打开 季度 报告.docx 失败", "打开 季度 [文件].docx 失败"},  // no telling where it starts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_error_text_with_home(c.in, ""), c.out) << c.in;
  }
  // The home folder is still taken out first.
  EXPECT_EQ(sanitize_error_text_with_home("/home/amy/桌面/名单 1.docx", "/home/amy"),
            "~[文件夹]/[文件].docx");
}

TEST(Scrub, InvalidUtf8BecomesReplacement) {
  EXPECT_EQ(sanitize_error_text_with_home(std::string("a\xff") + "b", ""), "a\uFFFDb");
}

TEST(Scrub, HostileRunsStillScrubLaterNames) {
  // Long runs that the patterns cannot match end quickly and do not hide
  // what follows them.
  const std::string run(200'000, 'a');
  EXPECT_EQ(sanitize_error_text_with_home(run + "@b. x@y.cn", "").substr(run.size()), "@b. [邮箱]");
  EXPECT_EQ(sanitize_error_text_with_home(run + ".docxa 报告.pdf", "").substr(run.size()),
            ".docxa [文件].pdf");
  EXPECT_EQ(sanitize_error_text_with_home(std::string(100'000, '(') + "a.md", ""), "[文件].md");
  const std::string slashes = [] {
    std::string s;
    for (int i = 0; i < 50'000; ++i) s += "/a ";
    return s;
  }();
  EXPECT_EQ(sanitize_error_text_with_home(slashes + "/srv/x/y.pdf", "").substr(slashes.size()),
            "[文件夹]/[文件].pdf");
  const std::string quotes(50'000, '"');
  EXPECT_EQ(sanitize_error_text_with_home(quotes + "138-1234-5678", "").substr(quotes.size()), "#");
}

TEST(TruncateChars, CountsScalarValues) {
  EXPECT_EQ(truncate_chars("汉字ab", 3), "汉字a");
  EXPECT_EQ(truncate_chars("ab", 5), "ab");
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// The one-pass removal of quoted fragments against the pattern it stands
// for, on random texts of marks and letters.
TEST(Fingerprint, QuotedFragmentsAsThePatternFindsThem) {
  const Regex& re = must_compile(R"(["“'「（(][^"”'」）)]{0,80}["”'」）)])");
  const char* alphabet[] = {"\"", "“", "”", "'", "「", "」", "（", "）", "(", ")", "a", "字", " "};
  uint32_t seed = 7;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(seed % 200);
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Mostly letters, so that fragments near 80 characters happen too.
      const uint32_t pick = (seed >> 16) % 40;
      text += alphabet[pick < 10 ? pick : 10 + pick % 3];
    }
    seed = seed * 1103515245u + 12345u;
    const std::string expected = re.replace_all(text, [](const Match&) { return std::string(); });
    EXPECT_EQ(
        compute_fingerprint("k", text),
        "k:" +
            [&] {
              char hex[17];
              std::snprintf(hex, sizeof hex, "%016llx",
                            static_cast<unsigned long long>(
                                fnv1a64(take_non_blank_chars(expected, 120), fnv1a64("k"))));
              return std::string(hex);
            }())
        << text;
  }
}

}  // namespace
}  // namespace ostrel

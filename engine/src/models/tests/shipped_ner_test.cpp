// The NER model shipped in the models folder (models/ner, made by
// tools/ner): names no label announces are found by the whole detection
// pass, and words that only look like names are not.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "models/ner_model.h"
#include "models/tests/shipped_engine.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// The texts of the Person findings, in text order.
std::vector<std::string> persons_in(Engine& engine, const std::string& text) {
  auto spans = detect_with_layout(engine, text);
  EXPECT_TRUE(spans.ok()) << spans.error().full();
  std::vector<std::string> out;
  if (!spans.ok()) return out;
  const std::u32string chars = chars_from_utf8(text);
  for (const Span& s : *spans) {
    if (s.kind != Kind::Person) continue;
    out.push_back(utf8_from_chars(std::u32string_view(chars).substr(s.start, s.end - s.start)));
  }
  return out;
}

class ShippedNer : public ShippedEngineTest {};

TEST_F(ShippedNer, FindsNamesWithoutALabel) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"审判长秦帅\n审判员梁聪健\n书记员何静", {"秦帅", "梁聪健", "何静"}},
      {"出卖人：长孙熙瑶\n授权代表：白子涵", {"长孙熙瑶", "白子涵"}},
      {"岳建国您好，附件是本月的对账单，请查收。", {"岳建国"}},
      {"赵健柏：在吗\n孙丽：在的，什么事？", {"赵健柏", "孙丽"}},
      {"收款人安磊，经纪人张烨磊。", {"安磊", "张烨磊"}},
      {"物业管家：李沐宸\n业主：欧阳明", {"李沐宸", "欧阳明"}},
      {"被保险人诸葛晓峰于上月住院，由其妻子代为申请理赔。", {"诸葛晓峰"}},
      {"昨天下午，周文博和林晓芸一起去了图书馆。", {"周文博", "林晓芸"}},
      {"这份报告由 Alice 和 Bob 共同完成。", {"Alice", "Bob"}},
      {"[1] Keith Reckdahl. Using Imported Graphics in LaTeX.", {"Keith Reckdahl"}},
      {"序号\t姓名\t部门\n1\t吕思远\t财务部\n2\t陶然\t行政部", {"吕思远", "陶然"}},
      {"会后，葛明辉带着材料去了税务局。", {"葛明辉"}},
      {"邹凯、司马云舒、方洁等人参加了会议。", {"邹凯", "司马云舒", "方洁"}},
      // Surnames from the last rows of the ideograph block.
      {"会计黄丽华，出纳齐勇，复核龙建新。", {"黄丽华", "齐勇", "龙建新"}},
      // A title after the name is no part of it.
      {"班主任郑思源老师已通知各位家长。", {"郑思源"}},
      {"手术由主刀宋文杰医生完成。", {"宋文杰"}},
      // Cells of a table laid out with spaces.
      {"孔维东  市场部  13800001111\n钱晓燕  财务部  13900002222", {"孔维东", "钱晓燕"}},
      // A one-character word right after the name.
      {"这是程剑第一次来上海。", {"程剑"}},
      {"在何平的陪同下，代表团参观了工厂。", {"何平"}},
      // A name ends before a word its last character could begin, after a
      // label as well as where only the model finds it.
      {"物业通知：46号楼业主唐然家漏水，请楼下住户留意。", {"唐然"}},
      {"客户反映的问题，我已转给庞英处理。", {"庞英"}},
      {"保险理赔申请书\n被保险人张儿在2023-01-05发生意外", {"张儿"}},
      {"授权委托书\n委托人金名现委托石玉为我的代理人，代为办理过户手续。", {"金名", "石玉"}},
      // A name the model read on into the next line ends at the break.
      {"本案由审判员熊克独任审理，书记员程永\n合议庭成员：审判长孙秀泉",
       {"熊克", "程永", "孙秀泉"}},
      // Titles the name rules list.
      {"分行钱立群行长和周海涛馆长出席了仪式。", {"钱立群", "周海涛"}},
      // Latin initials.
      {"[3] P. Harlowe, Q. Stenberg. Data cleaning for tables. 2019.",
       {"P. Harlowe", "Q. Stenberg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(persons_in(*engine_, c.text), c.names);
  }
}

TEST_F(ShippedNer, LeavesLookAlikesAlone) {
  const std::vector<std::string> texts = {
      "大家听到这个消息都很高兴。",
      "这个王国的历史可以追溯到一千年前。",
      "设备的维护周期为三个月。",
      "市林业局发布了今年的植树计划。",
      "请将通知张贴在公告栏上。",
      "本合同经双方签字盖章后生效。",
      "审判长、审判员和书记员均已到庭。",
      "请使用 Linux 系统运行该程序，详见 Python 文档。",
      "关于加强安全生产管理工作的通知",
      "高速公路服务区位于张家口市境内。",
      "周一至周五的营业时间为上午九点到下午五点。",
      "今年的试点省份包括河北、甘肃、青海和宁夏。",
      "本周气温较高，请注意防暑。",
      // Places of meetings.
      "华兴公司于2020-07-17在古国召开年度会议。",
      "协会于2021-12-10在旧金山召开万岁会议。",
      "研究会于2019-03-25在牡康召开进驻会议。",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(persons_in(*engine_, text), std::vector<std::string>{});
  }
}

// The shipped model takes several windows a run; the spans must be those
// of one window a run, sure and unsure alike, over a text of many windows
// whose last one is shorter.
TEST(ShippedNerRuns, SeveralWindowsARunReadAsOneWindowARun) {
  auto model = load_ner_model(std::string(OSTREL_MODELS_DIR) + "/ner", true);
  ASSERT_TRUE(model.ok()) << model.error().full();
  OnnxNerModel& ner = **model;
  EXPECT_EQ(ner.batch_windows, kNerWindowsARun);
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "审判长秦帅\n审判员梁聪健\n书记员何静。昨天下午，周文博和林晓芸一起去了图书馆。";
    text += "这份报告由 Alice 和 Bob 共同完成。物业管家：李沐宸\n业主：欧阳明\n";
  }
  const TextView view = build_text_view(text);
  for (std::optional<float> threshold : {std::optional<float>(), std::optional<float>(0.2f)}) {
    SCOPED_TRACE(threshold ? "with a threshold" : "without");
    ner.low_confidence = threshold;
    ner.batch_windows = kNerWindowsARun;
    auto several = ner.run_apart(view);
    ner.batch_windows = 1;
    auto one = ner.run_apart(view);
    ASSERT_TRUE(several.ok()) << several.error().full();
    ASSERT_TRUE(one.ok()) << one.error().full();
    EXPECT_GT(several->found.size(), 300u);
    EXPECT_EQ(several->found, one->found);
    EXPECT_EQ(several->unsure, one->unsure);
    if (threshold) {
      EXPECT_FALSE(one->unsure.empty());
    }
  }
}

}  // namespace
}  // namespace ostrel

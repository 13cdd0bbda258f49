#include "detect/link_spans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/engine.h"

namespace ostrel {
namespace {

// The whole pass reaches the link texts the body does not repeat: here
// through the user's dictionary, as the NER model would with a name.
TEST(EngineLinkSpans, NamesOutsideTheBodyAreFound) {
  Engine engine = new_engine();
  EngineConfig config;
  config.dictionary_text = "王建国,人名\n星河计划,项目";
  apply_engine_config(engine, config);

  const std::string alt = "王建国的照片";
  const std::string cell = "王建国";  // a chart's copy of a body cell
  const std::string with_phone = "王建国 13812345678";
  const std::string link = "mailto:wang@example.com";
  const std::string project = "星河计划进度";
  const std::vector<std::string> texts = {alt, cell, with_phone, link, project, "页眉\n页脚王建国"};
  LinkSpans found = detect_link_spans(texts);
  ASSERT_EQ(found.count(with_phone), 1u);
  ASSERT_EQ(found.count(link), 1u);

  const std::string body = "序号\t" + cell + "\n合同";
  ASSERT_TRUE(add_engine_link_spans(engine, body, texts, found).ok());
  ASSERT_EQ(found.count(alt), 1u);
  EXPECT_EQ(found.at(alt), (std::vector<Span>{{0, 3, Kind::Person, Source::User}}));
  EXPECT_EQ(found.count(cell), 0u);
  // Beside what the rules found, in start order.
  ASSERT_EQ(found.at(with_phone).size(), 2u);
  EXPECT_EQ(found.at(with_phone)[0], (Span{0, 3, Kind::Person, Source::User}));
  EXPECT_EQ(found.at(with_phone)[1].kind, Kind::Phone);
  EXPECT_EQ(found.at(link).size(), 1u);
  ASSERT_EQ(found.count(project), 1u);
  EXPECT_EQ(found.at(project).at(0).end, 4u);
  // Positions count from the start of their own text, line breaks inside
  // it included.
  EXPECT_EQ(found.at("页眉\n页脚王建国"), (std::vector<Span>{{5, 8, Kind::Person, Source::User}}));
}

}  // namespace
}  // namespace ostrel

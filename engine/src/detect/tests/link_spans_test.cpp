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

// Texts past what one detection pass reads go in several: a name in the
// last of them is found at its own text's positions like one in the
// first, and a text holding a name many times gets each once, in order.
TEST(EngineLinkSpans, LargeCollectionsAreReadInPieces) {
  Engine engine = new_engine();
  EngineConfig config;
  config.dictionary_text = "王建国,人名";
  apply_engine_config(engine, config);

  const std::string filler(4000, 'x');
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back(std::to_string(i) + "王建国" + filler + "王建国");
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "王建国、";
  texts.push_back(many);
  LinkSpans found;
  ASSERT_TRUE(add_engine_link_spans(engine, "", texts, found).ok());
  for (int i : {0, 150, 299}) {
    const std::string& text = texts[static_cast<std::size_t>(i)];
    const std::size_t at = std::to_string(i).size();
    const std::size_t second = at + 3 + filler.size();
    EXPECT_EQ(found.at(text), (std::vector<Span>{{at, at + 3, Kind::Person, Source::User},
                                                 {second, second + 3, Kind::Person, Source::User}}))
        << i;
  }
  const std::vector<Span>& names = found.at(many);
  ASSERT_EQ(names.size(), 2000u);
  for (std::size_t k = 0; k < names.size(); ++k) ASSERT_EQ(names[k].start, 4 * k);
}

}  // namespace
}  // namespace ostrel

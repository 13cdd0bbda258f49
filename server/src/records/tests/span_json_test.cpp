// The browser's form of found spans: each span's characters cut from the
// text whatever order the spans come in, cut at the end of the text, and a
// text with invalid bytes read as detection reads it.
#include "records/span_json.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(SpanJson, BrowserFormCutsTheSpansCharacters) {
  struct Case {
    std::string text;
    std::vector<Span> spans;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a张三b",
       {{1, 3, Kind::Person, Source::Ner}},
       R"([{"end":3,"kind":"Person","label":"人名","source":"Ner","start":1,"text":"张三"}])"},
      // A later span first: the walk starts over for the earlier one.
      {"张三😀李四",
       {{3, 5, Kind::Person, Source::User}, {0, 2, Kind::Person, Source::Rule}},
       R"([{"end":5,"kind":"Person","label":"人名","source":"User","start":3,"text":"李四"},)"
       R"({"end":2,"kind":"Person","label":"人名","source":"Rule","start":0,"text":"张三"}])"},
      // Past the end: cut at the end, the positions kept as they were.
      {"张三",
       {{1, 9, Kind::Person, Source::Rule}},
       R"([{"end":9,"kind":"Person","label":"人名","source":"Rule","start":1,"text":"三"}])"},
      // An invalid byte is one character, as the text view repairs it.
      {"\xff张三",
       {{1, 3, Kind::Person, Source::Rule}},
       R"([{"end":3,"kind":"Person","label":"人名","source":"Rule","start":1,"text":"张三"}])"},
      {"", {}, "[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spans_to_value(c.spans, c.text).dump(), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace ostrel

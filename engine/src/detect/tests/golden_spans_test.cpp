// Detection against recorded results: every text of golden_spans.jsonl (the
// worked examples of the tests, the benchmark texts, random mixes of the
// rule vocabulary) must give exactly the spans recorded for it. The file is
// written by tools/detect_golden; a change that means to alter results
// records the file again and says why.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"

namespace ostrel {
namespace {

std::vector<std::string> describe(const std::vector<Span>& spans) {
  std::vector<std::string> out;
  for (const Span& s : spans)
    out.push_back(std::string(kind_name(s.kind)) + " " + std::to_string(s.start) + " " +
                  std::to_string(s.end));
  return out;
}

TEST(GoldenSpans, DetectionGivesTheRecordedSpans) {
  std::ifstream in(std::string(OSTREL_TEST_DATA) + "/golden_spans.jsonl");
  ASSERT_TRUE(in) << "golden_spans.jsonl is missing";
  Engine engine = new_engine();
  engine.disabled_kinds.clear();
  std::size_t records = 0;
  std::size_t differing = 0;
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json r = nlohmann::json::parse(line);
    const std::string text = r.at("text").get<std::string>();
    const bool layout = r.at("layout").get<bool>();
    const auto expected = r.at("spans").get<std::vector<std::string>>();
    ++records;
    Result<std::vector<Span>> found = detect(engine, text, layout);
    ASSERT_TRUE(found.ok()) << text;
    const std::vector<std::string> got = describe(found.value());
    if (got == expected) continue;
    // A few texts in full are enough to see what changed.
    if (++differing <= 10) {
      EXPECT_EQ(got, expected) << "layout " << layout << ", text: "
                               << (text.size() > 400 ? text.substr(0, 400) + "…" : text);
    }
  }
  EXPECT_EQ(differing, 0u) << "of " << records << " texts";
  EXPECT_GT(records, 8000u);
}

}  // namespace
}  // namespace ostrel

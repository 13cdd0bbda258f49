// The operators a content stream draws with, read as PDFium tokenizes them,
// whether the bytes come at once or one by one.
#include "pdf/content_draws.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ostrel {
namespace {

ContentDraws read_draws(const std::string& content, bool byte_by_byte) {
  ContentDrawsSink sink(std::size_t{1} << 20);
  const auto* data = reinterpret_cast<const unsigned char*>(content.data());
  if (byte_by_byte) {
    for (std::size_t i = 0; i < content.size(); ++i) sink.write(data + i, 1);
  } else {
    sink.write(data, content.size());
  }
  sink.finish();
  return sink.draws();
}

using Counts = std::map<std::string, std::size_t>;

TEST(ContentDraws, FormsPatternsAndPaintsAreCountedAsPdfiumReadsThem) {
  const struct {
    const char* what;
    std::string content;
    Counts forms;
    std::size_t unnamed;
    Counts patterns;
    std::size_t paints;
  } cases[] = {
      {"named draws", "q /Fm0 Do Q /Fm0 Do\n/Im1 Do", {{"Fm0", 2}, {"Im1", 1}}, 0, {}, 0},
      {"no separator before the name", "/Fm0 Do/Fm1 Do", {{"Fm0", 1}, {"Fm1", 1}}, 0, {}, 0},
      {"inside a string", "BT (/Fm0 Do) Tj ET", {}, 0, {}, 1},
      {"nested and escaped parentheses", "(a (b) \\) /Fm0 Do) Tj /Fm1 Do", {{"Fm1", 1}}, 0, {}, 1},
      {"in a comment", "% /Fm0 Do\n/Fm1 Do", {{"Fm1", 1}}, 0, {}, 0},
      {"escaped name", "/F#6d0 Do", {{"Fm0", 1}}, 0, {}, 0},
      {"hex string operand", "<2F466D30> Do", {}, 1, {}, 0},
      {"literal string operand", "(Fm0) Do", {}, 1, {}, 0},
      {"words are no operators", "/Document Tf /Fm0 Dot Doo", {}, 0, {}, 0},
      {"dictionary operand", "/Span << /A (x) >> BDC /Fm0 Do EMC", {{"Fm0", 1}}, 0, {}, 0},
      {"after an inline image",
       "BI /W 1 /H 1 /BPC 8 /CS /G ID \xFF EI /Fm0 Do",
       {{"Fm0", 1}},
       0,
       {},
       0},
      {"inside an inline image's data", "BI /W 9 /H 1 ID a Do b EI Q", {}, 1, {}, 0},
      {"a string after an inline image", "BI /W 1 /H 1 ID x EI (Do) Tj", {}, 1, {}, 1},
      {"patterns and paints",
       "/Pattern cs /P0 scn 0 0 9 9 re f /P1 SCN S 1 0 0 rg f",
       {},
       0,
       {{"P0", 1}, {"P1", 1}},
       3},
  };
  for (const auto& c : cases) {
    for (bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (byte_by_byte ? ", byte by byte" : ""));
      const ContentDraws draws = read_draws(c.content, byte_by_byte);
      EXPECT_EQ(draws.forms, c.forms);
      EXPECT_EQ(draws.unnamed_forms, c.unnamed);
      EXPECT_EQ(draws.patterns, c.patterns);
      EXPECT_EQ(draws.paints, c.paints);
      EXPECT_EQ(draws.bytes, c.content.size());
    }
  }
}

TEST(ContentDraws, TheSinkStopsPastItsLimit) {
  ContentDrawsSink sink(10);
  const std::string content = "/Fm0 Do /Fm0 Do /Fm0 Do";
  EXPECT_THROW(sink.write(reinterpret_cast<const unsigned char*>(content.data()), content.size()),
               ContentDrawsStop);
  EXPECT_TRUE(sink.over_limit());
}

}  // namespace
}  // namespace ostrel

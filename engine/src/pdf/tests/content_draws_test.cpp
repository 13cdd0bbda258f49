// The operators a content stream draws with, read as PDFium tokenizes them,
// whether the bytes come at once or one by one.
#include "pdf/content_draws.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ostrel {
namespace {

// Feeds the content to the sink either in one write or one byte per write. Every case runs both
// ways and expects the same counts, so a token split across writes must still be read as one
// token.
ContentDraws read_draws(const std::string& content, bool byte_by_byte) {
  // The limit is 1 << 20 = 1,048,576 bytes, far above any content here, so no case reaches the
  // stop.
  ContentDrawsSink sink(std::size_t{1} << 20);
  const auto* data = reinterpret_cast<const unsigned char*>(content.data());
  if (byte_by_byte) {
    for (std::size_t i = 0; i < content.size(); ++i) sink.write(data + i, 1);
  } else {
    sink.write(data, content.size());
  }
  // The end of input is signalled before draws() is read. Several contents end right after their
  // last operator, with no separator following it.
  sink.finish();
  return sink.draws();
}

using Counts = std::map<std::string, std::size_t>;

// Each row gives expected form draws by name, Do operators with a string operand (unnamed),
// pattern names and paint operators. In "patterns and paints", f, S and f make 3 paints, while re
// does not paint.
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
      // The byte count must equal the content's length in both feeding modes.
      EXPECT_EQ(draws.bytes, c.content.size());
    }
  }
}

// A 10-byte limit against 23 bytes of content: the single write throws ContentDrawsStop, and the
// sink reports over_limit() afterwards.
TEST(ContentDraws, TheSinkStopsPastItsLimit) {
  ContentDrawsSink sink(10);
  const std::string content = "/Fm0 Do /Fm0 Do /Fm0 Do";
  EXPECT_THROW(sink.write(reinterpret_cast<const unsigned char*>(content.data()), content.size()),
               ContentDrawsStop);
  EXPECT_TRUE(sink.over_limit());
}

// Each row gives the codes shown per font name and those whose font is unknown. In "hex string",
// <616263> is 3 codes and <6 1> is 1, making 4. A font selected after the show still appears with
// 0, and text shown before any Tf counts under the empty name.
TEST(ContentDraws, CodesShownAreCountedByTheFontChosenForThem) {
  // Seventy saves, then 3 restores, leave 67 levels open. The test expects the 3 codes shown there
  // to count in shown_in_any_font, not under F1 or F2.
  std::string saves;
  for (int i = 0; i < 70; ++i) saves += "q ";
  std::string restores;
  for (int i = 0; i < 3; ++i) restores += "Q ";
  const struct {
    const char* what;
    std::string content;
    Counts shown;
    std::size_t in_any_font;
  } cases[] = {
      {"literal string", "BT /F1 12 Tf (abc) Tj ET", {{"F1", 3}}, 0},
      {"hex string", "BT /F1 12 Tf <616263> Tj <6 1> Tj ET", {{"F1", 4}}, 0},
      {"array of strings", "/F1 9 Tf [(ab) -20 (c) 5 <64>] TJ", {{"F1", 4}}, 0},
      {"quote operators", "/F1 9 Tf (ab) ' 1 2 (c) \"", {{"F1", 3}}, 0},
      {"before any font", "(abcd) Tj /F2 1 Tf", {{"", 4}, {"F2", 0}}, 0},
      {"fonts in turn", "/F1 1 Tf (a) Tj /F2 1 Tf (bc) Tj", {{"F1", 1}, {"F2", 2}}, 0},
      {"restored by Q", "/F1 1 Tf q /F2 1 Tf (a) Tj Q (bc) Tj", {{"F1", 2}, {"F2", 1}}, 0},
      {"strings no operator shows", "/F1 1 Tf (abc) Tz (d) Tj", {{"F1", 1}}, 0},
      {"saves past those followed",
       "/F1 1 Tf " + saves + "/F2 1 Tf " + restores + "(abc) Tj",
       {{"F1", 0}, {"F2", 0}},
       3},
  };
  for (const auto& c : cases) {
    for (bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (byte_by_byte ? ", byte by byte" : ""));
      const ContentDraws draws = read_draws(c.content, byte_by_byte);
      EXPECT_EQ(draws.shown, c.shown);
      EXPECT_EQ(draws.shown_in_any_font, c.in_any_font);
    }
  }
}

}  // namespace
}  // namespace ostrel

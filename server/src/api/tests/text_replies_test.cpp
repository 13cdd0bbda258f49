#include "api/text_replies.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "records/span_json.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using json = nlohmann::json;

std::string dump(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Random texts of characters that need escaping, several UTF-8 widths and
// plain ones; random spans over them, sorted by start like detection's.
struct Sample {
  std::string text;
  std::vector<Span> spans;
};

Sample random_sample(std::mt19937& rng) {
  const std::u32string alphabet = U"ab\"\\\n\t\x01\x1f\x7f/张三\u00e9\U0001F600 ";
  std::u32string chars;
  const std::size_t length = rng() % 60;
  for (std::size_t i = 0; i < length; ++i) chars.push_back(alphabet[rng() % alphabet.size()]);
  Sample s{utf8_from_chars(chars), {}};
  for (std::size_t k = rng() % 6; k > 0; --k) {
    std::size_t a = chars.empty() ? 0 : rng() % (chars.size() + 1);
    std::size_t b = chars.empty() ? 0 : rng() % (chars.size() + 1);
    if (a > b) std::swap(a, b);
    s.spans.push_back({a, b, static_cast<Kind>(rng() % kKindCount), Source::Rule});
  }
  std::sort(s.spans.begin(), s.spans.end(),
            [](const Span& x, const Span& y) { return x.start < y.start; });
  return s;
}

// The replies as a tree of JSON values gives them, written out.
TEST(TextReplies, WrittenLikeTheirJsonTrees) {
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    const Sample s = random_sample(rng);
    const std::u32string chars = chars_from_utf8(s.text);

    json spans = json::array();
    for (const Span& span : s.spans) {
      json j = json::object();
      j["end"] = span.end;
      j["kind"] = std::string(kind_name(span.kind));
      j["label"] = std::string(kind_label(span.kind));
      j["start"] = span.start;
      j["text"] = utf8_from_chars(chars.substr(span.start, span.end - span.start));
      spans.push_back(j);
    }
    const std::string detect = detect_reply_json(s.spans, s.text);
    ASSERT_EQ(detect, dump(json({{"spans", spans}}))) << "round " << round;
    // The browser's form is the same but for its "source".
    json browser = spans_to_value(s.spans, s.text);
    for (json& span : browser) span.erase("source");
    ASSERT_EQ(browser, spans) << "round " << round;
    // Sized before it is written: one allocation of exactly the reply.
    EXPECT_EQ(detect.capacity(), std::max<std::size_t>(detect.size(), 15));

    Mapping mapping;
    for (const Span& span : s.spans) {
      mapping.entries["[" + std::string(kind_label(span.kind)) + "]"] =
          utf8_from_chars(chars.substr(span.start, span.end - span.start));
    }
    const bool restorable = round % 2 == 0;
    json entries = json::object();
    for (const auto& [k, v] : mapping.entries) entries[k] = v;
    const std::string mask = mask_reply_json(s.spans.size(), mapping, s.text, restorable);
    ASSERT_EQ(mask, dump(json({{"count", s.spans.size()},
                               {"mapping", {{"entries", entries}}},
                               {"masked", s.text},
                               {"restorable", restorable}})))
        << "round " << round;
    EXPECT_EQ(mask.capacity(), std::max<std::size_t>(mask.size(), 15));

    ASSERT_EQ(restore_reply_json(s.text), dump(json({{"text", s.text}})));
  }
}

// Spans past the end of the text are cut at the end, as before.
TEST(TextReplies, SpanTextsStopAtTheEnd) {
  const std::string text = "张三😀";
  const std::vector<Span> spans = {{1, 9, Kind::Person, Source::Rule},
                                   {0, 1, Kind::Person, Source::Rule}};
  const json reply = json::parse(detect_reply_json(spans, text));
  EXPECT_EQ(reply["spans"][0]["text"], "三😀");
  EXPECT_EQ(reply["spans"][0]["end"], 9);
  // An earlier start after a later one walks the text again.
  EXPECT_EQ(reply["spans"][1]["text"], "张");
}

}  // namespace
}  // namespace ostrel

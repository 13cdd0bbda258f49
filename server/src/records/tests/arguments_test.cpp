// Command arguments (spans, boxes, ranges, numbers), reply values and the
// queued error record.
#include "records/arguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "records/json_reader.h"
#include "records/queued_error.h"
#include "records/replies.h"

namespace ostrel {
namespace {

using json = nlohmann::json;

// Three spellings must read as the same span. The positional array takes start, end, kind and
// source in that order. The object form accepts keys in any order, and the kind may be a
// single-key map holding null. An extra "label" key is ignored rather than refused.
TEST(Spans, ObjectAndPositionalForms) {
  const Span expected{3, 5, Kind::Person, Source::Rule};
  const char* same[] = {
      R"([3, 5, "Person", "Rule"])",
      R"({"end": 5, "kind": "Person", "source": "Rule", "start": 3})",
      R"({"start": 3, "end": 5, "kind": {"Person": null}, "source": "Rule", "label": "人名"})",
  };
  for (const char* text : same)
    EXPECT_EQ(read_span_list_from_value(json::array({json::parse(text)})).value(),
              std::vector<Span>{expected});
  // An empty list is a valid reading and gives no spans, not an error.
  EXPECT_TRUE(read_span_list_from_value(json::array()).value().empty());
  // Built in code, small numbers are signed JSON integers: still accepted.
  EXPECT_EQ(
      read_span_list_from_value(
          json::array({json{{"start", 3}, {"end", 5}, {"kind", "Person"}, {"source", "Rule"}}}))
          .value(),
      std::vector<Span>{expected});

  struct Case {
    std::string input;
    std::string error;
  };
  // Each input is wrapped as the only element of a list. The positional form needs exactly four
  // elements, and a fifth is refused with its own wording. When start and end are both absent,
  // start is the field named. Numbers written with a fraction or an exponent are refused even when
  // integral: 1e2 is reported as floating point `100.0`. Variant names are case-sensitive.
  const Case cases[] = {
      {R"([3, 5, "Person"])", "invalid length 3, expected struct Span with 4 elements"},
      {R"([3, 5, "Person", "Rule", 0])", "invalid length 5, expected fewer elements in array"},
      {R"({"kind": "Person", "source": "Rule"})", "missing field `start`"},
      {R"({"start": 0, "kind": "Person", "source": "Rule"})", "missing field `end`"},
      {R"({"start": -1, "end": 0, "kind": "Person", "source": "Rule"})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"start": 3.0, "end": 0, "kind": "Person", "source": "Rule"})",
       "invalid type: floating point `3.0`, expected usize"},
      {R"({"start": 1e2, "end": 0, "kind": "Person", "source": "Rule"})",
       "invalid type: floating point `100.0`, expected usize"},
      {R"([0, 1, "Person", "rule"])",
       "unknown variant `rule`, expected one of `Rule`, `Dict`, `Ner`, `User`, `Unsure`"},
      {R"("x")", "invalid type: string \"x\", expected struct Span"},
  };
  for (const auto& c : cases) {
    auto r = read_span_list_from_value(json::array({json::parse(c.input)}));
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().plain(), c.error) << c.input;
  }
  // The first element is well formed, so the list fails on its second, a one-element positional
  // span.
  EXPECT_EQ(read_span_list_from_value(json::parse(R"([[0,1,"Org","Ner"],[1]])")).error().plain(),
            "invalid length 1, expected struct Span with 4 elements");
  // The list itself must be a sequence; an object is described as a map.
  EXPECT_EQ(read_span_list_from_value(json::object()).error().plain(),
            "invalid type: map, expected a sequence");
}

TEST(Arguments, BoxesAndRanges) {
  auto mb = read_manual_box_list_from_value(json::parse("[[0, [0.1, 0.2, 0.3, 0.4]]]"));
  ASSERT_TRUE(mb.ok());
  ASSERT_EQ(mb.value().size(), 1u);
  EXPECT_EQ(mb.value()[0].page, 0u);
  EXPECT_EQ(mb.value()[0].box, (Box{0.1f, 0.2f, 0.3f, 0.4f}));
  // Doubles beyond float range are not refused. 1e39 and -1e39 narrow to positive and negative
  // infinity, and 3.4028235e38 lands exactly on the largest float.
  auto big = read_manual_box_list_from_value(json::parse("[[0, [1e39, -1e39, 3.4028235e38, 1]]]"));
  ASSERT_TRUE(big.ok());
  ASSERT_EQ(big.value().size(), 1u);
  EXPECT_EQ(big.value()[0].box[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(big.value()[0].box[1], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(big.value()[0].box[2], std::numeric_limits<float>::max());
  // Ranges are kept as written: {5, 2}, whose start lies after its end, is neither refused nor
  // reordered.
  EXPECT_EQ(read_range_list_from_value(json::parse("[[5, 2], [0, 0]]")).value(),
            (std::vector<CharRange>{{5, 2}, {0, 0}}));

  struct Case {
    std::string input;
    std::string error;
  };
  // A manual box is a two-element tuple of a page index and an array of exactly four floats. Each
  // case shows which part of that shape, or which element type, the reader names when refusing it.
  const Case boxes[] = {
      {"[0, [0.1, 0.2, 0.3]]", "invalid length 3, expected an array of length 4"},
      {R"([0, {"x0": 0.1}])", "invalid type: map, expected an array of length 4"},
      {R"([0, [0.1, "a", 0.3, 0.4]])", "invalid type: string \"a\", expected f32"},
      {"[0, [1, 2, 3, 4, 5]]", "invalid length 5, expected fewer elements in array"},
      {"[0]", "invalid length 1, expected a tuple of size 2"},
      {"[-1, [1, 2, 3, 4]]", "invalid value: integer `-1`, expected usize"},
      {"[0, [1, 2, 3, 4], 0]", "invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : boxes) {
    EXPECT_EQ(read_manual_box_list_from_value(json::array({json::parse(c.input)})).error().plain(),
              c.error)
        << c.input;
  }
  // Each list element must itself be a tuple, so an object is refused as a map.
  EXPECT_EQ(read_manual_box_list_from_value(json::parse("[{}]")).error().plain(),
            "invalid type: map, expected a tuple of size 2");
  EXPECT_EQ(read_range_list_from_value(json::parse("[[1]]")).error().plain(),
            "invalid length 1, expected a tuple of size 2");
  // A bare integer where a range pair is expected is refused with its value named.
  EXPECT_EQ(read_range_list_from_value(json::parse("[5]")).error().plain(),
            "invalid type: integer `5`, expected a tuple of size 2");
}

TEST(Arguments, NumberReaders) {
  struct Case {
    std::string input;
    std::string usize;
    std::string u32;
    std::string i64;
  };
  // Each input goes through all three readers. 4294967296 is 2^32, one past the u32 range.
  // 9223372036854775808 is 2^63, one past the i64 range but still accepted as usize. -1 is
  // accepted only by the signed reader, and 2.5 and null by none.
  const Case cases[] = {
      {"0", "ok", "ok", "ok"},
      {"4294967295", "ok", "ok", "ok"},
      {"4294967296", "ok", "invalid value: integer `4294967296`, expected u32", "ok"},
      {"-1", "invalid value: integer `-1`, expected usize",
       "invalid value: integer `-1`, expected u32", "ok"},
      {"9223372036854775808", "ok", "invalid value: integer `9223372036854775808`, expected u32",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"2.5", "invalid type: floating point `2.5`, expected usize",
       "invalid type: floating point `2.5`, expected u32",
       "invalid type: floating point `2.5`, expected i64"},
      {"null", "invalid type: null, expected usize", "invalid type: null, expected u32",
       "invalid type: null, expected i64"},
  };
  // Reduces any result to "ok" or its plain message, so one table holds the expectations of all
  // three readers.
  auto text = [](const auto& r) { return r.ok() ? std::string("ok") : r.error().plain(); };
  for (const auto& c : cases) {
    json v = json::parse(c.input);
    EXPECT_EQ(text(read_usize_from_value(v)), c.usize) << c.input;
    EXPECT_EQ(text(read_u32_from_value(v)), c.u32) << c.input;
    EXPECT_EQ(text(read_i64_from_value(v)), c.i64) << c.input;
  }
  // The f32 reader does not convert a string holding a number.
  EXPECT_EQ(read_f32_from_value(json("1")).error().plain(),
            "invalid type: string \"1\", expected f32");
  EXPECT_EQ(read_string_list_from_value(json::parse(R"(["a","b"])")).value(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_string_list_from_value(json::parse(R"(["a",null])")).error().plain(),
            "invalid type: null, expected a string");
  EXPECT_EQ(read_string_list_from_value(json("a")).error().plain(),
            "invalid type: string \"a\", expected a sequence");
}

TEST(Arguments, ConversionsWithoutUndefinedBehaviour) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN and negative inputs saturate to 0, fractions truncate toward zero (3.99 gives 3), and
  // anything above range, infinity included, gives UINT64_MAX.
  EXPECT_EQ(saturating_u64(nan), 0u);
  EXPECT_EQ(saturating_u64(-5.5), 0u);
  EXPECT_EQ(saturating_u64(3.99), 3u);
  EXPECT_EQ(saturating_u64(1e300), UINT64_MAX);
  EXPECT_EQ(saturating_u64(inf), UINT64_MAX);
  // The optional second argument lowers the ceiling: 70000 capped at 65535 gives 65535.
  EXPECT_EQ(saturating_u64(70000.0, 65535), 65535u);
  // 2^64 - 2048 is the largest double below 2^64, and it converts exactly instead of saturating.
  EXPECT_EQ(saturating_u64(18446744073709549568.0), 18446744073709549568u);
  EXPECT_TRUE(std::isnan(narrow_to_f32(nan)));
  EXPECT_EQ(narrow_to_f32(1e300), std::numeric_limits<float>::infinity());
  // This value lies just below the midpoint between the largest float and 2^128, so
  // round-to-nearest gives the largest float.
  EXPECT_EQ(narrow_to_f32(0x1.fffffefffp127), std::numeric_limits<float>::max());
  // Exactly at the midpoint, ties go to the even neighbour, 2^128, which overflows to infinity.
  EXPECT_EQ(narrow_to_f32(0x1.ffffffp127), std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_to_f32(0.1), 0.1f);
}

TEST(Replies, Forms) {
  Segment plain{"你好", std::nullopt, kNoKind};
  Segment masked{"张三", "[人名1]", static_cast<uint8_t>(Kind::Person)};
  // Both segment forms write all three keys in byte order. A plain segment has null kind and null
  // placeholder, and the kind byte kNoKind reads as absent.
  EXPECT_EQ(write_segment_to_value(plain).dump(),
            R"({"kind":null,"placeholder":null,"text":"你好"})");
  EXPECT_EQ(write_segment_to_value(masked).dump(),
            R"({"kind":"Person","placeholder":"[人名1]","text":"张三"})");
  // Infinity has no JSON form and is written as null. Whole floats keep a trailing ".0".
  EXPECT_EQ(write_box_to_value({0.25f, 0.5f, std::numeric_limits<float>::infinity(), 1.0f}).dump(),
            "[0.25,0.5,null,1.0]");
  // The float 0.1f is written at its full double value, 0.10000000149011612, not as 0.1.
  EXPECT_EQ(write_float_pair_to_value(595.0f, 0.1f).dump(), "[595.0,0.10000000149011612]");
  EXPECT_EQ(write_labelled_box_to_value("印章", {0, 0, 1, 1}).dump(),
            R"(["印章",[0.0,0.0,1.0,1.0]])");
  EXPECT_EQ(write_page_box_to_value(2, {0, 0, 1, 1}).dump(), "[2,[0.0,0.0,1.0,1.0]]");
  EXPECT_EQ(write_string_pair_to_value("[人名1]", "张三").dump(), R"(["[人名1]","张三"])");
  EXPECT_EQ(write_name_count_pair_to_value("人名", 3).dump(), R"(["人名",3])");
  EXPECT_EQ(write_number_string_pair_to_value(1, "错").dump(), R"([1,"错"])");
  EXPECT_EQ(write_str_to_value("x"), json("x"));
}

// The queue file is where records are read back: one record under the key "f".
Result<QueuedError> queued_alone(const std::string& record) {
  auto queue = read_queue_file("{\"f\":" + record + "}");
  // A failed queue read passes its error through unchanged; at("f") picks the one record.
  if (!queue.ok()) return std::move(queue).error();
  return queue.value().at("f");
}

TEST(QueuedErrors, TextAndValueForms) {
  // The message contains a quote and a newline, and the count is negative, so escaping and sign
  // both go through the round trip.
  const QueuedError rec{"crash:0123456789abcdef", "crash", "boom \"x\"\n", -3};
  std::string text;
  write_queued_error(rec, text);
  // The text writer keeps the struct's field order (fingerprint, kind, message, count). The value
  // writer below sorts the keys in byte order instead.
  EXPECT_EQ(text,
            R"({"fingerprint":"crash:0123456789abcdef","kind":"crash","message":"boom \"x\"\n",)"
            R"("count":-3})");
  EXPECT_EQ(queued_alone(text).value(), rec);
  EXPECT_EQ(
      write_queued_error_to_value(rec).dump(),
      R"({"count":-3,"fingerprint":"crash:0123456789abcdef","kind":"crash","message":"boom \"x\"\n"})");
  // The positional form of a record is read, and an unknown key such as "x" is skipped.
  EXPECT_EQ(queued_alone(R"(["f","k","m",2])").value(), (QueuedError{"f", "k", "m", 2}));
  EXPECT_EQ(queued_alone(R"({"fingerprint":"f","kind":"k","message":"m","count":2,"x":[]})")
                .value()
                .count,
            2);

  struct Case {
    std::string input;
    std::string error;
  };
  // Positions count the five bytes of {"f": before the record.
  const Case cases[] = {
      {R"({"fingerprint":"f","kind":"k","message":"m"})",
       "missing field `count` at line 1 column 49"},
      {R"({"fingerprint":"f","kind":"k","message":"m","count":2.0})",
       "invalid type: floating point `2.0`, expected i64 at line 1 column 60"},
      {R"({"fingerprint":"f","kind":"k","message":"m","count":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 76"},
      {R"(["f","k","m"])",
       "invalid length 3, expected struct QueuedError with 4 elements at line 1 column 18"},
      {R"(["f","k","m",1,2])", "trailing characters at line 1 column 21"},
      {"1", "invalid type: integer `1`, expected struct QueuedError at line 1 column 6"},
  };
  // Worked example for the first case: the record is 44 bytes, so after the 5-byte prefix the
  // error lands at column 49, the record's closing brace, where count was still missing.
  for (const auto& c : cases) {
    auto r = queued_alone(c.input);
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().plain(), c.error) << c.input;
  }

  // One bad record spoils the whole file.
  std::map<std::string, QueuedError> queue{{rec.fingerprint, rec}, {"b", {"b", "k", "m", 0}}};
  // A written queue file reads back equal to the map it came from.
  std::string file = write_queue_file(queue);
  EXPECT_EQ(read_queue_file(file).value(), queue);
  // A fractional count in any one record fails the whole file rather than dropping that record.
  EXPECT_FALSE(
      read_queue_file(R"({"a":{"fingerprint":"a","kind":"k","message":"m","count":2.0}})").ok());
}

}  // namespace
}  // namespace ostrel

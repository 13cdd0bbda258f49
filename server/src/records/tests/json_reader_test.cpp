// The shared reading conventions: syntax messages with their positions, the
// nesting limit, descriptions of unexpected values, enum forms, duplicates.
#include "records/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/arguments.h"
#include "records/enums_json.h"
#include "records/json_cursor.h"
#include "records/mapping_json.h"
#include "records/settings.h"

namespace ostrel {
namespace {

using json = nlohmann::json;

// Reports "ok" or the formatted error, which carries the path prefix and the line and column.
std::string body_error(std::string_view body) {
  auto r = read_value_from_body(body);
  if (r.ok()) return "ok";
  return fmt_body_error(r.error());
}

struct SyntaxCase {
  std::string input;
  std::string expected;
};

// Columns count bytes, and an error at end of input points at the last byte read: "[1, 2" fails at
// column 5 and the empty body at column 0. An error inside an array element is prefixed with its
// path, as in "[0]: ". The last two cases show the line counter: in the second line `  "a" 1}` the
// 1 is column 7.
TEST(JsonSyntax, EveryMessageWithItsPosition) {
  const SyntaxCase cases[] = {
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul!", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"[}", "[0]: expected value at line 1 column 2"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"{\n  \"a\" 1}", "expected `:` at line 2 column 7"},
      {"[\n1,\n\n]", "trailing comma at line 4 column 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(body_error(c.input), c.expected) << c.input;
  }
}

TEST(JsonSyntax, WellFormedValuesAndNumberForms) {
  // The body mixes number forms, escapes, a repeated key, and trailing white space including
  // \r\n\t. All of it must be accepted.
  auto r = read_value_from_body(
      " {\"b\": [1, -2, 2.5, 1e2, 18446744073709551616, -0], \"a\": \"\\u4e2d\\ud83d\\ude00\\/\","
      " \"a\": null}\r\n\t");
  ASSERT_TRUE(r.ok()) << fmt_body_error(r.error());
  const json& v = r.value();
  // Keys in byte order, the later of two equal keys wins.
  EXPECT_EQ(v.dump(), "{\"a\":null,\"b\":[1,-2,2.5,100.0,1.8446744073709552e+19,-0.0]}");
  // Non-negative integers are stored as unsigned and negative ones as signed. Any exponent form is
  // stored as a float.
  EXPECT_TRUE(v["b"][0].is_number_unsigned());
  EXPECT_TRUE(v["b"][1].is_number_integer());
  EXPECT_TRUE(v["b"][3].is_number_float());
  // A string with a surrogate pair.
  auto s = read_value_from_body("\"\\u4e2d\\ud83d\\ude00\"");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().get<std::string>(), "中😀");
  // Underflow reads as zero rather than failing.
  auto tiny = read_value_from_body("1e-400");
  ASSERT_TRUE(tiny.ok());
  EXPECT_EQ(tiny.value().get<double>(), 0.0);
}

TEST(JsonSyntax, NestingStopsAt127Levels) {
  // 127 nested arrays are accepted. The 128th '[' at column 128 fails, and the path lists the 127
  // enclosing indices.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(body_error(ok), "ok");
  std::string deep = std::string(128, '[') + std::string(128, ']');
  std::string path;
  for (int i = 0; i < 127; ++i) path += "[0]";
  EXPECT_EQ(body_error(deep), path + ": recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  // The object brackets are never closed, yet the depth limit is reached before the end of input.
  // The reported error is therefore the recursion limit, not EOF.
  auto r = read_value_from_body(objects);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  EXPECT_TRUE(r.error().is_syntax());
  // A million opening brackets fail promptly instead of exhausting the stack.
  EXPECT_FALSE(read_value_from_body(std::string(1000000, '[')).ok());
}

TEST(JsonSyntax, ValuesKeptInMemoryAreBounded) {
  // Two bytes a value would otherwise cost far more in memory than in text.
  std::string many = "[";
  // The loop writes kMaxJsonValues + 1 zeros and one more follows. Counting the array itself, that
  // is two values over the limit. The error counts as syntax, not as data.
  for (std::size_t i = 0; i <= kMaxJsonValues; ++i) many += "0,";
  many += "0]";
  auto r = read_value_from_body(many);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_syntax());
  EXPECT_EQ(r.error().message, "JSON 里的值太多：一次最多 4194304 个");
  // Members a text request drops are only checked, never kept.
  auto req = read_text_req_from_body("{\"text\":\"a\",\"other\":" + many + "}");
  EXPECT_TRUE(req.ok());
}

TEST(JsonValues, UnexpectedValueDescriptions) {
  struct Case {
    json value;
    std::string description;
  };
  // Values are described as they are read. Integral floats keep ".0", 1e21 is printed in full
  // digits, and strings are shown quoted with their escapes.
  const Case cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {json(7u), "integer `7`"},
      {json(-3), "integer `-3`"},
      {json(1.5), "floating point `1.5`"},
      {json(3.0), "floating point `3.0`"},
      {json(1e21), "floating point `1000000000000000000000.0`"},
      {json("a\"b\\c\n\t"), "string \"a\\\"b\\\\c\\n\\t\""},
      {json("人名"), "string \"人名\""},
      {json::array(), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_invalid_type(c.value, "a widget").plain(),
              "invalid type: " + c.description + ", expected a widget")
        << c.value.dump();
  }
}

// Builds the backquoted, comma-separated list of every kind in kKindNames order, as
// unknown-variant messages print it.
std::string all_kind_names() {
  std::string out;
  for (std::size_t i = 0; i < kKindCount; ++i) {
    if (i) out += ", ";
    out += "`" + std::string(kKindNames[i]) + "`";
  }
  return out;
}

// A span's source and the settings' style are read through the records that
// hold them, by the same reader as a kind.
Result<Source> source_in_span(const json& source) {
  auto spans = read_span_list_from_value(
      json::array({json{{"start", 0}, {"end", 1}, {"kind", "Person"}, {"source", source}}}));
  // A refused span passes its error through, so the enum's own message reaches the caller.
  if (!spans.ok()) return std::move(spans).error();
  return spans.value().at(0).source;
}
Result<Style> style_in_settings(const json& style) {
  // Only style is given, and the expected successes show that the other settings fields may be
  // absent.
  auto settings = read_settings_from_value(json{{"style", style}});
  if (!settings.ok()) return std::move(settings).error();
  return settings.value().style;
}

TEST(EnumForms, ValueReader) {
  // Enums accept either the bare variant name or a single-key map whose value is null.
  EXPECT_EQ(read_kind_from_value(json("Person")).value(), Kind::Person);
  EXPECT_EQ(read_kind_from_value(json::parse(R"({"Person":null})")).value(), Kind::Person);
  EXPECT_EQ(read_kind_from_value(json("Custom")).value(), Kind::Custom);
  EXPECT_EQ(source_in_span(json("Unsure")).value(), Source::Unsure);
  EXPECT_EQ(style_in_settings(json("Partial")).value(), Style::Partial);

  struct Case {
    std::string input;
    std::string error;
  };
  // Names are case-sensitive. A non-string, non-map value is a type error, a map value other than
  // null is not a unit, and an empty or two-key map is refused as a whole.
  const Case kinds[] = {
      {R"("person")", "unknown variant `person`, expected one of " + all_kind_names()},
      {"3", "invalid type: integer `3`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {R"({"Person":1})", "invalid type: integer `1`, expected unit"},
      {R"({"Person":{}})", "invalid type: map, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"Person":null,"Phone":null})", "invalid value: map, expected map with a single key"},
      {R"({"Nope":null})", "unknown variant `Nope`, expected one of " + all_kind_names()},
  };
  for (const auto& c : kinds) {
    auto r = read_kind_from_value(json::parse(c.input));
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().plain(), c.error) << c.input;
  }
  EXPECT_EQ(source_in_span(json("rule")).error().plain(),
            "unknown variant `rule`, expected one of `Rule`, `Dict`, `Ner`, `User`, `Unsure`");
  EXPECT_EQ(style_in_settings(json::parse(R"({"Stars":1})")).error().plain(),
            "invalid type: integer `1`, expected unit");
  EXPECT_EQ(style_in_settings(json::parse(R"({"Stars":null,"Partial":null})")).error().plain(),
            "invalid value: map, expected map with a single key");
}

TEST(EnumForms, TextReader) {
  // The settings file reads its kinds and its style from the text itself.
  auto kinds = read_settings_from_json_text(
      R"({"disabled_kinds":[ "BankCard" , { "Person" : null }],"style": "Stars" })");
  ASSERT_TRUE(kinds.ok()) << kinds.error().plain();
  EXPECT_EQ(kinds.value().disabled_kinds, (std::vector<Kind>{Kind::BankCard, Kind::Person}));
  EXPECT_EQ(kinds.value().style, Style::Stars);
  struct Case {
    std::string text;
    std::string error;
  };
  // Here a style that is neither a string nor an object is "expected value" at the value's first
  // byte, column 11, not a type error. For the two-key map the error lands at column 24, the comma
  // after the first member. For {} it lands at column 12, the closing brace.
  const Case cases[] = {
      {R"({"style": 3})", "expected value at line 1 column 11"},
      {R"({"style": null})", "expected value at line 1 column 11"},
      {R"({"style": )", "EOF while parsing a value at line 1 column 10"},
      {R"({"style": {"Stars":1}})", "invalid type: integer `1`, expected unit at line 1 column 20"},
      {R"({"style": {"Stars":null,"Partial":null}})", "expected value at line 1 column 24"},
      {R"({"style": {}})", "expected value at line 1 column 12"},
      {R"({"style": {1:null}})", "key must be a string at line 1 column 12"},
      {R"({"style": {"Stars" null}})", "expected `:` at line 1 column 20"},
      {R"({"style": {"Stars":null)", "EOF while parsing an object at line 1 column 23"},
      {R"({"style": "stars"})",
       "unknown variant `stars`, expected one of `Placeholder`, `Partial`, `Stars` "
       "at line 1 column 17"},
      {R"({"style": "Stars" x})", "expected `,` or `}` at line 1 column 19"},
  };
  for (const auto& c : cases) {
    auto r = read_settings_from_json_text(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().plain(), c.error) << c.text;
  }
}

TEST(EnumForms, BufferedReaderTakesAnEmptyObjectAsUnit) {
  // Inside a text request's options the object form may hold {} instead of null.
  auto r = read_text_req_from_body(R"({"text":"x","style":{"Placeholder":{}}})");
  ASSERT_TRUE(r.ok()) << fmt_body_error(r.error());
  EXPECT_EQ(r.value().opts.style, Style::Placeholder);
  // Everywhere else it is refused.
  EXPECT_EQ(style_in_settings(json::parse(R"({"Placeholder":{}})")).error().plain(),
            "invalid type: map, expected unit");
  EXPECT_FALSE(read_settings_from_json_text(R"({"style":{"Placeholder":{}}})").ok());
}

TEST(EnumForms, Writers) {
  EXPECT_EQ(write_kind_to_value(Kind::QQ), json("QQ"));
  // The casts show the enums' numbering: Source 4 is Unsure and Style 1 is Partial.
  EXPECT_EQ(write_source_to_value(static_cast<Source>(4)), json("Unsure"));
  EXPECT_EQ(write_style_to_value(static_cast<Style>(1)), json("Partial"));
  // The pretty writer returns the name as a quoted JSON string.
  EXPECT_EQ(write_kind_pretty(Kind::LawyerLicense), "\"LawyerLicense\"");
  // Every kind round-trips through the value writer and reader.
  for (Kind k : all_kinds()) {
    EXPECT_EQ(read_kind_from_value(write_kind_to_value(k)).value(), k);
  }
}

TEST(Records, DuplicateKeysDependOnTheReader) {
  const std::string text = R"({"scheme":"legal","scheme":"gov"})";
  // Parsed text first: the later key wins without error.
  auto value = read_value_from_body(text);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(read_settings_from_value(value.value()).value().scheme, "gov");
  // Read as text: refused with its position.
  EXPECT_EQ(read_settings_from_json_text(text).error().plain(),
            "duplicate field `scheme` at line 1 column 26");
  // A key that is no field may repeat.
  EXPECT_TRUE(read_settings_from_json_text(R"({"x":1,"x":2})").ok());
}

TEST(Records, FirstErrorInReaderOrder) {
  // Two bad keys: the value reader meets "auto_report" first (byte order),
  // the text reader "scheme" first (document order).
  const std::string text = R"({"scheme":1,"auto_report":2})";
  // The parsed value's keys are in byte order, so "auto_report" is checked first. The text reader
  // follows document order and meets "scheme" first.
  EXPECT_EQ(read_settings_from_value(json::parse(text)).error().plain(),
            "invalid type: integer `2`, expected a boolean");
  EXPECT_EQ(read_settings_from_json_text(text).error().plain(),
            "invalid type: integer `1`, expected a string at line 1 column 11");
  // A syntax error later in the text does not hide an earlier data error.
  EXPECT_EQ(read_settings_from_json_text(R"({"scheme":1,"x":[})").error().plain(),
            "invalid type: integer `1`, expected a string at line 1 column 11");
}

TEST(Writers, InvalidUtf8IsReplacedNotThrown) {
  json v = {{"text", std::string("a\xff"
                                 "b")}};
  // Writers replace each invalid byte with U+FFFD instead of throwing, so a stray 0xff between "a"
  // and "b" becomes the replacement character.
  EXPECT_EQ(to_compact_json(v),
            "{\"text\":\"a\xEF\xBF\xBD"
            "b\"}");
  Mapping m;
  m.entries["[人名1]"] = std::string("\xc3");
  // A lone UTF-8 lead byte in a mapping entry is replaced the same way in the saved file, which
  // also carries app and version keys.
  EXPECT_EQ(write_mapping_file(m),
            "{\"app\":\"ostrel-reredizevid\",\"entries\":{\"[人名1]\":\"\xEF\xBF\xBD\"},"
            "\"version\":1}");
}

}  // namespace
}  // namespace ostrel

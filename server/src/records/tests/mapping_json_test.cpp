// Mapping tables: the object and positional forms through every reader,
// the saved file and the written entries.
#include "records/mapping_json.h"

#include <gtest/gtest.h>

#include <string>

#include "records/requests.h"
#include "records/scheme_file.h"

namespace ostrel {
namespace {

using json = nlohmann::json;

// A parsed value carries a mapping table as a request option; a null there
// means no table, so `value` is never null here.
Result<Mapping> mapping_in_opts(const json& value) {
  auto opts = read_opts_map_from_value(json{{"mapping", value}});
  if (!opts.ok()) return std::move(opts).error();
  return *opts.value().mapping;
}

// Reads `text` through the value, byte and body readers; all must agree on
// success. Returns the byte reader's result.
Result<Mapping> read_all_ways(const std::string& text) {
  auto from_value = mapping_in_opts(json::parse(text));
  auto from_bytes = read_mapping_from_json(text);
  auto from_body = read_restore_req_from_body(R"({"text":"","mapping":)" + text + "}");
  EXPECT_EQ(from_value.ok(), from_bytes.ok()) << text;
  EXPECT_EQ(from_body.ok(), from_bytes.ok()) << text;
  if (from_value.ok() && from_bytes.ok()) {
    EXPECT_EQ(from_value.value().entries, from_bytes.value().entries);
    EXPECT_EQ(from_value.value().style, from_bytes.value().style);
    EXPECT_EQ(from_value.value().custom, from_bytes.value().custom);
  }
  return from_bytes;
}

TEST(MappingJson, AcceptedForms) {
  Mapping empty = read_all_ways(R"({"entries":{}})").value();
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_EQ(empty.style, Style::Placeholder);
  EXPECT_TRUE(empty.custom.empty());

  // The saved file: app and version are keys a mapping does not have.
  const char* files[] = {
      R"({"app":"ostrel-reredizevid","entries":{"[人名1]":"张三","x":"y"},"version":1})",
      R"({"entries":{"[人名1]":"张三","x":"y"},"version":1})",
      R"({"app":"other","entries":{"[人名1]":"张三","x":"y"},"version":"9"})",
  };
  for (const char* f : files) {
    Mapping m = read_all_ways(f).value();
    EXPECT_EQ(m.entries, (std::map<std::string, std::string>{{"[人名1]", "张三"}, {"x", "y"}}))
        << f;
    EXPECT_EQ(m.style, Style::Placeholder);
    EXPECT_TRUE(m.custom.empty());
    for (const auto& memo : m.memo) EXPECT_TRUE(memo.empty());
    for (uint64_t c : m.counters) EXPECT_EQ(c, 0u);
  }

  Mapping one = read_all_ways(R"([{"[人名1]":"张三"}])").value();
  EXPECT_EQ(one.entries.size(), 1u);
  EXPECT_EQ(read_all_ways(R"([{}, "Partial"])").value().style, Style::Partial);
  Mapping full =
      read_all_ways(
          R"({"custom":[["Org","甲公司","某公司"],["Org","甲公司","某公司"]],"style":"Stars",)"
          R"("entries":{"[人名1]":"a","[人名1]":"b"}})")
          .value();
  EXPECT_EQ(full.entries.at("[人名1]"), "b");  // the later text wins inside entries
  EXPECT_EQ(full.custom.size(), 2u);           // repeats stay
  EXPECT_EQ(full.custom[0], (Override{Kind::Org, "甲公司", "某公司"}));
}

TEST(MappingJson, Refusals) {
  struct Case {
    std::string input;
    std::string value_error;  // the byte reader adds a position
  };
  const Case cases[] = {
      {R"({"style":"Stars","custom":[]})", "missing field `entries`"},
      {"[]", "invalid length 0, expected struct Mapping with 3 elements"},
      {R"({"entries":null})", "invalid type: null, expected a map"},
      {R"({"entries":{},"custom":null})", "invalid type: null, expected a sequence"},
      {R"({"entries":{},"custom":[null]})", "invalid type: null, expected a tuple of size 3"},
      {R"({"entries":{},"custom":[["Org",null,"b"]]})", "invalid type: null, expected a string"},
      {R"({"entries":{"[人名1]":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"entries":{},"custom":[["Org","a"]]})", "invalid length 2, expected a tuple of size 3"},
      {R"({"entries":{},"custom":[{"kind":"Org"}]})",
       "invalid type: map, expected a tuple of size 3"},
      {R"({"entries":{},"custom":[["org","a","b"]]})", "unknown variant `org`, expected one of"},
      {"null", "invalid type: null, expected struct Mapping"},
      {R"("x")", "invalid type: string \"x\", expected struct Mapping"},
  };
  for (const auto& c : cases) {
    const json value = json::parse(c.input);
    if (value.is_null()) {
      // As an option, null is the absent table.
      EXPECT_FALSE(read_opts_map_from_value(json{{"mapping", value}}).value().mapping.has_value());
    } else {
      auto v = mapping_in_opts(value);
      ASSERT_FALSE(v.ok()) << c.input;
      EXPECT_EQ(v.error().plain().substr(0, c.value_error.size()), c.value_error) << c.input;
    }
    auto b = read_mapping_from_json(c.input);
    ASSERT_FALSE(b.ok()) << c.input;
    EXPECT_EQ(b.error().plain().substr(0, c.value_error.size()), c.value_error) << c.input;
    EXPECT_NE(b.error().plain().find(" at line 1 column "), std::string::npos) << c.input;
  }
  // A null style: the value reader names the value, a text reader sees no enum at all.
  const std::string null_style = R"({"entries":{},"style":null})";
  EXPECT_EQ(mapping_in_opts(json::parse(null_style)).error().plain(),
            "invalid type: null, expected string or map");
  EXPECT_EQ(read_mapping_from_json(null_style).error().plain(),
            "expected value at line 1 column 23");
  // Too long: each reader kind has its own words.
  const std::string four = R"([{}, "Stars", [], 1])";
  EXPECT_EQ(mapping_in_opts(json::parse(four)).error().plain(),
            "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(read_mapping_from_json(four).error().plain(),
            "trailing characters at line 1 column 19");
  auto buffered = read_text_req_from_body(R"({"text":"","mapping":[{}, "Stars", [], 1]})");
  EXPECT_EQ(buffered.error().message, "invalid length 4, expected 3 elements in sequence");
  // Duplicate members: refused in text, last wins in a parsed value.
  const std::string twice = R"({"entries":{"a":"1"},"entries":{"b":"2"}})";
  EXPECT_EQ(read_mapping_from_json(twice).error().plain(),
            "duplicate field `entries` at line 1 column 30");
  EXPECT_EQ(mapping_in_opts(json::parse(twice)).value().entries.count("b"), 1u);
  // Only white space may follow a saved file.
  EXPECT_TRUE(read_mapping_from_json("{\"entries\":{}} \r\n\t").ok());
  EXPECT_EQ(read_mapping_from_json("{\"entries\":{}}\n;").error().plain(),
            "trailing characters at line 2 column 1");
}

TEST(MappingJson, Writing) {
  Mapping m;
  m.entries["[人名2]"] = "李四";
  m.entries["[人名10]"] = "王五";
  m.entries["[地址1]"] = "北京\"路\"";
  m.style = Style::Stars;
  m.custom.push_back({Kind::Person, "张三", "老张"});
  EXPECT_EQ(write_mapping_file(m),
            R"({"app":"ostrel-reredizevid","entries":{"[人名10]":"王五","[人名2]":"李四",)"
            R"("[地址1]":"北京\"路\""},"version":1})");
  EXPECT_EQ(write_mapping_reply_value(m).dump(),
            R"({"entries":{"[人名10]":"王五","[人名2]":"李四","[地址1]":"北京\"路\""}})");
  // The saved file reads back as the same entries, without style or overrides.
  Mapping back = read_mapping_from_json(write_mapping_file(m)).value();
  EXPECT_EQ(back.entries, m.entries);
  EXPECT_EQ(back.style, Style::Placeholder);
  EXPECT_TRUE(back.custom.empty());
}

TEST(MappingJson, CraftedNumbersNeverOverwriteEntries) {
  // A table from outside may carry any key; numbering on from it must not
  // wrap around onto an entry that already restores another text.
  Mapping m = read_mapping_from_json(
                  R"({"entries":{"[人名18446744073709551615]":"甲",)"
                  R"("[人名99999999999999999999999]":"乙","[人名1]":"丙","[人名１]":"丁"}})")
                  .value();
  const auto before = m.entries;
  rebuild_index(m);
  const std::string fresh = placeholder_for(m, Kind::Person, "戊");
  EXPECT_EQ(before.count(fresh), 0u) << fresh;
  for (const auto& [key, text] : before) EXPECT_EQ(m.entries.at(key), text) << key;
  EXPECT_EQ(restore_placeholders("[人名1]", m), "丙");
}

TEST(SchemeFile, WrittenIndentedWithKeysInByteOrder) {
  json scheme = json::parse(R"({"name":"我的方案","kinds":["Person"]})");
  EXPECT_EQ(write_scheme_file(scheme),
            "{\n  \"app\": \"ostrel-reredizevid\",\n  \"scheme\": {\n    \"kinds\": [\n"
            "      \"Person\"\n    ],\n    \"name\": \"我的方案\"\n  },\n"
            "  \"type\": \"scheme\",\n  \"version\": 1\n}");
  EXPECT_EQ(scheme_file_name(scheme), "我的方案.otscheme");
  EXPECT_EQ(scheme_file_name(json::parse(R"({"name":5})")), "方案.otscheme");
  EXPECT_EQ(scheme_file_name(json("x")), "方案.otscheme");
}

}  // namespace
}  // namespace ostrel

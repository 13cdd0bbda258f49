// Settings and custom rules: defaults, refusals, the positional form and
// the three written forms.
#include "records/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

using json = nlohmann::json;

// Tests reading, refusing and writing Settings and the custom rules kept inside them.
// read_settings_from_value reads a parsed value and read_settings_from_json_text reads file text;
// the text reader adds line and column to its messages and sometimes words an error differently.
// settings_file_text writes indented text in declared field order, while write_settings_to_value
// gives a value whose keys iterate in byte order. Custom rules are read only as part of settings,
// so the helpers wrap each rule in a custom_rules list, and value_error and file_error turn a
// result into "ok" or its plain message.
std::string value_error(const std::string& text) {
  auto r = read_settings_from_value(json::parse(text));
  return r.ok() ? "ok" : r.error().plain();
}

std::string file_error(const std::string& text) {
  auto r = read_settings_from_json_text(text);
  return r.ok() ? "ok" : r.error().plain();
}

// The exact list of kind names quoted for an unknown variant, in order; adding or reordering a
// kind changes every message that quotes it.
const std::string kKindList =
    "`Person`, `Phone`, `Landline`, `IdNumber`, `BankCard`, `Email`, `Address`, `LicensePlate`, "
    "`Passport`, `Org`, `CreditCode`, `Ip`, `WeChat`, `QQ`, `CaseNo`, `OtherId`, `Url`, `Money`, "
    "`Date`, `Number`, `DocNo`, `TaxId`, `Invoice`, `Policy`, `MedicalNo`, `SocialCard`, `Vin`, "
    "`EngineNo`, `PropertyCert`, `Permit`, `Postcode`, `Age`, `Ethnicity`, `Health`, `Region`, "
    "`Brand`, `Domain`, `LawyerLicense`, `BizRegNo`, `Position`, `Project`, `Product`, "
    "`Account`, `Custom`";

TEST(Settings, EmptyFormsGiveTheDefaultRecord) {
  const Settings defaults;
  EXPECT_FALSE(defaults.auto_update);
  EXPECT_TRUE(defaults.auto_report);
  // An empty object, an empty array and padded whitespace all give the defaults, through both
  // readers.
  for (const char* text : {"{}", "[]", " { } "}) {
    EXPECT_EQ(read_settings_from_value(json::parse(text)).value(), defaults) << text;
    EXPECT_EQ(read_settings_from_json_text(text).value(), defaults) << text;
  }
  // Only keys that are present change: auto_update keeps its default false.
  Settings only_report = read_settings_from_value(json::parse(R"({"auto_report":false})")).value();
  EXPECT_FALSE(only_report.auto_update);
  EXPECT_FALSE(only_report.auto_report);
  // Keys are matched exactly: these are ignored.
  EXPECT_EQ(read_settings_from_value(json::parse(R"({"Scheme":"x","theme":1,"Style":3})")).value(),
            defaults);
}

TEST(Settings, Refusals) {
  struct Case {
    std::string input;
    std::string from_value;
    std::string from_file;
  };
  // For style null the two readers differ: the value reader names the accepted shapes, while the
  // text reader reports a syntax-style "expected value".
  const Case cases[] = {
      {"null", "invalid type: null, expected struct Settings",
       "invalid type: null, expected struct Settings at line 1 column 4"},
      {R"("x")", "invalid type: string \"x\", expected struct Settings",
       "invalid type: string \"x\", expected struct Settings at line 1 column 3"},
      {R"({"auto_update":null})", "invalid type: null, expected a boolean",
       "invalid type: null, expected a boolean at line 1 column 19"},
      {R"({"scheme":null})", "invalid type: null, expected a string",
       "invalid type: null, expected a string at line 1 column 14"},
      {R"({"disabled_kinds":null})", "invalid type: null, expected a sequence",
       "invalid type: null, expected a sequence at line 1 column 22"},
      {R"({"style":null})", "invalid type: null, expected string or map",
       "expected value at line 1 column 10"},
      {R"({"disabled_kinds":["Foo"]})", "unknown variant `Foo`, expected one of " + kKindList,
       "unknown variant `Foo`, expected one of " + kKindList + " at line 1 column 24"},
      {R"({"my_schemes":{}})", "invalid type: map, expected a sequence",
       "invalid type: map, expected a sequence at line 1 column 15"},
      {R"({"custom_rules":[{"pattern":"a"}]})", "missing field `kind`",
       "missing field `kind` at line 1 column 32"},
      {"[1,2,3,4,5,6,7,8,9,10]", "invalid type: integer `1`, expected a boolean",
       "invalid type: integer `1`, expected a boolean at line 1 column 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_error(c.input), c.from_value) << c.input;
    EXPECT_EQ(file_error(c.input), c.from_file) << c.input;
  }
  // Empty text fails at column 0, before any character.
  EXPECT_EQ(file_error(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(file_error("{} x"), "trailing characters at line 1 column 4");
  // Trailing whitespace, including a newline and a tab, is accepted after the value.
  EXPECT_EQ(file_error("{}\n\t "), "ok");
}

TEST(Settings, PositionalForm) {
  // Positional order starts auto_update, auto_report, disabled_kinds; fields left out keep their
  // defaults, so style stays Placeholder.
  Settings s = read_settings_from_value(json::parse(R"([true, false, ["Region"]])")).value();
  EXPECT_TRUE(s.auto_update);
  EXPECT_FALSE(s.auto_report);
  EXPECT_EQ(s.disabled_kinds, std::vector<Kind>{Kind::Region});
  EXPECT_EQ(s.style, Style::Placeholder);
  EXPECT_EQ(read_settings_from_json_text(R"([true, false, ["Region"]])").value(), s);

  // The file form has nine fields: a tenth element is refused as a length by the value reader and
  // as trailing characters at its comma, column 45, by the text reader.
  const std::string ten = R"([false,true,[],"","Placeholder","",[],[],[],"extra"])";
  EXPECT_EQ(value_error(ten), "invalid length 10, expected fewer elements in array");
  EXPECT_EQ(file_error(ten), "trailing characters at line 1 column 45");
  // A comma after the ninth element is a syntax error at that same column.
  EXPECT_EQ(file_error(R"([false,true,[],"","Placeholder","",[],[],[],])"),
            "trailing comma at line 1 column 45");
}

// The sample covers a duplicate kind (Money twice is kept as given), a quote and control bytes in
// the whitelist, an unnamed rule, and my_schemes values of several JSON types.
Settings sample_settings() {
  Settings s;
  s.auto_update = true;
  s.auto_report = false;
  s.disabled_kinds = {Kind::Money, Kind::Date, Kind::Money};
  s.scheme = "legal";
  s.style = Style::Stars;
  s.whitelist = "张三\n\"quoted\"\t\x01";
  s.custom_rules = {{"工号", "EMP\\d{6}", Kind::Custom}, {"", "x+", Kind::Person}};
  s.my_schemes = {json::parse(R"({"name":"我的","kinds":["Person"],"n":1.5,"e":{}})"),
                  json::array(), json("plain")};
  s.known_kinds = {Kind::Region};
  return s;
}

TEST(Settings, FileFormRoundTripsAndKeepsDeclaredOrder) {
  // Two-space indentation, keys in declared order, empty strings and lists written out, and no
  // trailing newline.
  EXPECT_EQ(settings_file_text(Settings()),
            "{\n"
            "  \"auto_update\": false,\n"
            "  \"auto_report\": true,\n"
            "  \"disabled_kinds\": [],\n"
            "  \"scheme\": \"\",\n"
            "  \"style\": \"Placeholder\",\n"
            "  \"whitelist\": \"\",\n"
            "  \"custom_rules\": [],\n"
            "  \"my_schemes\": [],\n"
            "  \"known_kinds\": []\n"
            "}");
  Settings s = sample_settings();
  std::string text = settings_file_text(s);
  EXPECT_NE(text.find("  \"custom_rules\": [\n    {\n      \"name\": \"工号\",\n"
                      "      \"pattern\": \"EMP\\\\d{6}\",\n      \"kind\": \"Custom\"\n    },"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"whitelist\": \"张三\\n\\\"quoted\\\"\\t\\u0001\""), std::string::npos)
      << text;
  // Members inside a my_schemes object come out sorted, so "e" precedes "kinds" although it was
  // given last.
  EXPECT_NE(text.find("      \"e\": {},\n      \"kinds\": [\n        \"Person\"\n      ],"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '}');
  // The round trip must give an equal record, duplicate kinds included.
  auto back = read_settings_from_json_text(text);
  ASSERT_TRUE(back.ok()) << back.error().plain();
  EXPECT_EQ(back.value(), s);
}

TEST(Settings, ValueFormHasKeysInByteOrder) {
  Settings s = sample_settings();
  json v = write_settings_to_value(s);
  std::vector<std::string> keys;
  // items() walks an object's keys in sorted order, which is the order checked below.
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"auto_report", "auto_update", "custom_rules",
                                            "disabled_kinds", "known_kinds", "my_schemes", "scheme",
                                            "style", "whitelist"}));
  EXPECT_EQ(v["custom_rules"][0].dump(),
            R"({"kind":"Custom","name":"工号","pattern":"EMP\\d{6}"})");
  EXPECT_EQ(read_settings_from_value(v).value(), s);
}

// Rules are read as part of the settings: from a command's parsed argument
// and from the settings file's text.
Result<std::vector<CustomRule>> rules_in_value(const json& rules) {
  // Rules are only read through settings, so the list is placed under custom_rules in an otherwise
  // empty object.
  auto s = read_settings_from_value(json{{"custom_rules", rules}});
  if (!s.ok()) return std::move(s).error();
  return s.value().custom_rules;
}
Result<CustomRule> rule_in_value(const json& rule) {
  auto rules = rules_in_value(json::array({rule}));
  if (!rules.ok()) return std::move(rules).error();
  return rules.value().at(0);
}
// The rule's text follows the seventeen bytes of {"custom_rules":[ .
Result<CustomRule> rule_in_text(const std::string& rule) {
  auto s = read_settings_from_json_text("{\"custom_rules\":[" + rule + "]}");
  if (!s.ok()) return std::move(s).error();
  return s.value().custom_rules.at(0);
}

TEST(CustomRules, Forms) {
  const CustomRule rule{"r", "\\d+", Kind::Person};
  // Three equal forms: kind as a string, kind as a one-key map with a null value plus a skipped
  // extra key, and a positional triple.
  const char* same[] = {
      R"({"name":"r","pattern":"\\d+","kind":"Person"})",
      R"({"name":"r","pattern":"\\d+","kind":{"Person":null},"comment":[1,2]})",
      R"(["r","\\d+","Person"])",
  };
  for (const char* text : same) {
    EXPECT_EQ(rule_in_value(json::parse(text)).value(), rule) << text;
    EXPECT_EQ(rule_in_text(text).value(), rule) << text;
  }
  // name is optional and defaults to an empty string.
  EXPECT_EQ(rule_in_value(json::parse(R"({"pattern":"x","kind":"Org"})")).value(),
            (CustomRule{"", "x", Kind::Org}));
  // Writing a rule to a value and reading it back must give the same rule.
  EXPECT_EQ(rule_in_value(write_custom_rule_to_value(rule)).value(), rule);
}

TEST(CustomRules, Refusals) {
  struct Case {
    std::string input;
    std::string error;
  };
  // Four positional elements are refused as too many rather than having the extra one dropped.
  const Case cases[] = {
      {"{}", "missing field `pattern`"},
      {R"({"name":"n"})", "missing field `pattern`"},
      {R"({"pattern":"p"})", "missing field `kind`"},
      {R"({"pattern":null,"kind":"Org"})", "invalid type: null, expected a string"},
      {R"({"name":null,"pattern":"p","kind":"Org"})", "invalid type: null, expected a string"},
      {R"({"pattern":"p","kind":null})", "invalid type: null, expected string or map"},
      {R"({"pattern":"p","kind":"org"})", "unknown variant `org`, expected one of " + kKindList},
      {"[]", "invalid length 1, expected struct CustomRule with 3 elements"},
      {R"(["n"])", "invalid length 1, expected struct CustomRule with 3 elements"},
      {R"(["n","p"])", "invalid length 2, expected struct CustomRule with 3 elements"},
      {R"(["n","p","Org",1])", "invalid length 4, expected fewer elements in array"},
      {"7", "invalid type: integer `7`, expected struct CustomRule"},
  };
  for (const auto& c : cases) {
    auto r = rule_in_value(json::parse(c.input));
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().plain(), c.error) << c.input;
  }
  // A duplicate key is caught only when reading text; a parsed value cannot hold two of the same
  // key.
  EXPECT_EQ(rule_in_text(R"({"pattern":"a","pattern":"b","kind":"Org"})").error().plain(),
            "duplicate field `pattern` at line 1 column 41");
  // The column counts from the start of the whole text: 17 bytes of prefix plus 16 up to the 1
  // gives 33.
  EXPECT_EQ(rule_in_text(R"(["n","p","Org",1])").error().plain(),
            "trailing characters at line 1 column 33");
  // A list stops at its first bad element and returns nothing of it.
  auto list = rules_in_value(json::parse(R"([["a","b","Org"],["c"]])"));
  EXPECT_EQ(list.error().plain(), "invalid length 1, expected struct CustomRule with 3 elements");
  // A null rule list is refused as not a sequence rather than read as empty.
  EXPECT_EQ(rules_in_value(json(nullptr)).error().plain(),
            "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace ostrel

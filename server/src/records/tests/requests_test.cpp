// Request bodies: the text request with its options beside the text, the
// restore request, options from a value, the login form and batch items.
#include "records/requests.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

using json = nlohmann::json;

// Exercises the request readers and the exact text of their errors. read_text_req_from_body takes
// options as sibling keys of text, read_restore_req_from_body takes an object or a two-element
// array, and read_opts_map_from_value, read_login_form and read_job_list_from_value read from a
// parsed value or a form. Errors are compared through fmt_body_error, which can prefix a member
// path such as mapping.custom[0] and ends body errors with a line and column. restore_error turns
// a result into "ok" or that text, so every case can be a single string comparison.
std::string restore_error(std::string_view body) {
  auto r = read_restore_req_from_body(body);
  return r.ok() ? "ok" : fmt_body_error(r.error());
}

TEST(TextReq, ReadsTextAndOptionsSideBySide) {
  // Option keys may come before text, and an unknown key such as note is skipped, even when its
  // value nests arrays and objects.
  auto r = read_text_req_from_body(
      R"({"scheme":"legal","text":"张三","style":"Stars","whitelist":["甲","乙"],)"
      R"("dict":"张三,人名","rules":[["r","\\d+","Number"]],"note":{"any":[1,{"x":null}]},)"
      R"("mapping":{"entries":{"[人名1]":"李四"},"custom":[["Person","王五","老王"]]}})");
  ASSERT_TRUE(r.ok()) << fmt_body_error(r.error());
  const TextReq& req = r.value();
  EXPECT_EQ(req.text, "张三");
  EXPECT_EQ(req.opts.scheme, "legal");
  EXPECT_EQ(req.opts.style, Style::Stars);
  EXPECT_EQ(req.opts.whitelist, (std::vector<std::string>{"甲", "乙"}));
  EXPECT_EQ(req.opts.dict, "张三,人名");
  EXPECT_EQ(req.opts.rules, (std::vector<CustomRule>{{"r", "\\d+", Kind::Number}}));
  ASSERT_TRUE(req.opts.mapping.has_value());
  EXPECT_EQ(req.opts.mapping->entries.at("[人名1]"), "李四");
  EXPECT_EQ(req.opts.mapping->custom, (std::vector<Override>{{Kind::Person, "王五", "老王"}}));

  // Null scheme, style and mapping read like absent keys.
  auto nulls = read_text_req_from_body(R"({"text":"a","scheme":null,"style":null,"mapping":null})");
  ASSERT_TRUE(nulls.ok());
  EXPECT_FALSE(nulls.value().opts.scheme);
  EXPECT_FALSE(nulls.value().opts.style);
  EXPECT_FALSE(nulls.value().opts.mapping);
  // An absent whitelist leaves an empty vector, not an error.
  EXPECT_TRUE(nulls.value().opts.whitelist.empty());
}

TEST(TextReq, ErrorsAndTheirPaths) {
  struct Case {
    std::string body;
    std::string error;
    bool syntax;
  };
  // Columns count characters from 1; in {"text":5} the 5 is the ninth character, which gives
  // column 9.
  const Case cases[] = {
      {R"({"text":5})", "text: invalid type: integer `5`, expected a string at line 1 column 9",
       false},
      // Option errors carry no path.
      {R"({"text":"a","dict":null})", "invalid type: null, expected a string at line 1 column 24",
       false},
      {R"({"dict":null})", "missing field `text` at line 1 column 13", false},
      {R"({"text":"a","scheme":"x","scheme":"y"})", "duplicate field `scheme` at line 1 column 38",
       false},
      {R"({"text":"a","text":"b"})", "duplicate field `text` at line 1 column 18", false},
      {R"({"text":"a","rules":[{"kind":"Org"}]})", "missing field `pattern` at line 1 column 37",
       false},
      {R"({"text":"a","mapping":{"entries":{},"entries":{}}})",
       "duplicate field `entries` at line 1 column 50", false},
      {R"({"text":"a","mapping":{"entries":{},"custom":[["Org","a","b","c"]]}})",
       "invalid length 4, expected 3 elements in sequence at line 1 column 68", false},
      {R"({"text":"a","mapping":["x"],"style":"Stars"})",
       "invalid type: string \"x\", expected a map at line 1 column 44", false},
      {R"(["a"])", "invalid type: sequence, expected struct TextReq at line 1 column 1", false},
      {R"("a")", "invalid type: string \"a\", expected struct TextReq at line 1 column 3", false},
      // Syntax errors inside a set-aside member carry its path.
      {R"({"text":"a","extra":{"b":[1,]}})", "extra.b: trailing comma at line 1 column 29", true},
      {R"({"text":"a","extra":{"b":[1,}}})", "extra.b[1]: expected value at line 1 column 29",
       true},
      {R"({"text":"a"} x)", "trailing characters at line 1 column 14", true},
      {R"({"text":"a)", "text: EOF while parsing a string at line 1 column 10", true},
  };
  // Each case must fail, match its message exactly, and agree on is_syntax, which separates
  // malformed JSON from well-formed JSON of the wrong shape.
  for (const auto& c : cases) {
    auto r = read_text_req_from_body(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(fmt_body_error(r.error()), c.error) << c.body;
    EXPECT_EQ(r.error().is_syntax(), c.syntax) << c.body;
  }
}

// A value quoted back in an error is cut to 100 characters, however much
// the client sent.
TEST(TextReq, ErrorsQuoteAtMostAHundredCharacters) {
  // Ten million bytes; the check below requires the whole message to stay under 600 bytes anyway.
  const std::string huge(10'000'000, 'a');
  const std::string hundred_chinese = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "张";
    return s;
  }();
  struct Case {
    std::string body;
    std::string quoted;
  };
  // The cut counts characters, not bytes: exactly 100 Chinese characters (300 bytes) are quoted
  // whole with the closing quote, while 101 are cut to 100 followed by an ellipsis.
  const Case cases[] = {
      {R"({"text":"x","mapping":")" + huge + R"("})", std::string(100, 'a') + "…"},
      {R"({"text":"x","style":")" + huge + R"("})", std::string(100, 'a') + "…"},
      {R"({"text":"x","mapping":")" + hundred_chinese + R"("})", hundred_chinese + "\""},
      {R"({"text":"x","mapping":")" + hundred_chinese + "三" + R"("})", hundred_chinese + "…"},
  };
  for (const auto& c : cases) {
    auto r = read_text_req_from_body(c.body);
    ASSERT_FALSE(r.ok());
    const std::string text = fmt_body_error(r.error());
    // The size bound is in bytes, so it also covers quoted multi-byte text.
    EXPECT_LT(text.size(), 600u);
    EXPECT_NE(text.find(c.quoted), std::string::npos) << text;
  }
}

TEST(RestoreReq, ObjectAndPositionalForms) {
  auto r =
      read_restore_req_from_body(R"({"mapping":{"entries":{"[人名1]":"张三"}},"text":"[人名1]"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().text, "[人名1]");
  EXPECT_EQ(r.value().mapping.entries.size(), 1u);
  // Positional form: the text first, then the mapping as an array holding its entries and its
  // style.
  auto p = read_restore_req_from_body(R"(["t", [{"[人名1]":"张三"}, "Partial"]])");
  ASSERT_TRUE(p.ok()) << fmt_body_error(p.error());
  EXPECT_EQ(p.value().mapping.style, Style::Partial);

  struct Case {
    std::string body;
    std::string error;
  };
  // Unlike in a text request, mapping is required here and null is refused, with the member path
  // in front of the message.
  const Case cases[] = {
      {R"({"text":"a"})", "missing field `mapping` at line 1 column 12"},
      {R"({"mapping":{"entries":{}}})", "missing field `text` at line 1 column 26"},
      {R"({"text":"a","mapping":null})",
       "mapping: invalid type: null, expected struct Mapping at line 1 column 26"},
      {R"({"text":"a","mapping":{"entries":{},"custom":[["Org","x"],{}]}})",
       "mapping.custom[0]: invalid length 2, expected a tuple of size 3 at line 1 column 57"},
      {R"({"text":"a","mapping":{"entries":{},"custom":[["Org","x","y"],{}]}})",
       "mapping.custom[1]: invalid type: map, expected a tuple of size 3 at line 1 column 63"},
      {"[]", "invalid length 0, expected struct RestoreReq with 2 elements at line 1 column 2"},
      {R"(["a"])",
       "invalid length 1, expected struct RestoreReq with 2 elements at line 1 column 5"},
      {R"(["a",{"entries":{}},1])", "trailing characters at line 1 column 21"},
      {"7", "invalid type: integer `7`, expected struct RestoreReq at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(restore_error(c.body), c.error) << c.body;
}

TEST(Opts, FromValue) {
  // Read from a parsed value, so plain() messages carry no line or column.
  auto one = read_opts_map_from_value(json::parse(R"({"scheme":"finance"})"));
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one.value().scheme, "finance");
  EXPECT_FALSE(one.value().style);
  EXPECT_FALSE(one.value().mapping);
  EXPECT_EQ(read_opts_map_from_value(json("x")).error().plain(),
            "invalid type: string \"x\", expected struct Opts");
  EXPECT_EQ(read_opts_map_from_value(json::parse(R"({"whitelist":null})")).error().plain(),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(read_opts_map_from_value(json::parse(R"({"whitelist":["a",1]})")).error().plain(),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_opts_map_from_value(json::parse(R"({"rules":null})")).error().plain(),
            "invalid type: null, expected a sequence");
  // Key matching is exact: "Style" is ignored and only "style" sets the style.
  auto m = read_opts_map_from_value(
      json::parse(R"({"mapping":{"entries":{"[人名1]":"张"}},"Style":"x","style":"Partial"})"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.value().style, Style::Partial);
  EXPECT_EQ(m.value().mapping->entries.size(), 1u);
}

TEST(LoginForm, Decoding) {
  EXPECT_EQ(read_login_form("password=").value().password, "");
  // %20 and + decode to spaces, %E4%B8%AD to the UTF-8 bytes of 中, and a malformed %zz is kept
  // literally.
  EXPECT_EQ(read_login_form("user=x&password=a%20b+c%E4%B8%AD%zz").value().password, "a b c中%zz");
  // A key without = still counts as present, with an empty value.
  EXPECT_EQ(read_login_form("password").value().password, "");
  EXPECT_EQ(read_login_form("user=x").error().plain(), "missing field `password`");
  EXPECT_EQ(read_login_form("password=a&password=b").error().plain(), "duplicate field `password`");
  // Keys are percent-decoded before they are matched, so this encoded key still fills password.
  EXPECT_EQ(read_login_form("pass%77ord=k").value().password, "k");
}

TEST(Jobs, Forms) {
  // A job is an object with path and an optional rel (other keys skipped) or an array of one or
  // two strings; a missing rel reads as an empty string.
  auto list = read_job_list_from_value(
      json::parse(R"([{"path":"/a"}, ["/b"], ["/c","d/e"], {"path":"/f","rel":"g","x":1}])"));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.value(), (std::vector<Job>{{"/a", ""}, {"/b", ""}, {"/c", "d/e"}, {"/f", "g"}}));
  struct Case {
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct Job with 2 elements"},
      {R"({"rel":"x"})", "missing field `path`"},
      {R"({"path":"a","rel":null})", "invalid type: null, expected a string"},
      {"1", "invalid type: integer `1`, expected struct Job"},
  };
  for (const auto& c : cases) {
    // Each input is wrapped in a one-element array, so the message comes from that single item and
    // carries no path.
    EXPECT_EQ(read_job_list_from_value(json::array({json::parse(c.input)})).error().plain(),
              c.error)
        << c.input;
  }
}

}  // namespace
}  // namespace ostrel

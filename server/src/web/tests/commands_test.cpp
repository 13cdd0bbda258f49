// The browser commands driven through the dispatcher, as the command
// endpoint runs them: one session, JSON arguments, a value or an error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "boot/server.h"
#include "records/span_json.h"
#include "web/session_commands.h"
#include "web/tests/web_test_support.h"

namespace ostrel {
namespace {

using namespace web_testing;

// Builds a span as if marked by the user; start and end count characters, not bytes, as the errors
// below show when they give the text's length in characters.
Span span(std::size_t start, std::size_t end, Kind kind) {
  return Span{start, end, kind, Source::User};
}

// Names are matched exactly, with case and surrounding spaces counting, so near misses, an empty
// name and names not in the table all fall to the generic refusal.
TEST(WebCommandsTest, NamesMatchExactlyAndLaterNamesAreUnknown) {
  Fixture f;
  for (std::string name : {"Status", "status ", "statu", "", "page_images", "export",
                           "Export_mapping", "batch", "batch_download ", "import"}) {
    // The refusal is a fixed prefix followed by the name exactly as sent, so the trailing space of
    // "status " shows in the message.
    EXPECT_EQ(f.error(name), "网页版不支持这个操作：" + name);
  }
  // These names are known to the dispatcher but answered with the refresh-the-page message, not
  // with the unknown-name one.
  for (std::string name : {"reveal", "open_file", "restore_file", "import_scheme", "import_mapping",
                           "batch_pick_files", "batch_pick_output", "batch_pick_folder"}) {
    EXPECT_EQ(f.error(name), "请刷新页面后重试") << name;
  }
  EXPECT_EQ(f.error("install_update"), "网页版由管理员在服务器上统一升级");
  // These two answer null as a value, not as an error.
  EXPECT_TRUE(f.ok("check_update").is_null());
  EXPECT_TRUE(f.ok("take_pending_file").is_null());
}

TEST(WebCommandsTest, ArgumentErrorsNameTheKeyAndTheReadersMessage) {
  Fixture f;
  // One row per call: command name, JSON arguments, and the whole error text expected.
  struct Case {
    const char* name;
    json args;
    std::string error;
  };
  // Arguments that are null or an array rather than an object read every key as absent, so the
  // message reports a null. When several keys are missing only the first checked is named, as with
  // commit, which checks text before spans. Span items are numbered from 1 and checked against the
  // text's character count, so [1, 5) on four characters fails, and so does the reversed [3, 2).
  const std::vector<Case> cases = {
      {"detect", nullptr, "参数 text 不对：类型不对：应为文字，收到的是空值 null"},
      {"detect", json::array({"x"}), "参数 text 不对：类型不对：应为文字，收到的是空值 null"},
      {"detect", {{"text", 5}}, "参数 text 不对：类型不对：应为文字，收到的是整数 5"},
      {"commit",
       {{"spans", json::array()}},
       "参数 text 不对：类型不对：应为文字，收到的是空值 null"},
      {"commit", {{"text", "ab"}}, "参数 spans 不对：类型不对：应为数组，收到的是空值 null"},
      {"preview",
       {{"text", "ab"}, {"spans", json::array({json::object()})}},
       "参数 spans 不对：缺少 start"},
      {"commit",
       {{"text", "张三你好"}, {"spans", spans_to_value({span(1, 5, Kind::Person)}, "张三你好x")}},
       "参数 spans 不对：第 1 项 [1, 5) 超出文本（共 4 个字）"},
      {"preview",
       {{"text", "张三你好"},
        {"spans", json::array({json::array({0, 2, "Person", "User"}),
                               json::array({3, 2, "Person", "User"})})}},
       "参数 spans 不对：第 2 项 [3, 2) 超出文本（共 4 个字）"},
      {"set_replacement",
       {{"original", "a"}, {"replacement", "b"}},
       "参数 kind 不对：类型不对：应为文字或对象，收到的是空值 null"},
      {"set_replacement",
       {{"kind", "Person"}, {"replacement", "b"}},
       "参数 original 不对：类型不对：应为文字，收到的是空值 null"},
      {"save_settings", nullptr, "参数 settings 不对：类型不对：应为对象，收到的是空值 null"},
      {"save_dict", {{"text", nullptr}}, "参数 text 不对：类型不对：应为文字，收到的是空值 null"},
      {"test_rule", {{"text", "x"}}, "参数 pattern 不对：类型不对：应为文字，收到的是空值 null"},
      {"check_rules", nullptr, "参数 patterns 不对：类型不对：应为数组，收到的是空值 null"},
      {"check_rules",
       {{"patterns", json::array({"a", 1})}},
       "参数 patterns 不对：类型不对：应为文字，收到的是整数 1"},
  };
  // On failure the name and the arguments are printed, to show which row broke.
  for (const Case& c : cases)
    EXPECT_EQ(f.error(c.name, c.args), c.error) << c.name << " " << c.args;
  // Only the prefix is checked, since the list of valid kinds follows it.
  std::string unknown_kind =
      f.error("set_replacement", {{"kind", "Nobody"}, {"original", "a"}, {"replacement", "b"}});
  EXPECT_TRUE(unknown_kind.starts_with("参数 kind 不对：不认识的取值 Nobody，可选的有 "))
      << unknown_kind;
  // A refused span changes nothing.
  EXPECT_EQ(f.ok("status")["mapping_count"], 0);
}

// Status serialises with its keys in sorted order, because nlohmann::json objects keep keys
// sorted; the exact dump pins down every field of a fresh session.
TEST(WebCommandsTest, StatusCountsDictionaryLinesAndMapping) {
  Fixture f;
  json s = f.ok("status");
  EXPECT_EQ(s.dump(),
            R"({"dict_count":0,"mapping_count":0,"model_absent":false,"model_error":null,)"
            R"("model_ready":true,"numbering":{},)"
            R"("shortcuts":["",""],"version":"0.1.0"})");
  // Worked: the saved text splits into four lines, two of them only a space or a tab, so two are
  // counted.
  f.ok("save_dict", {{"text", "张三\r\n \r\n\t\r\n李四"}});
  EXPECT_EQ(f.ok("status")["dict_count"], 2);
  // \n and \r\n may be mixed: the lines are "a", "", "  ", "b" and "c", of which three are not
  // blank.
  EXPECT_EQ(dict_count("a\n\n  \nb\r\nc"), 3u);
  // The ideographic space U+3000 also counts as blank, so this line adds nothing.
  EXPECT_EQ(dict_count("\u3000\r\n"), 0u);
  // get_dict returns the text byte for byte, blank lines and CRLF included, even though the count
  // skips them.
  EXPECT_EQ(f.ok("get_dict"), "张三\r\n \r\n\t\r\n李四");
  f.ok("save_dict", {{"text", ""}});
  EXPECT_EQ(f.ok("status")["dict_count"], 0);
  {
    // Sets a load failure by hand, holding the mutex that guards the field.
    std::lock_guard lock(f.state->model_error_mutex);
    f.state->model_error = "识别模型加载失败（/opt/models/ner）：onnxruntime: Load model failed";
  }
  // The path and the library's words stay in the server's log.
  EXPECT_EQ(f.ok("status")["model_error"],
            "识别模型没有加载，现在只用规则识别；详情在服务器日志里");
  // A fixture built with an explicit session id and true reports a different version from the
  // default one.
  EXPECT_EQ(Fixture("0123456789abcdef0123456789abcdef", true).ok("status")["version"], "0.9.2");
}

TEST(WebCommandsTest, DetectPreviewCommitRestore) {
  Fixture f;
  const std::string text = "张三的手机是13812345678";
  // detect's output is passed back unchanged as the spans of preview and commit, so one JSON form
  // serves both directions.
  json spans = f.ok("detect", {{"text", text}});
  ASSERT_TRUE(spans.is_array());
  ASSERT_FALSE(spans.empty());
  json phone;
  for (const json& s : spans) {
    if (s["kind"] == "Phone") phone = s;
  }
  ASSERT_FALSE(phone.is_null()) << spans.dump();
  EXPECT_EQ(phone["text"], "13812345678");
  EXPECT_EQ(phone["label"], "手机号");

  // Preview masks a copy: the table stays empty, and commit gives the same.
  json preview = f.ok("preview", {{"text", text}, {"spans", spans}});
  // Preview records nothing in the session table.
  EXPECT_EQ(f.ok("status")["mapping_count"], 0);
  json committed = f.ok("commit", {{"text", text}, {"spans", spans}});
  EXPECT_EQ(preview["masked"], committed);
  EXPECT_EQ(committed, "[人名1]的手机是[手机号1]");
  ASSERT_TRUE(preview["segments"].is_array());
  // Each segment is an object with kind, placeholder and original text; keys come out sorted.
  EXPECT_EQ(preview["segments"].back().dump(),
            R"({"kind":"Phone","placeholder":"[手机号1]","text":"13812345678"})");
  EXPECT_EQ(f.ok("status")["mapping_count"], 2);
  // Full-width brackets around a placeholder restore just as ASCII ones do.
  EXPECT_EQ(f.ok("restore", {{"text", "[人名1]你好，［手机号1］"}}), "张三你好，13812345678");
  // With report set, the reply becomes an object counting restorations and listing the
  // placeholders left as they were; [人名2] was never issued, so it stays.
  EXPECT_EQ(f.ok("restore", {{"text", "[人名1]和[人名2]"}, {"report", true}}),
            json({{"restored", 1}, {"text", "张三和[人名2]"}, {"unrestored", {"[人名2]"}}}));

  // close_file keeps the table; reset_session empties it, keeping the style
  // and the numbering: the next person is not [人名1] again, and an answer
  // holding the cleared placeholders restores to nobody.
  f.ok("close_file");
  EXPECT_EQ(f.ok("restore", {{"text", "[人名1]"}}), "张三");
  f.ok("reset_session");
  EXPECT_EQ(f.ok("mapping"), json::array());
  EXPECT_EQ(f.ok("status")["mapping_count"], 0);
  // The numbering keeps the highest number given per label, here 1 each, and survives the reset
  // while the table does not.
  EXPECT_EQ(f.ok("status")["numbering"], json({{"人名", 1}, {"手机号", 1}}));
  const std::string next = "王五13566667777";
  EXPECT_EQ(
      f.ok("commit",
           {{"text", next},
            {"spans", spans_to_value({span(0, 2, Kind::Person), span(2, 13, Kind::Phone)}, next)}}),
      "[人名2][手机号2]");
  // Placeholders cleared by the reset are reported as unrestored, with restored at 0, instead of
  // mapping to anyone.
  EXPECT_EQ(f.ok("restore", {{"text", "请[人名1]回电，号码[手机号1]"}, {"report", true}}),
            json({{"restored", 0},
                  {"text", "请[人名1]回电，号码[手机号1]"},
                  {"unrestored", {"[人名1]", "[手机号1]"}}}));
  EXPECT_EQ(f.ok("restore", {{"text", "[人名2]"}}), "王五");

  // A new session told how far an earlier one had numbered goes on after
  // it; unknown labels and numbers that are not counts are passed over.
  f.ok("continue_numbering", {{"after", {{"人名", 3}, {"不存在", 9}, {"手机号", "x"}}}});
  f.ok("continue_numbering", {{"after", {{"人名", 2}}}});  // never back
  // Worked: 人名 stood at 2 after 王五; "after 3" lifts it to 3, "after 2" leaves it there, so 李四 gets
  // 4. 手机号 stays at 2 because "x" is not a count.
  EXPECT_EQ(f.ok("commit",
                 {{"text", "李四"}, {"spans", spans_to_value({span(0, 2, Kind::Person)}, "李四")}}),
            "[人名4]");
  EXPECT_EQ(f.ok("status")["numbering"], json({{"人名", 4}, {"手机号", 2}}));
  // Raising the numbering does not bring back the entries cleared earlier.
  EXPECT_EQ(f.ok("restore", {{"text", "[人名1]"}, {"report", true}}),
            json({{"restored", 0}, {"text", "[人名1]"}, {"unrestored", {"[人名1]"}}}));
}

TEST(WebCommandsTest, CommitSkipsOverlapsAndMappingListsInByteOrder) {
  Fixture f;
  std::string text;
  std::vector<Span> spans;
  for (int i = 0; i < 10; ++i) {
    // Every character here is three UTF-8 bytes, so text.size() / 3 is the character count so far:
    // at i = 3 the text holds six characters and the span is [6, 8).
    spans.push_back(span(text.size() / 3, text.size() / 3 + 2, Kind::Person));
    // Takes the i-th three-byte han character out of the UTF-8 string.
    text += std::string("甲乙丙丁戊己庚辛壬癸").substr(i * 3, 3) + "某";
  }
  // Each name is two characters: the i-th han and 某.
  json masked = f.ok("commit", {{"text", text}, {"spans", spans_to_value(spans, text)}});
  EXPECT_TRUE(masked.get<std::string>().ends_with("[人名10]"));
  json mapping = f.ok("mapping");
  ASSERT_EQ(mapping.size(), 10u);
  // The mapping is listed in byte order of the placeholder, so "[人名10]" sorts first: its '0' byte
  // is lower than the ']' that follows the 1 in "[人名1]".
  EXPECT_EQ(mapping[0], json::array({"[人名10]", "癸某"}));
  EXPECT_EQ(mapping[1], json::array({"[人名1]", "甲某"}));
  EXPECT_EQ(mapping[2], json::array({"[人名2]", "乙某"}));

  Fixture g;
  // The Org span [2, 4) overlaps the Person span [0, 3) and is skipped, so the third character
  // goes with the person and the last one is kept.
  json overlapping = spans_to_value({span(0, 3, Kind::Person), span(2, 4, Kind::Org)}, "张三丰好");
  EXPECT_EQ(g.ok("commit", {{"text", "张三丰好"}, {"spans", overlapping}}), "[人名1]好");
}

TEST(WebCommandsTest, ReplacementsAndSettingsStyle) {
  Fixture f;
  const json spans = spans_to_value({span(0, 2, Kind::Person)}, "张三");
  // The replacement is trimmed, so the padded text masks as "老张".
  f.ok("set_replacement", {{"kind", "Person"}, {"original", "张三"}, {"replacement", " 老张 "}});
  EXPECT_EQ(f.ok("commit", {{"text", "张三"}, {"spans", spans}}), "老张");
  // The kind may also be given as an object keyed by the kind name. A replacement of only spaces
  // clears the earlier one, and the placeholder comes back.
  f.ok("set_replacement",
       {{"kind", json{{"Person", nullptr}}}, {"original", "张三"}, {"replacement", "  "}});
  EXPECT_EQ(f.ok("commit", {{"text", "张三"}, {"spans", spans}}), "[人名1]");

  // A new style masks the next commit; the table keeps its entries.
  json settings = f.ok("get_settings");
  // Taken before the style change, so the check below shows the table did not shrink.
  const std::size_t before = f.ok("status")["mapping_count"];
  settings["style"] = "Stars";
  f.ok("save_settings", {{"settings", settings}});
  // Under the Stars style each character of the name becomes one star: two characters give "**".
  EXPECT_EQ(f.ok("commit",
                 {{"text", "李四"}, {"spans", spans_to_value({span(0, 2, Kind::Person)}, "李四")}}),
            "**");
  EXPECT_GE(f.ok("status")["mapping_count"].get<std::size_t>(), before);
  // Saving an empty object falls back to the default style.
  f.ok("save_settings", {{"settings", json::object()}});
  EXPECT_EQ(f.ok("get_settings")["style"], "Placeholder");
}

// While the stored settings have no known kinds, every read adds Region to both the known and the
// disabled lists. This happens only in the reply; the session's record is left as it was.
TEST(WebCommandsTest, RegionIsMigratedOnEveryReadUntilSaved) {
  Fixture f;
  json first = f.ok("get_settings");
  EXPECT_EQ(first["known_kinds"], json::array({"Region"}));
  EXPECT_EQ(first["disabled_kinds"], json::array({"Region"}));
  EXPECT_EQ(f.ok("get_settings"), first);  // the session's record is untouched
  {
    // The session's state is read directly, under the lock that guards it.
    std::lock_guard lock(f.session->mutex);
    EXPECT_TRUE(f.session->state.settings.known_kinds.empty());
  }
  // Once saved with Region enabled, the stored known list names Region, so later reads no longer
  // disable it.
  first["disabled_kinds"] = json::array();
  f.ok("save_settings", {{"settings", first}});
  json after = f.ok("get_settings");
  EXPECT_EQ(after["disabled_kinds"], json::array());
  EXPECT_EQ(after["known_kinds"], json::array({"Region"}));
  std::vector<std::string> keys;
  // The full key list, in sorted order, pins down every field of the settings reply.
  for (auto it = after.begin(); it != after.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"auto_report", "auto_update", "custom_rules",
                                            "disabled_kinds", "known_kinds", "my_schemes", "scheme",
                                            "style", "whitelist"}));
}

TEST(WebCommandsTest, RulesAndSchemes) {
  Fixture f;
  // check_rules returns [index, message] only for the patterns it refuses: the unbalanced "(" at 0
  // and the empty pattern at 2.
  json refused = f.ok("check_rules", {{"patterns", json::array({"(", "合同\\d+", ""})}});
  ASSERT_EQ(refused.size(), 2u) << refused.dump();
  EXPECT_EQ(refused[0][0], 0);
  EXPECT_TRUE(refused[0][1].get<std::string>().starts_with("写法有误：")) << refused.dump();
  EXPECT_EQ(refused[1][0], 2);
  EXPECT_EQ(f.ok("check_rules", {{"patterns", json::array()}}), json::array());

  std::string many;
  // Eighty numbered matches are written, so the cap on test_rule's reply shows.
  for (int i = 0; i < 80; ++i) many += "合同" + std::to_string(100 + i) + "，";
  json found = f.ok("test_rule", {{"pattern", "合同\\d+"}, {"text", many}});
  // Only the first 50 matches come back, in text order: 合同100 through 合同149.
  ASSERT_EQ(found.size(), 50u);
  EXPECT_EQ(found[0], "合同100");
  EXPECT_EQ(found[49], "合同149");
  // A pattern that can match nothing is refused as an error, not answered with empty hits.
  EXPECT_EQ(f.error("test_rule", {{"pattern", "a*"}, {"text", "x"}}),
            "这条规则能匹配空内容，请写得具体一些");

  // schemes answers a pair: the list of built-in schemes and the list of kind names.
  json schemes = f.ok("schemes");
  ASSERT_EQ(schemes.size(), 2u);
  EXPECT_EQ(schemes[0].size(), 9u);
  EXPECT_EQ(schemes[0][0]["id"], "general");
  EXPECT_EQ(schemes[0][8]["id"], "ecommerce");
  EXPECT_EQ(schemes[1].size(), 44u);
  EXPECT_EQ(schemes[1][0], "Person");
  EXPECT_EQ(schemes[1][43], "Custom");
}

}  // namespace
}  // namespace ostrel

/*
 * Turns the JSON reader's English error messages into Chinese. take_position first cuts a trailing
 * " at line L column C" off the message and turns it into a Chinese suffix. message_zh then
 * matches the rest against known message shapes, and the first shape that matches wins.
 * reader_text_zh returns text holding non-ASCII bytes unchanged, except for five prefixes whose
 * messages quote keys or values from the input. body_error_zh puts the failing value's path in
 * front of that text, and readable_text keeps only the non-ASCII links of an error chain.
 */
#include "records/reader_text_zh.h"

#include <array>
#include <utility>

namespace ostrel {

namespace {

bool all_digits(std::string_view s) {
  // Empty is refused, so " at line  column 3" is not taken for a position.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Splits off " at line L column C" into "（第 L 行第 C 列）".
std::string take_position(std::string_view& message) {
  // The last occurrence is used, so an earlier " at line " inside quoted text is passed over; 9
  // and 8 below are the lengths of " at line " and " column ".
  const auto at = message.rfind(" at line ");
  if (at == std::string_view::npos) return {};
  std::string_view rest = message.substr(at + 9);
  const auto col = rest.find(" column ");
  if (col == std::string_view::npos) return {};
  std::string_view line = rest.substr(0, col);
  std::string_view column = rest.substr(col + 8);
  // Any non-digit on either side means this is not a position: the message stays whole and no
  // suffix is given.
  if (!all_digits(line) || !all_digits(column)) return {};
  message = message.substr(0, at);
  return "（第 " + std::string(line) + " 行第 " + std::string(column) + " 列）";
}

// The text between the first pair of backticks after `prefix`.
std::string_view quoted_after(std::string_view message, std::string_view prefix) {
  // Expects message to start with prefix, whose last character is the opening backtick; with no
  // closing backtick the whole rest comes back, e.g. "missing field `name`" gives "name".
  std::string_view rest = message.substr(prefix.size());
  const auto end = rest.find('`');
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

// What the reader met: "null", "boolean `true`", "integer `1`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string unexpected_zh(std::string_view what) {
  // Backticks are stripped only when both ends have one, so "integer `1`" gives "1".
  auto ticked = [&](std::string_view prefix) {
    std::string_view v = what.substr(prefix.size());
    if (v.size() >= 2 && v.front() == '`' && v.back() == '`') v = v.substr(1, v.size() - 2);
    return std::string(v);
  };
  if (what == "null") return "空值 null";
  if (what == "sequence") return "数组";
  if (what == "map") return "对象";
  if (what.starts_with("boolean ")) return "布尔值 " + ticked("boolean ");
  if (what.starts_with("integer ")) return "整数 " + ticked("integer ");
  if (what.starts_with("floating point ")) return "小数 " + ticked("floating point ");
  // Strings keep their double quotes exactly as the reader wrote them; only the "string " word is
  // replaced.
  if (what.starts_with("string ")) return "文字 " + std::string(what.substr(7));
  // Any other description falls back to a generic phrase.
  return "别的值";
}

// What the reader wanted, when it is one of the readers' own descriptions.
std::string expected_zh(std::string_view expected) {
  // Matching is by exact equality only, so an unlisted type name gets no translation.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kNames = {{
      {"a string", "文字"},
      {"a sequence", "数组"},
      {"a boolean", "true 或 false"},
      {"a map", "对象"},
      {"string or map", "文字或对象"},
      {"map with a single key", "只有一个键的对象"},
      {"u64", "非负整数"},
      {"usize", "非负整数"},
      {"u32", "非负整数"},
      {"u16", "非负整数"},
      {"u8", "非负整数"},
      {"i64", "整数"},
      {"i32", "整数"},
      {"a number", "数字"},
  }};
  for (const auto& [english, chinese] : kNames) {
    if (expected == english) return std::string(chinese);
  }
  if (expected.starts_with("struct ")) return "对象";
  // Empty means unknown; mismatch_zh then drops the "expected" clause.
  return {};
}

// "U, expected E" as "应为 E，收到的是 U".
std::string mismatch_zh(std::string_view rest) {
  std::string_view unexpected = rest;
  std::string expected;
  // rfind keeps a received string containing ", expected " inside U; "string \"a\", expected a
  // map" splits into "string \"a\"" and "a map".
  const auto cut = rest.rfind(", expected ");
  if (cut != std::string_view::npos) {
    unexpected = rest.substr(0, cut);
    expected = expected_zh(rest.substr(cut + 11));
  }
  // An unknown expectation leaves only the received part.
  std::string out = expected.empty() ? std::string() : "应为" + expected + "，";
  return out + "收到的是" + unexpected_zh(unexpected);
}

// The list of a variant message's names, "`A`, `B`" as "A、B".
std::string variant_names_zh(std::string_view names) {
  // Backticks are dropped, each comma becomes the Chinese list comma, and the blank right after it
  // is skipped.
  std::string out;
  for (char c : names) {
    if (c == '`') continue;
    if (c == ',') {
      out += "、";
      continue;
    }
    if (c == ' ' && !out.empty() && out.ends_with("、")) continue;
    out += c;
  }
  return out;
}

// Any byte of 0x80 or above is part of a multi-byte UTF-8 character.
bool has_non_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Takes a message whose position is already removed; checks run in order, and anything unmatched
// gets a generic JSON-syntax phrase.
std::string message_zh(std::string_view m) {
  if (m.starts_with("missing field `"))
    return "缺少 " + std::string(quoted_after(m, "missing field `"));
  if (m.starts_with("duplicate field `")) {
    return std::string(quoted_after(m, "duplicate field `")) + " 出现了两次";
  }
  if (m.starts_with("invalid type: ")) return "类型不对：" + mismatch_zh(m.substr(14));
  if (m.starts_with("invalid value: ")) return "取值不对：" + mismatch_zh(m.substr(15));
  if (m.starts_with("invalid length ")) {
    // "invalid length 0, expected ..." keeps only "0"; everything from the comma on is dropped.
    std::string_view n = m.substr(15);
    n = n.substr(0, n.find(','));
    return "个数不对：有 " + std::string(n) + " 个";
  }
  if (m.starts_with("unknown variant `")) {
    std::string out = "不认识的取值 " + std::string(quoted_after(m, "unknown variant `"));
    // 16 is the length of "expected one of "; without the list only the unknown name is reported.
    const auto list = m.find("expected one of ");
    if (list != std::string_view::npos)
      out += "，可选的有 " + variant_names_zh(m.substr(list + 16));
    return out;
  }
  if (m == "recursion limit exceeded") return "嵌套太深";
  if (m.starts_with("EOF while parsing")) return "内容不完整，提前结束了";
  if (m == "trailing characters") return "一个 JSON 值之后还有别的内容";
  if (m == "trailing comma") return "多了一个逗号";
  if (m == "number out of range") return "数字超出范围";
  if (m == "invalid number") return "数字写法不对";
  if (m == "expected value") return "这里应是一个值";
  if (m.starts_with("expected `")) {
    std::string out = "这里应是 ";
    // Index 9 is the first backtick after "expected "; backticks are skipped and " or " becomes
    // the Chinese "or", so "expected `,` or `]`" yields ", 或 ]" after the prefix.
    for (std::size_t i = 9; i < m.size(); ++i) {
      if (m.substr(i).starts_with(" or ")) {
        out += " 或 ";
        i += 3;
      } else if (m[i] != '`') {
        out += m[i];
      }
    }
    return out;
  }
  if (m == "key must be a string") return "对象的键必须是带引号的文字";
  // Any message mentioning escape or unicode gets the escape text.
  if (m.find("escape") != std::string_view::npos || m.find("unicode") != std::string_view::npos) {
    return "文字里的转义写法不对";
  }
  if (m.find("control character") != std::string_view::npos) {
    return "文字里有未转义的控制字符";
  }
  return "JSON 写法不对";
}

}  // namespace

std::string reader_text_zh(std::string_view message) {
  // Non-ASCII text is taken as already Chinese, but these five reader messages quote names or
  // values from the input, which may themselves be non-ASCII.
  if (has_non_ascii(message) && !message.starts_with("invalid type: ") &&
      !message.starts_with("invalid value: ") && !message.starts_with("unknown variant `") &&
      !message.starts_with("missing field `") && !message.starts_with("duplicate field `")) {
    return std::string(message);
  }
  std::string_view m = message;
  // The position is removed first so that exact comparisons such as "trailing comma" see the bare
  // message.
  const std::string position = take_position(m);
  return message_zh(m) + position;
}

std::string readable_text(const Error& error) {
  std::string out;
  // ASCII-only links are dropped, and the rest are joined with ": " in chain order.
  for (const std::string& link : error.chain()) {
    if (!has_non_ascii(link)) continue;
    if (!out.empty()) out += ": ";
    out += link;
  }
  // When every link is ASCII-only, the outermost plain message is used.
  return out.empty() ? error.plain() : out;
}

std::string body_error_zh(const JsonError& error) {
  const std::string text = reader_text_zh(error.text());
  // Without a path, only the translated text is returned.
  if (error.path.empty()) return text;
  return "位置 " + error.path + "：" + text;
}

}  // namespace ostrel

/*
 * Writes JSON text. append_json_string is the single string escaper: the compact writer and
 * PrettyWriter route every key and string through it, while numbers, booleans and null come from
 * nlohmann's dump in replace mode. PrettyWriter tracks nesting in depth_ and keeps one has-members
 * flag per open object or array in has_members_. Each key or item call must fall inside an open
 * container, and every begin_* must be closed by the matching end_*.
 */
#include "records/pretty_writer.h"

#include "records/utf8_scan.h"

namespace ostrel {

void append_json_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  const char* data = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    for (;;) {
      while (i < n && !kJsonStop.stop[static_cast<unsigned char>(data[i])]) ++i;
      if (i >= n || static_cast<unsigned char>(data[i]) < 0x80) break;
      std::size_t len = utf8_sequence_length(s, i);
      // A length of 0 marks an invalid sequence, so the run ends and the byte is handled below.
      if (len == 0) break;
      i += len;
    }
    out.append(data + run, i - run);
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c >= 0x80) {
      // Not valid UTF-8: one replacement character per bad byte.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out += '"';
}

namespace {

void append_compact(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, k);
        out += ':';
        append_compact(out, v);
      }
      out += '}';
      break;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& v : value.get_ref<const nlohmann::json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_compact(out, v);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      break;
    default:
      // Numbers, booleans and null; the replace handler keeps dump from throwing.
      out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace

void PrettyWriter::newline_indent() {
  out_ += '\n';
  // Adds depth_ copies of indent_, so at depth 2 with the default indent the line starts with four
  // spaces.
  for (int d = 0; d < depth_; ++d) out_ += indent_;
}

void PrettyWriter::begin_object() {
  out_ += '{';
  ++depth_;
  has_members_.push_back(false);
}

void PrettyWriter::key(std::string_view name) {
  // The innermost container's flag says whether a comma is needed, so none goes before its first
  // member.
  if (has_members_.back()) out_ += ',';
  has_members_.back() = true;
  newline_indent();
  append_json_string(out_, name);
  out_ += ": ";
}

void PrettyWriter::end_object() {
  // depth_ drops before the closing line so the brace lines up with its parent. An empty object
  // stays "{}", while begin_object, key("a"), write_bool(true), end_object gives "{\n  \"a\":
  // true\n}".
  --depth_;
  bool any = has_members_.back();
  has_members_.pop_back();
  if (any) newline_indent();
  out_ += '}';
}

void PrettyWriter::begin_array() {
  out_ += '[';
  ++depth_;
  has_members_.push_back(false);
}

void PrettyWriter::item() {
  if (has_members_.back()) out_ += ',';
  has_members_.back() = true;
  newline_indent();
}

void PrettyWriter::end_array() {
  --depth_;
  bool any = has_members_.back();
  has_members_.pop_back();
  if (any) newline_indent();
  out_ += ']';
}

void PrettyWriter::write_string(std::string_view s) {
  append_json_string(out_, s);
}

void PrettyWriter::write_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      begin_object();
      for (const auto& [k, v] : value.get_ref<const nlohmann::json::object_t&>()) {
        key(k);
        write_value(v);
      }
      end_object();
      break;
    case nlohmann::json::value_t::array:
      begin_array();
      for (const auto& v : value.get_ref<const nlohmann::json::array_t&>()) {
        item();
        write_value(v);
      }
      end_array();
      break;
    case nlohmann::json::value_t::string:
      write_string(value.get_ref<const std::string&>());
      break;
    default:
      out_ += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

std::string to_compact_json(const nlohmann::json& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

std::string to_pretty_json(const nlohmann::json& value) {
  // Unlike PrettyWriter and to_compact_json, this form uses nlohmann's own layout and escaping,
  // replacing invalid UTF-8 instead of throwing.
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ostrel

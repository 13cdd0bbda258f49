// Text writers for JSON: a pretty writer that keeps members in the order the
// caller writes them (the settings file), and the compact and indented
// forms of JSON values. Invalid UTF-8 is written as U+FFFD, never thrown on.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class PrettyWriter {
 public:
  explicit PrettyWriter(std::string indent = "  ", int depth = 0)
      : indent_(std::move(indent)), depth_(depth) {}

  void begin_object();
  // Starts a member: the separator, a line break, the indentation and "key": .
  void key(std::string_view name);
  void end_object();
  void begin_array();
  // Starts an element: the separator, a line break and the indentation.
  void item();
  void end_array();

  void write_bool(bool b) { out_ += b ? "true" : "false"; }
  void write_string(std::string_view s);
  void write_raw(std::string_view s) { out_ += s; }
  // Any JSON value, objects with their keys in byte order, nested levels
  // indented like the rest of the text.
  void write_value(const nlohmann::json& value);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void newline_indent();

  std::string out_;
  std::string indent_;
  int depth_;
  std::vector<bool> has_members_;
};

// JSON string literal: quote and backslash escaped, \b \t \n \f \r, other
// control characters as \u00XX, everything else as UTF-8.
void append_json_string(std::string& out, std::string_view s);

std::string to_compact_json(const nlohmann::json& value);
std::string to_pretty_json(const nlohmann::json& value);

}  // namespace ostrel

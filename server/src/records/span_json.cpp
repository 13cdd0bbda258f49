/*
 * Turns spans over a text into JSON objects for the browser. The text is first made valid UTF-8,
 * and one CharWalker resolves each span's start and end into a slice. write_span_fields then fills
 * one object per span through ValueFields, which stores numbers, names and strings as members of
 * that object.
 */
#include "records/span_json.h"

#include <string>

#include "text/char_walker.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

using json = nlohmann::json;

class ValueFields {
 public:
  explicit ValueFields(json& object) : object_(object) {}
  void number(std::string_view key, std::size_t n) { object_[std::string(key)] = n; }
  void name(std::string_view key, std::string_view name) { string(key, name); }
  void string(std::string_view key, std::string_view text) {
    object_[std::string(key)] = std::string(text);
  }

 private:
  json& object_;
};

}  // namespace

std::vector<std::string_view> span_texts(const std::vector<Span>& spans, std::string_view text) {
  CharWalker walker(text);
  std::vector<std::string_view> texts;
  texts.reserve(spans.size());
  // One slice per span, in span order.
  for (const Span& span : spans) texts.push_back(walker.slice(span.start, span.end));
  return texts;
}

json spans_to_value(const std::vector<Span>& spans, std::string_view text) {
  std::string repaired;
  // When the text needs repair, the corrected bytes live in repaired and text points into them, so
  // repaired must outlive the slices.
  text = valid_utf8(text, repaired);
  const std::vector<std::string_view> texts = span_texts(spans, text);
  json out = json::array();
  // texts[i] belongs to spans[i], since span_texts pushes exactly one slice per span.
  for (std::size_t i = 0; i < spans.size(); ++i) {
    json object = json::object();
    ValueFields fields(object);
    write_span_fields(fields, spans[i], texts[i], SpanForm::Browser);
    out.push_back(std::move(object));
  }
  return out;
}

}  // namespace ostrel

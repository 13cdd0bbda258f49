// The JSON form of found spans, written by one function for every road that
// answers spans (the REST detect, the browser's detect and open): one
// object per span, keys in byte order: "end", "kind" (the variant name),
// "label" (its Chinese label), "source" (the browser's form only: its
// review tells the user's own findings apart), "start", "text". Positions
// are characters of the text the spans were found in, and "text" is each
// span's characters cut from that text.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "core/kinds.h"

namespace ostrel {

enum class SpanForm { Api, Browser };

// Hands the fields of `span` to `out` in key order, as out.number(key, n),
// out.name(key, name) for a name from the program's own tables (nothing
// in it needs escaping) and out.string(key, text); `span_text` is its
// characters.
template <typename Out>
void write_span_fields(Out& out, const Span& span, std::string_view span_text, SpanForm form) {
  out.number("end", span.end);
  out.name("kind", kind_name(span.kind));
  out.name("label", kind_label(span.kind));
  if (form == SpanForm::Browser) out.name("source", source_name(span.source));
  out.number("start", span.start);
  out.string("text", span_text);
}

// The characters of each span in `text` (valid UTF-8), cut in one walk
// over the text when the spans come sorted by start; a span reaching past
// the end is cut at the end.
std::vector<std::string_view> span_texts(const std::vector<Span>& spans, std::string_view text);

// The browser's form: an array of span objects. A `text` that is not valid
// UTF-8 is read with its invalid bytes repaired, as detection read it.
nlohmann::json spans_to_value(const std::vector<Span>& spans, std::string_view text);

}  // namespace ostrel

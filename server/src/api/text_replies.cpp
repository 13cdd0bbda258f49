#include "api/text_replies.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "files/output_files.h"
#include "records/pretty_writer.h"

namespace ostrel {

namespace {

// Bytes append_json_string writes for valid UTF-8 `s`, quotes included.
std::size_t json_string_size(std::string_view s) {
  std::size_t n = 2;
  for (unsigned char c : s) {
    if (c >= 0x20 && c != '"' && c != '\\') {
      n += 1;
    } else if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' ||
               c == '\r') {
      n += 2;
    } else {
      n += 6;  // \u00XX
    }
  }
  return n;
}

// Each reply is written twice by the same code: once into a counter that
// sizes it, once into the string reserved to that size.
class SizeCounter {
 public:
  void raw(std::string_view s) { size_ += s.size(); }
  void string(std::string_view s) { size_ += json_string_size(s); }
  void base64(std::string_view bytes) { size_ += base64_size(bytes.size()); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

class StringWriter {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void raw(std::string_view s) { out_.append(s); }
  void string(std::string_view s) { append_json_string(out_, s); }
  void base64(std::string_view bytes) { append_base64(out_, bytes); }

 private:
  std::string& out_;
};

template <typename Out>
void write_number(Out& out, std::size_t n) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// What a span's JSON holds between its end and its start, per kind:
// `,"kind":"…","label":"…","start":`, escaped once for the process.
std::string_view kind_fields(Kind kind) {
  static const std::array<std::string, kKindCount> fields = [] {
    std::array<std::string, kKindCount> all;
    for (std::size_t k = 0; k < kKindCount; ++k) {
      std::string& f = all[k];
      f = ",\"kind\":";
      append_json_string(f, kKindNames[k]);
      f += ",\"label\":";
      append_json_string(f, kKindLabels[k]);
      f += ",\"start\":";
    }
    return all;
  }();
  return fields[static_cast<uint8_t>(kind)];
}

template <typename Out>
void write_span(Out& out, const Span& span, std::string_view span_text) {
  out.raw("{\"end\":");
  write_number(out, span.end);
  out.raw(kind_fields(span.kind));
  write_number(out, span.start);
  out.raw(",\"text\":");
  out.string(span_text);
  out.raw("}");
}

// Byte offsets of character positions of valid UTF-8, asked in rising
// order: each answer walks on from the last one, so sorted spans walk the
// text once. An earlier position starts the walk over.
class CharWalker {
 public:
  explicit CharWalker(std::string_view text) : text_(text) {}

  // Positions past the end give the end.
  std::size_t byte_at(std::size_t pos) {
    if (pos < pos_) pos_ = byte_ = 0;
    while (pos_ < pos && byte_ < text_.size()) {
      byte_ += sequence_length(static_cast<unsigned char>(text_[byte_]));
      ++pos_;
    }
    return std::min(byte_, text_.size());
  }

  // The characters [start, end), clamped to the text.
  std::string_view slice(std::size_t start, std::size_t end) {
    const std::size_t from = byte_at(std::min(start, end));
    return text_.substr(from, byte_at(end) - from);
  }

 private:
  static std::size_t sequence_length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t byte_ = 0;
};

// The spans' texts are found once, for both writings of the reply.
template <typename Out>
void write_detect_reply(Out& out, const std::vector<Span>& spans,
                        const std::vector<std::string_view>& texts) {
  out.raw("{\"spans\":[");
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i > 0) out.raw(",");
    write_span(out, spans[i], texts[i]);
  }
  out.raw("]}");
}

// {"entries": {...}}; the entries are ordered by their keys' bytes already.
template <typename Out>
void write_mapping_entries(Out& out, const Mapping& mapping) {
  out.raw("{\"entries\":{");
  bool first = true;
  for (const auto& [placeholder, text] : mapping.entries) {
    if (!first) out.raw(",");
    first = false;
    out.string(placeholder);
    out.raw(":");
    out.string(text);
  }
  out.raw("}}");
}

template <typename Out>
void write_mask_reply(Out& out, std::size_t count, const Mapping& mapping, std::string_view masked,
                      bool restorable) {
  out.raw("{\"count\":");
  write_number(out, count);
  out.raw(",\"mapping\":");
  write_mapping_entries(out, mapping);
  out.raw(",\"masked\":");
  out.string(masked);
  out.raw(restorable ? ",\"restorable\":true}" : ",\"restorable\":false}");
}

template <typename Out>
void write_mask_file_reply(Out& out, std::size_t count, std::string_view file_bytes,
                           std::string_view filename, const Mapping& mapping) {
  out.raw("{\"count\":");
  write_number(out, count);
  out.raw(",\"data\":\"");
  out.base64(file_bytes);
  out.raw("\",\"filename\":");
  out.string(filename);
  out.raw(",\"mapping\":");
  write_mapping_entries(out, mapping);
  out.raw("}");
}

template <typename Write>
std::string sized_reply(const Write& write) {
  SizeCounter counter;
  write(counter);
  std::string out;
  out.reserve(counter.size());
  StringWriter writer(out);
  write(writer);
  return out;
}

}  // namespace

std::string detect_reply_json(const std::vector<Span>& spans, std::string_view text) {
  CharWalker walker(text);
  std::vector<std::string_view> texts;
  texts.reserve(spans.size());
  for (const Span& s : spans) texts.push_back(walker.slice(s.start, s.end));
  return sized_reply([&](auto& out) { write_detect_reply(out, spans, texts); });
}

std::string mask_reply_json(std::size_t count, const Mapping& mapping, std::string_view masked,
                            bool restorable) {
  return sized_reply([&](auto& out) { write_mask_reply(out, count, mapping, masked, restorable); });
}

std::string mask_file_reply_json(std::size_t count, std::string_view file_bytes,
                                 std::string_view filename, const Mapping& mapping) {
  return sized_reply(
      [&](auto& out) { write_mask_file_reply(out, count, file_bytes, filename, mapping); });
}

std::string restore_reply_json(std::string_view text) {
  return sized_reply([&](auto& out) {
    out.raw("{\"text\":");
    out.string(text);
    out.raw("}");
  });
}

}  // namespace ostrel

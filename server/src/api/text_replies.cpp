#include "api/text_replies.h"

#include <charconv>
#include <cstring>

#include "files/output_files.h"
#include "records/pretty_writer.h"
#include "records/span_json.h"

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

// The fields of a span as members of the object being written. A reply of
// many spans is mostly keys, numbers and names: each such member goes out
// as one piece, the key (plain ASCII) and a name needing no escaping.
template <typename Out>
class MemberWriter {
 public:
  explicit MemberWriter(Out& out) : out_(out) {}
  void number(std::string_view key, std::size_t n) {
    Piece piece = start(key);
    piece.n = static_cast<std::size_t>(
        std::to_chars(piece.bytes + piece.n, piece.bytes + sizeof piece.bytes, n).ptr -
        piece.bytes);
    out_.raw(piece.view());
  }
  void name(std::string_view key, std::string_view name) {
    Piece piece = start(key);
    if (piece.n + name.size() + 2 > sizeof piece.bytes) {
      out_.raw(piece.view());
      out_.raw("\"");
      out_.raw(name);
      out_.raw("\"");
      return;
    }
    piece.put("\"");
    piece.put(name);
    piece.put("\"");
    out_.raw(piece.view());
  }
  void string(std::string_view key, std::string_view text) {
    out_.raw(start(key).view());
    out_.string(text);
  }

 private:
  struct Piece {
    char bytes[64];
    std::size_t n = 0;
    // The callers keep within the 64 bytes.
    void put(std::string_view s) {
      std::memcpy(bytes + n, s.data(), s.size());
      n += s.size();
    }
    std::string_view view() const { return std::string_view(bytes, n); }
  };

  // `,"key":`, without the comma for the first member; the keys of a span
  // are a few letters.
  Piece start(std::string_view key) {
    Piece piece;
    piece.put(first_ ? "\"" : ",\"");
    first_ = false;
    piece.put(key);
    piece.put("\":");
    return piece;
  }

  Out& out_;
  bool first_ = true;
};

template <typename Out>
void write_span(Out& out, const Span& span, std::string_view span_text) {
  out.raw("{");
  MemberWriter<Out> members(out);
  write_span_fields(members, span, span_text, SpanForm::Api);
  out.raw("}");
}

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
  const std::vector<std::string_view> texts = span_texts(spans, text);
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

std::string restore_reply_json(std::string_view text, const RestoreReport& report) {
  return sized_reply([&](auto& out) {
    out.raw("{\"restored\":");
    write_number(out, report.restored);
    out.raw(",\"text\":");
    out.string(text);
    out.raw(",\"unrestored\":[");
    for (std::size_t i = 0; i < report.unrestored.size(); ++i) {
      if (i > 0) out.raw(",");
      out.string(report.unrestored[i]);
    }
    out.raw("]}");
  });
}

}  // namespace ostrel

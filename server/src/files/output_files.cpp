#include "files/output_files.h"

#include "records/pretty_writer.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

constexpr std::string_view kNoName = "文件";

bool is_dot_name(std::string_view component) {
  return component.empty() || component == "." || component == "..";
}

// The position of the dot that starts the extension, or npos: none for a
// name without a dot, whose only dot leads, or "..".
std::size_t extension_dot(std::string_view component) {
  if (component == "..") return std::string_view::npos;
  const std::size_t dot = component.rfind('.');
  return dot == 0 ? std::string_view::npos : dot;
}

std::string lower_ascii_letters(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool has_control_byte(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The text shown for a refused extension: invalid UTF-8 and control
// characters as U+FFFD.
std::string shown_extension(std::string_view ext) {
  std::string out;
  for (char32_t c : chars_from_utf8(sanitize_utf8(ext))) {
    append_utf8(out, c < 0x20 || c == 0x7F ? U'\uFFFD' : c);
  }
  return out;
}

}  // namespace

std::string_view last_name_component(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

std::string output_extension(std::string_view source_name, const Document& doc) {
  if (doc.ext) return std::string(default_extension(doc.kind));
  const std::string_view component = last_name_component(source_name);
  const std::size_t dot = extension_dot(component);
  if (dot == std::string_view::npos) return std::string(default_extension(doc.kind));
  return std::string(component.substr(dot + 1));
}

std::string output_file_name(std::string_view source_name, std::string_view tag,
                             std::string_view ext) {
  const std::string_view component = last_name_component(source_name);
  std::string_view stem = kNoName;
  if (!is_dot_name(component)) {
    const std::size_t dot = extension_dot(component);
    stem = dot == std::string_view::npos ? component : component.substr(0, dot);
  }
  for (std::string_view earlier : {kTagMasked, kTagRestored, kTagBlackedOut}) {
    const std::string suffix = "（" + std::string(earlier) + "）";
    while (stem.ends_with(suffix)) stem.remove_suffix(suffix.size());
  }
  if (stem.empty()) stem = kNoName;
  std::string out(stem);
  out += "（";
  out += tag;
  out += "）.";
  out += ext;
  return out;
}

std::string percent_encode_filename(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

nlohmann::json download_reply_value(std::string_view name, std::string_view bytes,
                                    nlohmann::json result) {
  std::string data;
  append_base64(data, bytes);
  nlohmann::json download = nlohmann::json::object();
  download["data"] = std::move(data);
  download["name"] = std::string(name);
  nlohmann::json out = nlohmann::json::object();
  out["download"] = std::move(download);
  out["result"] = std::move(result);
  return out;
}

std::string download_reply(std::string_view name, std::string_view bytes,
                           const nlohmann::json& result) {
  return to_compact_json(download_reply_value(name, bytes, result));
}

std::string blackout_reply_json(std::size_t count, std::string_view bytes,
                                std::string_view filename) {
  std::string out;
  out.reserve(base64_size(bytes.size()) + filename.size() * 6 + 64);
  out += "{\"count\":";
  out += std::to_string(count);
  out += ",\"data\":\"";
  append_base64(out, bytes);
  out += "\",\"filename\":";
  append_json_string(out, filename);
  out += "}";
  return out;
}

Result<std::string> upload_extension(std::string_view name) {
  const std::string_view component = last_name_component(name);
  const std::size_t dot = extension_dot(component);
  if (dot == std::string_view::npos) {
    // Without an extension the file is "bin", which no kind takes.
    return unsupported_type_error("bin");
  }
  const std::string_view ext = component.substr(dot + 1);
  if (has_control_byte(ext) || !is_valid_utf8(ext))
    return unsupported_type_error(shown_extension(lower_ascii_letters(ext)));
  std::string lower = lower_ascii_letters(ext);
  auto kind = file_kind("upload." + lower);
  if (!kind) return std::move(kind).error();
  return lower;
}

Result<Document> load_uploaded_document(std::string_view name, std::string bytes, OcrEngine* ocr,
                                        const LoadProgress& progress) {
  auto ext = upload_extension(name);
  if (!ext) return std::move(ext).error();
  return load_document_bytes("upload." + *ext, std::move(bytes), ocr, progress);
}

}  // namespace ostrel

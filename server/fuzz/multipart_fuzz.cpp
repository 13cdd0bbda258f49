// Fuzz target for the multipart reader and the decoding of text parts:
// whatever a client sends as a form, the reader stops cleanly, every part's
// bytes lie inside the body in arrival order, and each text decodes to
// valid UTF-8. The browser's uploads read the same form into files paired
// with folder paths, and every folder path becomes an archive folder that
// cannot climb out or hold control characters. The first line of the input
// is the boundary, the rest the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/multipart.h"
#include "text/unicode.h"
#include "web/upload_names.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_entry_folder(std::string_view rel) {
  const std::string folder = ostrel::clean_entry_folder(rel);
  check(ostrel::is_valid_utf8(folder));
  check(!folder.starts_with('/') && !folder.ends_with('/'));
  check(folder.find("//") == std::string::npos && folder.find('\\') == std::string::npos);
  for (unsigned char c : folder) check(c >= 0x20 && c != 0x7F);
  std::size_t pos = 0;
  while (pos <= folder.size()) {
    std::size_t cut = folder.find('/', pos);
    if (cut == std::string::npos) cut = folder.size();
    const std::string_view part = std::string_view(folder).substr(pos, cut - pos);
    check(part != "." && part != "..");
    pos = cut + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  if (eol == std::string_view::npos) return 0;
  const std::string_view boundary = input.substr(0, eol);
  // A copy of its own, so that reads past the body are caught.
  const std::string body(input.substr(eol + 1));

  auto from_type =
      ostrel::multipart_boundary("multipart/form-data; boundary=" + std::string(boundary));
  if (from_type) check(!from_type->empty());

  ostrel::output_position(body);
  check_entry_folder(body);
  if (auto files = ostrel::read_upload_files(body, boundary)) {
    check(!files->empty());
    for (const auto& file : *files) {
      check(ostrel::is_valid_utf8(file.rel));
      check_entry_folder(file.rel);
    }
  }

  auto parts = ostrel::read_multipart(body, boundary);
  if (!parts) return 0;
  check(parts->size() <= ostrel::kMaxFormParts);
  const char* last_end = body.data();
  for (const auto& part : *parts) {
    check(part.data.data() >= last_end);
    check(part.data.data() + part.data.size() <= body.data() + body.size());
    last_end = part.data.data() + part.data.size();
    if (part.filename) check(ostrel::is_valid_utf8(*part.filename));
    check(ostrel::is_valid_utf8(ostrel::decode_part_text(part.data, part.content_type)));
  }
  return 0;
}

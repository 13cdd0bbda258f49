// Runs the document road from the command line:
//   doc_tool text FILE      the extracted text
//   doc_tool anchors FILE   one line per anchor: tag, entry, byte range,
//                           character range and the XML slice as stored
// Errors go to standard error as the server would show them, exit code 1.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "formats/load.h"

namespace {

using namespace ostrel;

// Control characters written out, so that each anchor stays on one line.
std::string one_line(std::string_view slice) {
  std::string out;
  out.reserve(slice.size());
  for (char c : slice) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void print_anchors(const Document& doc) {
  for (const TextAnchor& a : doc.anchors) {
    const std::string& part = doc.parts.at(a.part);
    std::cout << static_cast<int>(a.tag) << '\t' << doc.entry_names[a.part] << '\t' << a.byte_start
              << ".." << a.byte_end << '\t' << a.char_start << ".." << a.char_start + a.char_len
              << '\t'
              << one_line(std::string_view(part).substr(a.byte_start, a.byte_end - a.byte_start))
              << '\n';
  }
}

int usage() {
  std::cerr << "用法：doc_tool text|anchors 文件\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string_view command = argv[1];
  if (command != "text" && command != "anchors") return usage();
  auto doc = load_document(argv[2], nullptr, {});
  if (!doc) {
    std::cerr << doc.error().full() << '\n';
    return 1;
  }
  if (command == "text") {
    std::cout << doc->text;
  } else {
    print_anchors(*doc);
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

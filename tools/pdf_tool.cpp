// Runs the PDF road from the command line until the file endpoints exist:
//   pdf_tool text FILE                  one line per character: page, box, character
//   pdf_tool text --builtin FILE        the text the built-in extractor reads (no
//                                       PDFium); for a scan, the size of each page image
//   pdf_tool scan FILE PREFIX           the page images of a scan as PREFIX-N.ppm
//   pdf_tool reflow FILE                the reflowed text
//   pdf_tool text|reflow --helper FILE  the same read as the server reads it: the
//                                       file measured, the library in a helper
//                                       process (ostrel-render, see OSTREL_RENDER_HELPER)
//   pdf_tool text|reflow --measured FILE  the file measured, the library in this
//                                       process (the server's reading before helpers)
//   pdf_tool render FILE PAGE SCALE OUT.ppm
// PAGE counts from 0; SCALE is pixels per point (2.7778 for 200 dpi).
// Errors go to standard error as the server would show them, exit code 1.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "core/allocator_policy.h"
#include "helpers/pdf_helpers.h"
#include "pdf/pdf_fallback.h"
#include "pdf/pdf_library.h"
#include "pdf/pdf_text.h"
#include "pdf/reflow.h"
#include "pdf_builtin/scanned_pages.h"
#include "text/unicode.h"

namespace {

using namespace ostrel;

int usage() {
  std::cerr << "usage: pdf_tool text|reflow [--helper|--measured] FILE\n"
               "       pdf_tool text --builtin FILE\n"
               "       pdf_tool scan FILE PREFIX\n"
               "       pdf_tool render FILE PAGE SCALE OUT.ppm\n";
  return 2;
}

int fail(const Error& e) {
  std::cerr << e.full() << "\n";
  return 1;
}

std::string visible(char32_t c) {
  if (c == U'\n') return "\\n";
  if (c == U'\t') return "\\t";
  return utf8_from_char(c);
}

// Written by to_chars, which gives what printf's "%.2f" gives for a small
// part of its cost: a document prints a line for every character.
int print_text(const PdfText& pdf) {
  std::string out;
  char field[64];
  const auto put = [&](auto value, auto... format) {
    const auto end = std::to_chars(field, field + sizeof field, value, format...).ptr;
    out.append(field, end);
    out += ' ';
  };
  std::size_t at = 0;
  for (const CharBox& box : pdf.chars) {
    const char32_t c = decode_utf8(pdf.text, at);
    if (box.has_box) {
      put(static_cast<unsigned long long>(box.page));
      for (const float edge : {box.x0, box.y0, box.x1, box.y1})
        put(static_cast<double>(edge), std::chars_format::fixed, 2);
    } else {
      out += "- - - - - ";
    }
    out += visible(c);
    out += '\n';
    if (out.size() >= (std::size_t{1} << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int write_ppm(const RgbImage& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
  if (!out) return fail(error_from_message("无法写入 " + path));
  return 0;
}

// The road without PDFium: the text, or for a scan the page images that
// would go to the OCR.
int print_builtin(const std::string& bytes) {
  auto text = extract_pdf_text_fallback(bytes);
  if (text.ok()) {
    std::cout << *text;
    return 0;
  }
  if (!text.error().is_scanned()) return fail(text.error());
  auto pages = extract_scanned_pages(bytes);
  if (!pages.ok()) return fail(pages.error());
  std::cout << text.error().full() << "\n";
  for (std::size_t i = 0; i < pages->size(); ++i) {
    std::cout << "第 " << i + 1 << " 页图片 " << (*pages)[i].width << "×" << (*pages)[i].height
              << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ostrel::keep_large_blocks_in_heap();
  if (argc < 3) return usage();
  const std::string command = argv[1];
  const bool builtin = command == "text" && argc == 4 && std::string(argv[2]) == "--builtin";
  const bool read = command == "text" || command == "reflow";
  const bool helper = read && argc == 4 && std::string(argv[2]) == "--helper";
  const bool measured = read && argc == 4 && std::string(argv[2]) == "--measured";
  const char* path = builtin || helper || measured ? argv[3] : argv[2];
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(error_from_message(std::string("无法读取 ") + path));
  const std::string bytes(std::istreambuf_iterator<char>(in), {});

  if (builtin) return print_builtin(bytes);
  if (command == "scan" && argc == 4) {
    auto pages = extract_scanned_pages(bytes);
    if (!pages.ok()) return fail(pages.error());
    for (std::size_t i = 0; i < pages->size(); ++i) {
      if (int rc =
              write_ppm((*pages)[i], std::string(argv[3]) + "-" + std::to_string(i + 1) + ".ppm")) {
        return rc;
      }
    }
    return 0;
  }

  if (command == "text" || command == "reflow") {
    Result<PdfText> pdf = error_from_message("");
    if (helper) {
      PdfHelperSettings settings;
      settings.program = pdf_helper_program();
      use_pdf_helpers(settings);
      pdf = extract_pdf_text(PdfSource(bytes), ContentLimits{});
      // The helper is waited for, so that its time and memory count as ours.
      stop_pdf_helpers();
    } else if (measured) {
      pdf = extract_pdf_text_here(PdfSource(bytes), ContentLimits{});
    } else {
      pdf = extract_pdf_text(bytes);
    }
    if (!pdf.ok()) return fail(pdf.error());
    if (command == "text") return print_text(*pdf);
    std::cout << build_pdf_document(*pdf).text;
    return 0;
  }
  if (command == "render" && argc == 6) {
    const auto page = std::strtoull(argv[3], nullptr, 10);
    const float scale = std::strtof(argv[4], nullptr);
    auto image = render_pdf_page(bytes, page, scale);
    if (!image.ok()) return fail(image.error());
    return write_ppm(*image, argv[5]);
  }
  return usage();
}

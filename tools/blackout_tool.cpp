// Writes the blacked-out copy of a PDF file, scan or image:
//   blackout_tool IN OUT          the copy (a PDF, or a PNG for an image)
//   blackout_tool IN --pages      page sizes, seals and QR codes of every
//                                 page, and the boxes of every span found
// The text is found as the server finds it: the rules and the name model,
// loaded as the server loads them from $OSTREL_MODELS, else from the models
// folder of this checkout, which also gives the OCR models for a scan or
// image. Errors go to standard error, exit code 1.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "boot/model_loader.h"
#include "document/document_pages.h"
#include "formats/document_job.h"
#include "formats/load.h"

#ifndef OSTREL_MODELS_DIR
#define OSTREL_MODELS_DIR "models"
#endif

namespace {

using namespace ostrel;

int fail(const Error& error) {
  std::cerr << error.full() << '\n';
  return 1;
}

std::string models_folder() {
  if (const char* env = std::getenv("OSTREL_MODELS"); env && *env) return env;
  return OSTREL_MODELS_DIR;
}

void print_pages(const Document& doc, const std::vector<Span>& spans) {
  const std::vector<PageSize> sizes = document_page_sizes(doc);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::printf("page %zu %.2f %.2f\n", i + 1, static_cast<double>(sizes[i].first),
                static_cast<double>(sizes[i].second));
    auto regions = page_regions(doc, i);
    if (!regions.ok()) {
      std::printf("  error %s\n", regions.error().full().c_str());
      continue;
    }
    for (const RegionFinding& r : *regions) {
      std::printf("  %s %.4f %.4f %.4f %.4f\n", std::string(r.label).c_str(),
                  static_cast<double>(r.x0), static_cast<double>(r.y0), static_cast<double>(r.x1),
                  static_cast<double>(r.y1));
    }
  }
  for (const Span& s : spans) {
    std::printf("span %zu..%zu %s\n", s.start, s.end, std::string(kind_label(s.kind)).c_str());
    for (const MaskRect& r : span_regions(doc, s.start, s.end)) {
      std::printf("  page %llu %.4f %.4f %.4f %.4f\n", static_cast<unsigned long long>(r.page + 1),
                  static_cast<double>(r.x0), static_cast<double>(r.y0), static_cast<double>(r.x1),
                  static_cast<double>(r.y1));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "用法：blackout_tool 输入 输出\n      blackout_tool 输入 --pages\n";
    return 2;
  }
  const std::string in = argv[1];
  const std::string out = argv[2];
  // The server's models, loaded as the server loads them.
  Config config;
  config.models = models_folder();
  LoadedEngine loaded = load_engine(config);
  if (loaded.ner_warning) std::cerr << *loaded.ner_warning << '\n';
  Engine& engine = loaded.engine;
  auto found = find_in_file(
      start_reading_path(in),
      [](std::size_t page, std::size_t pages) {
        std::cerr << "识别第 " << page << " / " << pages << " 页\n";
      },
      [&](const EngineStep& step) { return step(engine); });
  if (!found.ok()) return fail(found.error());
  const Document& doc = found->doc;
  const std::vector<Span>* spans = &found->spans;
  if (out == "--pages") {
    print_pages(doc, *spans);
    return 0;
  }
  auto file = export_blackout_spans(doc, *spans);
  if (!file.ok()) return fail(file.error());
  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  o.write(file->bytes.data(), static_cast<std::streamsize>(file->bytes.size()));
  o.close();
  if (!o) return fail(error_from_message("写不了 " + out));
  std::cerr << spans->size() << " 处已涂黑，输出 " << file->ext << "\n";
  return 0;
}

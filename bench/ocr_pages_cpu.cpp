// The OCR side of bench/ocr_vs_tesseract.sh: loads the OCR models once, as
// the server holds them, and reads PNG pages the way the server reads an
// uploaded image (one document of one page each, the server's allocator
// policy).
//
//   ocr_pages_cpu PPOCR_DIR OUT_DIR AT_ONCE IMAGE...
//
// Prints, one "key value" line each: the resident size once the models are
// loaded (idle) and once the image decoder is loaded too, then for every page read one after the
// other its CPU seconds (process, all threads), wall seconds and minor page faults, then the same
// pages read AT_ONCE at a time (each on a thread of its own, as that many requests would): wall,
// CPU, and the cores kept busy (CPU / wall). The peak resident size above idle is given for both
// phases. The text of each page goes to OUT_DIR/<image name>.txt. With OCR_STAGES=1 it prints only
// the CPU of each stage of every page instead. Not run by `make bench`.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../engine/src/models/tests/test_images.h"
#include "core/allocator_policy.h"
#include "models/ocr_detect.h"
#include "models/ocr_pages.h"
#include "models/ocr_recognize.h"
#include "process_memory.h"

namespace {

using namespace ostrel;

double cpu_seconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return secs(use.ru_utime) + secs(use.ru_stime);
}

long minor_faults() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_minflt;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// One page as the server reads an uploaded image; its text, or empty with
// the error printed.
std::string read_page(const OcrEngine& engine, const std::string& path) {
  std::vector<RgbImage> pages;
  pages.push_back(ostrel::testing::read_png(path));
  if (pages.back().pixels.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return {};
  }
  auto text = ocr_pages(std::move(pages), &engine, nullptr);
  if (!text.ok()) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), text.error().full().c_str());
    return {};
  }
  return std::move(text->text);
}

// The CPU of the stages of one page, read one after the other as
// ocr_recognize reads it: deskew, detection, recognition.
void print_stages(const OcrEngine& engine, const std::string& path) {
  const RgbImage image = ostrel::testing::read_png(path);
  double c = cpu_seconds();
  auto lap = [&] {
    const double now = cpu_seconds();
    return now - std::exchange(c, now);
  };
  const float angle = estimate_skew(image, 4);
  const RgbImage page = std::abs(angle) >= 0.15f ? rotate_image(image, angle, 4) : image;
  const double deskew = lap();
  auto boxes = detect_text_boxes(engine, page, 4);
  const double detect = lap();
  if (!boxes.ok()) return;
  const std::vector<PixelBox> split = split_wide_boxes(page, *boxes);
  auto read = recognize_boxes(engine, page, split, 4);
  const double recognise = lap();
  std::printf("stages %s deskew %.3f detect %.3f recognise %.3f boxes %zu\n",
              base_name(path).c_str(), deskew, detect, recognise, split.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: ocr_pages_cpu PPOCR_DIR OUT_DIR AT_ONCE IMAGE...\n");
    return 2;
  }
  give_large_blocks_back();
  const std::string out_dir = argv[2];
  const std::size_t at_once = std::stoul(argv[3]);
  const std::vector<std::string> images(argv + 4, argv + argc);
  auto engine = load_ocr_engine(argv[1]);
  if (!engine.ok()) {
    std::fprintf(stderr, "%s\n", engine.error().full().c_str());
    return 1;
  }
  if (const char* stages = std::getenv("OCR_STAGES"); stages && *stages == '1') {
    for (const std::string& path : images) print_stages(*engine, path);
    return 0;
  }
  const double idle = bench::status_mb("VmRSS");
  std::printf("idle_rss_mb %.1f\n", idle);
  // The image decoder's libraries are loaded on first use and stay (about
  // 50 MB resident); the peaks are also given above the idle size with them.
  (void)ostrel::testing::read_png(images.front());
  const double decoder = bench::status_mb("VmRSS");
  std::printf("idle_with_decoder_rss_mb %.1f\n", decoder);
  bench::reset_peak();

  double cpu_total = 0;
  for (const std::string& path : images) {
    const double c0 = cpu_seconds();
    const double w0 = now_seconds();
    const long f0 = minor_faults();
    const std::string text = read_page(*engine, path);
    const double cpu = cpu_seconds() - c0;
    cpu_total += cpu;
    std::printf("page %s cpu %.3f wall %.3f faults %ld\n", base_name(path).c_str(), cpu,
                now_seconds() - w0, minor_faults() - f0);
    std::ofstream(out_dir + "/" + base_name(path) + ".txt") << text;
  }
  std::printf("serial_cpu_per_page %.3f\n", cpu_total / static_cast<double>(images.size()));
  std::printf("serial_peak_above_idle_mb %.1f (above idle with the decoder %.1f)\n",
              bench::status_mb("VmHWM") - idle, bench::status_mb("VmHWM") - decoder);

  bench::reset_peak();
  std::atomic<std::size_t> next{0};
  const double c0 = cpu_seconds();
  const double w0 = now_seconds();
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < at_once; ++t) {
    readers.emplace_back([&] {
      for (std::size_t i = next.fetch_add(1); i < images.size(); i = next.fetch_add(1)) {
        (void)read_page(*engine, images[i]);
      }
    });
  }
  for (std::thread& t : readers) t.join();
  const double wall = now_seconds() - w0;
  const double cpu = cpu_seconds() - c0;
  std::printf("at_once %zu wall %.3f cpu %.3f busy_cores %.2f\n", at_once, wall, cpu, cpu / wall);
  std::printf("at_once_peak_above_idle_mb %.1f (above idle with the decoder %.1f)\n",
              bench::status_mb("VmHWM") - idle, bench::status_mb("VmHWM") - decoder);
  return 0;
}

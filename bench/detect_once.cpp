// One detect of a benchmark text, after one that warms the patterns and
// the model up: the driver of the instruction counts in the README, which
// valgrind takes on the AVX2 steps of this code and of the runtime (it has
// no AVX-512), the machine kind the figures are for:
//   valgrind --tool=callgrind --dump-before='measured_*'
//       build/bench/detect_once 3kb [model folder | rules] [--spans]
// (one command line): its second part holds the detect's instructions, on
// every thread. Texts: 3kb (the request text), 256kb (the mixed text), dash
// (1 MB of "1-"), phrase (1 MB of "电话13812345678，"), or the path of a
// UTF-8 file. The model is the shipped one unless a folder or "rules" is
// named. --spans prints the spans found, one a line (start, end, kind,
// source), so that two models' findings can be compared with diff. Not run
// by `make bench`.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_texts.h"
#include "detect/detect.h"
#include "detect/engine.h"
#include "models/ner_model.h"

namespace {

bool print_spans = false;

std::string text_named(const std::string& name) {
  if (name == "3kb") return ostrel::bench::request_text(3 * 1024);
  if (name == "256kb") return ostrel::bench::mixed_text(256 * 1024);
  if (name == "dash") return ostrel::bench::repeated("1-", 1 << 20);
  if (name == "phrase") return ostrel::bench::repeated("电话13812345678，", 1 << 20);
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Not inlined, so that callgrind can cut its counts where they start and
// end.
__attribute__((noinline)) std::size_t measured_detect(ostrel::Engine& engine,
                                                      const std::string& text) {
  auto spans = ostrel::detect(engine, text, true);
  if (!spans.ok()) {
    std::fprintf(stderr, "%s\n", spans.error().full().c_str());
    return 0;
  }
  if (print_spans) {
    for (const ostrel::Span& s : *spans) {
      std::printf("%zu %zu %d %d\n", s.start, s.end, static_cast<int>(s.kind),
                  static_cast<int>(s.source));
    }
  }
  return spans->size();
}

__attribute__((noinline)) void measured_end(std::size_t spans) {
  std::fprintf(stderr, "%zu spans\n", spans);
}

int main(int argc, char** argv) {
  const std::string text = argc > 1 ? text_named(argv[1]) : std::string();
  if (text.empty()) {
    std::fprintf(stderr,
                 "usage: detect_once 3kb|256kb|dash|phrase|FILE [model folder | rules] "
                 "[--spans]\n");
    return 2;
  }
  std::string model = std::string(OSTREL_MODELS_DIR) + "/ner";
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--spans") == 0) {
      print_spans = true;
    } else {
      model = argv[i];
    }
  }
  ostrel::Engine engine = ostrel::new_engine();
  if (model != "rules") {
    auto ner = ostrel::load_ner_model(model, true);
    if (!ner.ok()) {
      std::fprintf(stderr, "%s\n", ner.error().full().c_str());
      return 1;
    }
    engine = ostrel::new_engine(std::move(*ner));
  }
  const bool printing = print_spans;
  print_spans = false;
  (void)ostrel::detect(engine, text, true);
  print_spans = printing;
  measured_end(measured_detect(engine, text));
  return 0;
}

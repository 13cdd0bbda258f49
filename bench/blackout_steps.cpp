// Where the processor time of a PDF black-out goes, for
// bench/blackout_vs_pdftoppm.sh; not run by `make bench`.
//
//   blackout_steps FILE.pdf
//
// The file is read as redact-file reads it (no OCR), its spans found by the
// rules alone, and then:
// - the export's page steps one after the other on this thread, each timed
//   in processor seconds: rendering at 2 pixels per point, the seal and QR
//   finders (on the pages that can hold marks, as the export runs them),
//   painting the span boxes, the JPEG encoding, and the assembly of the
//   PDF file;
// - the export itself (export_blackout_spans), side by side on its threads:
//   processor and wall seconds, first with the pages rendered in this
//   process, then as the server runs it, with the pages rendered by PDF
//   helper processes (ostrel-render, see pdf_helper_program), whose
//   processor time is added.
// This process's allocator is set as the server sets it (large blocks
// mapped on their own and given back when freed). Prints one line per
// figure, per page in milliseconds.
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/allocator_policy.h"
#include "core/float_to_int.h"
#include "detect/engine.h"
#include "document/document_pages.h"
#include "formats/find.h"
#include "formats/load.h"
#include "helpers/pdf_helpers.h"
#include "marks/qr.h"
#include "marks/seals.h"
#include "pdf/blackout.h"
#include "pdf/image_pdf.h"
#include "pdf/pdf_library.h"
#include "pdf/pdf_render.h"

namespace {

using namespace ostrel;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wall_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor seconds of this process's children: those it waited for, and
// those still running (the PDF helpers, which stay for a while when idle).
double children_cpu_seconds() {
  rusage waited{};
  getrusage(RUSAGE_CHILDREN, &waited);
  double total = static_cast<double>(waited.ru_utime.tv_sec + waited.ru_stime.tv_sec) +
                 static_cast<double>(waited.ru_utime.tv_usec + waited.ru_stime.tv_usec) * 1e-6;
  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream children(task.path() / "children");
    for (long pid = 0; children >> pid;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The fields after the command's closing parenthesis: state is the
      // 3rd of the line, utime and stime the 14th and 15th.
      std::istringstream rest(line.substr(line.rfind(')') + 2));
      std::string field;
      double ticks = 0;
      for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i >= 14) ticks += std::stod(field);
      }
      total += ticks * tick;
    }
  }
  return total;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: blackout_steps FILE.pdf");
  give_large_blocks_back();
  mallopt(M_TOP_PAD, 2 << 20);
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto doc = load_document_bytes("file.pdf", std::move(bytes), nullptr, {});
  if (!doc.ok()) return fail(doc.error().full());
  const PdfLayer* pdf = doc->pdf();
  if (!pdf) return fail("not a PDF with text");
  Engine engine = new_engine();
  auto found = find_in_document(engine, *doc);
  if (!found.ok()) return fail(found.error().full());
  const std::vector<Span>& spans = found->spans;

  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const Span& s : spans) ranges.emplace_back(s.start, s.end);
  const std::vector<MaskRect> rects = mask_rects_for_spans(pdf->reflowed, ranges);
  auto sizes = pdf_page_sizes(pdf->source);
  if (!sizes.ok()) return fail(sizes.error().full());
  const std::size_t pages = sizes->size();

  double render = 0, seals = 0, marks = 0, painting = 0, encoding = 0, assembly = 0;
  std::size_t marked_pages = 0;
  std::size_t out_bytes = 0;
  {
    JpegPagesPdf file(*sizes);
    for (std::size_t i = 0; i < pages; ++i) {
      const double t0 = cpu_seconds();
      auto rendered = render_page(pdf->source, i, 2.0f);
      if (!rendered.ok()) return fail(rendered.error().full());
      const double t1 = cpu_seconds();
      double t_seals = t1;
      if (rendered->may_hold_marks) {
        // The export's finders, timed apart.
        ++marked_pages;
        blacken_seals(rendered->image);
        t_seals = cpu_seconds();
        blacken_qr_codes(rendered->image, QrSearch::Rendered);
      }
      const double t2 = cpu_seconds();
      seals += t_seals - t1;
      RgbImage& image = rendered->image;
      const auto [pw, ph] = (*sizes)[i];
      const float sx = static_cast<float>(image.width) / pw;
      const float sy = static_cast<float>(image.height) / ph;
      for (const MaskRect& r : rects) {
        if (r.page != i) continue;
        const float pad = std::max((r.y1 - r.y0) * 0.08f, 0.6f);
        paint_black(image, saturate_to_u32(std::max((r.x0 - pad) * sx, 0.0f)),
                    saturate_to_u32(std::max((r.y0 - pad) * sy, 0.0f)),
                    saturate_to_u32(std::ceil((r.x1 + pad) * sx)),
                    saturate_to_u32(std::ceil((r.y1 + pad) * sy)));
      }
      const double t3 = cpu_seconds();
      auto jpeg = encode_jpeg_page(image);
      if (!jpeg.ok()) return fail(jpeg.error().full());
      const double t4 = cpu_seconds();
      file.add(*jpeg);
      const double t5 = cpu_seconds();
      render += t1 - t0;
      marks += t2 - t1;
      painting += t3 - t2;
      encoding += t4 - t3;
      assembly += t5 - t4;
    }
    const double t0 = cpu_seconds();
    out_bytes = std::move(file).finish().size();
    assembly += cpu_seconds() - t0;
  }
  const double per_page = 1000.0 / static_cast<double>(pages);
  std::printf("pages %zu, spans %zu, boxes %zu, pages searched for marks %zu, out %.1f MB\n", pages,
              spans.size(), rects.size(), marked_pages, static_cast<double>(out_bytes) / 1048576.0);
  std::printf(
      "steps (ms of CPU a page): render %.1f, marks %.1f (seals %.1f, QR codes %.1f), "
      "painting %.2f, encoding %.1f, assembly %.2f, sum %.1f\n",
      render * per_page, marks * per_page, seals * per_page, (marks - seals) * per_page,
      painting * per_page, encoding * per_page, assembly * per_page,
      (render + marks + painting + encoding + assembly) * per_page);

  const double c0 = cpu_seconds();
  const double w0 = wall_seconds();
  auto file = export_blackout_spans(*doc, spans);
  if (!file.ok()) return fail(file.error().full());
  const double cpu = cpu_seconds() - c0;
  const double wall = wall_seconds() - w0;
  std::printf("export: %.1f ms of CPU a page, %.1f ms of wall a page (%.2f processors busy)\n",
              cpu * per_page, wall * per_page, cpu / wall);

  // The same export as the server runs it. The helpers are started and the
  // file opened in them by one page first, outside the figures.
  use_pdf_helpers({pdf_helper_program()});
  if (auto warm = render_page(pdf->source, 0, 2.0f); !warm.ok()) return fail(warm.error().full());
  const double h0 = cpu_seconds();
  const double k0 = children_cpu_seconds();
  const double v0 = wall_seconds();
  auto through_helpers = export_blackout_spans(*doc, spans);
  if (!through_helpers.ok()) return fail(through_helpers.error().full());
  const double here = cpu_seconds() - h0;
  const double helpers = children_cpu_seconds() - k0;
  const double helpers_wall = wall_seconds() - v0;
  std::printf(
      "export through helpers: %.1f ms of CPU a page (here %.1f, helpers %.1f), %.1f ms of wall "
      "a page (%.2f processors busy)\n",
      (here + helpers) * per_page, here * per_page, helpers * per_page, helpers_wall * per_page,
      (here + helpers) / helpers_wall);
  stop_pdf_helpers();
  return 0;
}

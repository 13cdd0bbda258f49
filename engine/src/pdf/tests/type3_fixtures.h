// Type 3 fonts whose glyphs show glyphs of the next font: each level shows
// `fan` of the next level's glyphs, so a page showing one glyph of the first
// of `levels` fonts runs 1 + fan + fan² + … glyph procedures. The last
// font's glyph draws `leaf` in its 1000-unit glyph space, and each glyph
// shows the next ones at `inner_size` units (1000: its own size). The page
// shows
// that one glyph at `size` points under three lines of Helvetica text, so
// that it is read as a text PDF and not as a scan.
#pragma once

#include <string>

#include "pdf/tests/pdf_builder.h"

namespace ostrel::testing {

// How a glyph reaches the next font's glyphs: "direct" (a string shown with
// `Tj`), "hex" (a hex string), "TJ" (an array of strings), "form" (through a
// form the glyph draws), "inherited font" (a form shows text in the font its
// drawer chose), "restored font" (the font chosen again by `Q`).
inline std::string type3_fan_out_pdf(int levels, int fan = 10, const std::string& how = "direct",
                                     int size = 12, const std::string& leaf = "0 0 1000 1000 re f",
                                     int inner_size = 1000) {
  const std::string choose = "/N " + std::to_string(inner_size) + " Tf";
  PdfBuilder pdf;
  const int helvetica = pdf.helvetica();
  const std::string codes(static_cast<std::size_t>(fan), 'a');
  std::string hex;
  for (int i = 0; i < fan; ++i) hex += "61";
  const std::string half(static_cast<std::size_t>(fan / 2), 'a');
  const std::string rest(static_cast<std::size_t>(fan - fan / 2), 'a');
  auto font = [&](const std::string& proc, const std::string& resources) {
    const int glyph = pdf.add_stream("", "1000 0 0 0 1000 1000 d1 " + proc);
    return pdf.add(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << /a " +
        PdfBuilder::ref(glyph) +
        " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [0] "
        "/Resources << " +
        resources + " >> >>");
  };
  int next = font(leaf, "");
  for (int level = 1; level < levels; ++level) {
    const std::string inner = "/Font << /N " + PdfBuilder::ref(next) + " >>";
    if (how == "direct") {
      next = font("BT " + choose + " (" + codes + ") Tj ET", inner);
    } else if (how == "hex") {
      next = font("BT " + choose + " <" + hex + "> Tj ET", inner);
    } else if (how == "TJ") {
      next = font("BT " + choose + " [(" + half + ") -20 (" + rest + ")] TJ ET", inner);
    } else if (how == "form") {
      const int form = pdf.add_stream(
          "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Resources << " + inner + " >>",
          "BT " + choose + " (" + codes + ") Tj ET");
      next = font("/X Do", "/XObject << /X " + PdfBuilder::ref(form) + " >>");
    } else if (how == "inherited font") {
      const int form =
          pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Resources << >>",
                         "(" + codes + ") Tj");
      next = font("BT " + choose + " /X Do ET",
                  inner + " /XObject << /X " + PdfBuilder::ref(form) + " >>");
    } else if (how == "restored font") {
      next = font(
          "BT " + choose + " q /H 1 Tf Q (" + codes + ") Tj ET",
          "/Font << /N " + PdfBuilder::ref(next) + " /H " + PdfBuilder::ref(helvetica) + " >>");
    }
  }
  const int content = pdf.add_stream(
      "",
      "BT /H 12 Tf 72 800 Td (Contract: Zhang San, phone 13812345678, mail "
      "zhangsan@example.com) Tj 0 -20 Td (Party B: Li Si of Beijing, phone 13912345678, a second "
      "line) Tj 0 -20 Td (A third line of words so that the page has a text layer) Tj ET BT /T " +
          std::to_string(size) + " Tf 72 100 Td (a) Tj ET");
  pdf.raw_page("/MediaBox [0 0 595 842] /Resources << /Font << /H " + PdfBuilder::ref(helvetica) +
               " /T " + PdfBuilder::ref(next) + " >> >> /Contents " + PdfBuilder::ref(content));
  return pdf.bytes();
}

// A page whose glyphs take PDFium minutes while staying under every bound:
// 837,931 glyph procedures (four levels of thirty), the last stroking a path
// of 400 curves, each glyph a thousandth of the one that shows it.
inline std::string slow_type3_pdf() {
  std::string curves = "50 w 0 0 m ";
  for (int i = 0; i < 400; ++i) {
    curves += std::to_string(2 * i) + " " + std::to_string(1000 - 2 * i) + " " +
              std::to_string(1000 - 2 * i) + " " + std::to_string(2 * i) + " " +
              std::to_string(2 * i + 10) + " 1000 c ";
  }
  return type3_fan_out_pdf(5, 30, "direct", 700, curves + "S", 1);
}

}  // namespace ostrel::testing

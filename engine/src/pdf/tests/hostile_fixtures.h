// Small files that the PDF library cannot survive or cannot finish, made
// here: the server must refuse them in their own job and stay up.
#pragma once

#include <string>

#include "pdf/tests/pdf_builder.h"

namespace ostrel::testing {

// A page of text that paints an axial shading whose function is a
// stitching function of a stitching function … `levels` deep: loading the
// page recurses once a level (about 100,000 levels overflow the library's
// stack). `pages_before` pages of text come before it.
inline std::string nested_stitching_pdf(int levels, int pages_before = 0) {
  PdfBuilder pdf;
  const int font = pdf.helvetica();
  for (int i = 0; i < pages_before; ++i)
    pdf.page(text_at(72, 720, "Page " + std::to_string(i + 1) + " of Zhang San"), font);
  int next = pdf.add("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>");
  for (int i = 1; i < levels; ++i) {
    next = pdf.add("<< /FunctionType 3 /Domain [0 1] /Functions [" + PdfBuilder::ref(next) +
                   "] /Bounds [] /Encode [0 1] >>");
  }
  const int shading = pdf.add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 500 0] " +
                              std::string("/Function ") + PdfBuilder::ref(next) + " >>");
  const int content = pdf.add_stream(
      "", "BT /F1 12 Tf 72 760 Td (Contract of Zhang San, phone 13812345678) Tj ET /S sh");
  pdf.raw_page("/MediaBox [0 0 595 842] /Resources << /Font << /F1 " + PdfBuilder::ref(font) +
               " >> /Shading << /S " + PdfBuilder::ref(shading) + " >> >> /Contents " +
               PdfBuilder::ref(content));
  return pdf.bytes();
}

// About a kilobyte: a page of text drawing a form whose soft mask is the
// form itself. Without its line of text the page is read as a scan, and
// rendered to be recognised.
inline std::string self_masking_form_pdf(bool with_text = true) {
  PdfBuilder pdf;
  const int font = pdf.helvetica();
  // The form and its graphics state name each other: the state is the
  // object after the form.
  const int form_number = pdf.add("");
  const int state = pdf.add("<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G " +
                            PdfBuilder::ref(form_number) + " >> >>");
  const std::string content = "/M gs 0 0 1 rg 0 0 300 300 re f 0 0 150 150 re f";
  pdf.set(form_number,
          "<< /Type /XObject /Subtype /Form /BBox [0 0 300 300] /Group << /S "
          "/Transparency /CS /DeviceRGB >> /Resources << /ExtGState << /M " +
              PdfBuilder::ref(state) + " >> >> /Length " + std::to_string(content.size()) +
              " >>\nstream\n" + content + "\nendstream");
  const std::string line =
      with_text ? "BT /F1 12 Tf 72 760 Td (Contract of Zhang San, phone 13812345678) Tj ET " : "";
  const int page_content = pdf.add_stream("", line + "/M gs /X Do");
  pdf.raw_page("/MediaBox [0 0 595 842] /Resources << /Font << /F1 " + PdfBuilder::ref(font) +
               " >> /ExtGState << /M " + PdfBuilder::ref(state) + " >> /XObject << /X " +
               PdfBuilder::ref(form_number) + " >> >> /Contents " + PdfBuilder::ref(page_content));
  return pdf.bytes();
}

}  // namespace ostrel::testing

// The text of LibreOffice-made PDF files on both roads (PDFium and the
// built-in extractor), read as mask-file reads it, and what detection finds
// in it: table rows stay rows, and the gaps LibreOffice leaves where Chinese
// meets digits or Latin letters do not become spaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/kinds.h"
#include "detect/detect.h"
#include "document/document_pages.h"
#include "formats/load.h"
#include "formats/pdf_image_branch.h"
#include "libreoffice_pdfs.h"
#include "marks/qr.h"
#include "marks/seals.h"
#include "pdf/pdf_library.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

PdfImageHooks road(bool pdfium) {
  PdfImageHooks hooks = default_pdf_image_hooks();
  if (!pdfium) hooks.pdfium_ready = []() -> std::optional<std::string> { return "off"; };
  return hooks;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The texts of spans of `kind`.
std::vector<std::string> found(const std::string& text, Kind kind) {
  Engine engine = new_engine();
  auto spans = detect(engine, text, false);
  EXPECT_TRUE(spans.ok());
  std::vector<std::string> out;
  if (!spans.ok()) return out;
  const std::u32string chars = chars_from_utf8(text);
  for (const Span& s : *spans) {
    if (s.kind == kind) out.push_back(utf8_from_chars(chars.substr(s.start, s.end - s.start)));
  }
  return out;
}

bool any_holds(const std::vector<std::string>& values, const std::string& part) {
  for (const std::string& v : values) {
    if (v.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(LibreOfficePdf, TableRowsKeepTheirLines) {
  OSTREL_LIBREOFFICE_PDF(pdf, "contacts");
  for (const bool pdfium : {true, false}) {
    SCOPED_TRACE(pdfium ? "PDFium" : "built-in");
    auto doc = load_pdf_or_image(FileKind::Pdf, "pdf", pdf, nullptr, {}, road(pdfium));
    ASSERT_TRUE(doc.ok()) << doc.error().full();
    const std::vector<std::string> lines = lines_of(doc->text);
    // Each row is a line of its own, cells apart; the title before the
    // table keeps its break, and the prose after it is one paragraph again.
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
      std::string squeezed;
      // The PDFium road parts the cells by TABs, the built-in one by spaces.
      for (char c : line) {
        if (c == '\t') c = ' ';
        if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
      }
      rows.push_back(squeezed);
    }
    std::vector<std::string> want = {"客户联系表", "姓名 电话 邮箱 QQ"};
    for (const testing::ContactRow& r : testing::contact_rows()) {
      want.push_back(std::string(r.name) + " " + r.phone + " " + r.mail + " " + r.qq);
    }
    ASSERT_GE(rows.size(), want.size() + 1) << doc->text;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rows[i], want[i]) << doc->text;
    EXPECT_NE(rows[want.size()].find("通知行政部更新相关记录"), std::string::npos) << doc->text;

    const auto phones = found(doc->text, Kind::Phone);
    const auto mails = found(doc->text, Kind::Email);
    for (const testing::ContactRow& r : testing::contact_rows()) {
      EXPECT_TRUE(any_holds(phones, r.phone)) << r.phone;
      EXPECT_TRUE(std::find(mails.begin(), mails.end(), r.mail) != mails.end()) << r.mail;
    }
  }
}

TEST(LibreOfficePdf, NoSpaceWhereChineseMeetsDigits) {
  OSTREL_LIBREOFFICE_PDF(pdf, "judgment");
  for (const bool pdfium : {true, false}) {
    SCOPED_TRACE(pdfium ? "PDFium" : "built-in");
    auto doc = load_pdf_or_image(FileKind::Pdf, "pdf", pdf, nullptr, {}, road(pdfium));
    ASSERT_TRUE(doc.ok()) << doc.error().full();
    const std::string& text = doc->text;
    for (const char* want : {"（2023）京0105民初12345号", "中山路168号", "电话010-62345678",
                             "世纪大道88号", "人民币50000元", "年利率4.35%", "合同编号HT20230056",
                             // Spaces typed between them stay.
                             "见第 3 条"}) {
      EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    }
    EXPECT_TRUE(any_holds(found(text, Kind::CaseNo), "京0105民初12345号")) << text;
    const auto addresses = found(text, Kind::Address);
    EXPECT_TRUE(any_holds(addresses, "中山路168号")) << text;
    EXPECT_TRUE(any_holds(addresses, "世纪大道88号")) << text;
    EXPECT_TRUE(any_holds(found(text, Kind::Landline), "010-62345678")) << text;
  }
}

// Black-out paints the spans, seals and codes it lists and nothing else:
// rendered again, the blacked-out page differs from the original only
// inside their rectangles (with the margins and a few pixels for the JPEG's
// blur), and is dark all over inside the spans' rectangles.
TEST(LibreOfficePdf, BlackOutPaintsOnlyTheListedSpans) {
  OSTREL_LIBREOFFICE_PDF(pdf, "transfer");
  auto doc = load_pdf_or_image(FileKind::Pdf, "pdf", pdf, nullptr, {}, road(true));
  ASSERT_TRUE(doc.ok()) << doc.error().full();
  ASSERT_TRUE(doc->pdf());
  Engine engine = new_engine();
  auto spans = detect(engine, doc->text, false);
  ASSERT_TRUE(spans.ok());
  const std::u32string chars = chars_from_utf8(doc->text);
  std::vector<std::string> values;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const Span& s : *spans) {
    values.push_back(utf8_from_chars(chars.substr(s.start, s.end - s.start)));
    ranges.emplace_back(s.start, s.end);
  }
  for (const char* value : {"6222021001123456789", "6217000010012345678", "JK2021051001"}) {
    EXPECT_TRUE(any_holds(values, value)) << value;
  }

  auto out = export_blackout_spans(*doc, *spans);
  ASSERT_TRUE(out.ok()) << out.error().full();
  const std::vector<MaskRect> rects = mask_rects_for_spans(doc->pdf()->reflowed, ranges);
  ASSERT_FALSE(rects.empty());
  for (std::size_t page = 0; page < doc->pdf()->reflowed.pages.size(); ++page) {
    auto before = render_pdf_page(pdf, page, 2.0f);
    auto after = render_pdf_page(out->bytes, page, 2.0f);
    ASSERT_TRUE(before.ok() && after.ok());
    ASSERT_EQ(before->width, after->width);
    ASSERT_EQ(before->height, after->height);
    // Pixels a listed rectangle may change, and the dark ones inside them.
    std::vector<uint8_t> listed(before->width * before->height);
    std::size_t inside = 0, inside_dark = 0;
    for (const MaskRect& r : rects) {
      if (r.page != page) continue;
      const float pad = std::max((r.y1 - r.y0) * 0.08f, 0.6f);
      constexpr long kBlur = 8;
      const auto clamp = [](long v, std::size_t limit) {
        return static_cast<std::size_t>(std::clamp<long>(v, 0, static_cast<long>(limit)));
      };
      const std::size_t x0 = clamp(std::lround((r.x0 - pad) * 2) - kBlur, before->width);
      const std::size_t x1 = clamp(std::lround((r.x1 + pad) * 2) + kBlur, before->width);
      const std::size_t y0 = clamp(std::lround((r.y0 - pad) * 2) - kBlur, before->height);
      const std::size_t y1 = clamp(std::lround((r.y1 + pad) * 2) + kBlur, before->height);
      for (std::size_t y = y0; y < y1; ++y) {
        for (std::size_t x = x0; x < x1; ++x) listed[y * before->width + x] = 1;
      }
      for (std::size_t y = clamp(std::lround(r.y0 * 2), before->height);
           y < clamp(std::lround(r.y1 * 2), before->height); ++y) {
        for (std::size_t x = clamp(std::lround(r.x0 * 2), before->width);
             x < clamp(std::lround(r.x1 * 2), before->width); ++x) {
          ++inside;
          const uint8_t* p = after->at(x, y);
          if (p[0] < 60 && p[1] < 60 && p[2] < 60) ++inside_dark;
        }
      }
    }
    // Compared by 4 x 4 blocks of mean grey: the output is a JPEG drawn
    // back onto the page, which blurs the edges of every glyph a little.
    constexpr std::size_t kBlock = 4;
    const auto grey = [](const RgbImage& image, std::size_t x0, std::size_t y0) {
      int sum = 0;
      for (std::size_t y = y0; y < y0 + kBlock; ++y) {
        for (std::size_t x = x0; x < x0 + kBlock; ++x) {
          const uint8_t* p = image.at(x, y);
          sum += (30 * p[0] + 59 * p[1] + 11 * p[2]) / 100;
        }
      }
      return sum / static_cast<int>(kBlock * kBlock);
    };
    // And the seals and codes listed for the page as printed (none here).
    std::vector<PixelBox> marks = find_seal_regions(*before);
    for (PixelBox& m : marks) {
      const uint32_t pad = std::max<uint32_t>((m.y1 - m.y0) / 8, 1);
      m = {m.x0 > pad ? m.x0 - pad : 0, m.y0 > pad ? m.y0 - pad : 0, m.x1 + pad, m.y1 + pad};
    }
    for (const PixelBox& q : find_qr_regions(*before)) marks.push_back(q);
    for (const PixelBox& m : marks) {
      for (std::size_t y = m.y0; y < std::min<std::size_t>(m.y1, before->height); ++y) {
        for (std::size_t x = m.x0; x < std::min<std::size_t>(m.x1, before->width); ++x) {
          listed[y * before->width + x] = 1;
        }
      }
    }
    std::size_t changed = 0;
    for (std::size_t y = 0; y + kBlock <= before->height; y += kBlock) {
      for (std::size_t x = 0; x + kBlock <= before->width; x += kBlock) {
        bool free = true;
        for (std::size_t k = 0; k < kBlock * kBlock && free; ++k) {
          free = !listed[(y + k / kBlock) * before->width + x + k % kBlock];
        }
        if (free && std::abs(grey(*before, x, y) - grey(*after, x, y)) > 64) ++changed;
      }
    }
    EXPECT_EQ(changed, 0u) << "page " << page;
    EXPECT_EQ(inside_dark, inside) << "page " << page;
  }
}

}  // namespace
}  // namespace ostrel

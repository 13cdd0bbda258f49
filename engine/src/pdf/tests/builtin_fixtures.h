// Small PDF files for the road without PDFium, written by the tests' PDF
// writer: text in the font kinds the built-in extractor reads, GB fonts that
// need the repair, forms, and pages holding one or more images. The fuzz
// seeds are these same files.
#pragma once

#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <utility>
#include <vector>

#include "pdf_builder.h"

namespace ostrel::testing {

// UTF-16BE hex of a text, for UCS-2 and Identity codes.
inline std::string utf16_hex(const std::u32string& text) {
  std::string hex;
  char unit[16];
  for (char32_t c : text) {
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      std::snprintf(unit, sizeof unit, "%04X%04X", static_cast<unsigned>(0xD800 + (v >> 10)),
                    static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    } else {
      std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(c));
    }
    hex += unit;
  }
  return hex;
}

inline std::string helvetica_pdf(const std::vector<std::string>& lines) {
  PdfBuilder b;
  const int font = b.helvetica();
  std::string content;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    content += text_at(72, 760 - 20.0 * static_cast<double>(i), lines[i]);
  }
  b.page(content, font);
  return b.bytes();
}

// One page drawn with /F1 = a font built from its dictionary text.
inline std::string one_font_pdf(const std::string& font_dict, const std::string& content) {
  PdfBuilder b;
  const int font = b.add(font_dict);
  b.page(content, font);
  return b.bytes();
}

// A Type0 font in a predefined GB encoding over a CIDFont of its own;
// `to_unicode` is an object reference or empty.
inline int gb_font(PdfBuilder& b, const std::string& encoding, const std::string& to_unicode = "") {
  const int cid = b.add(
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> /DW 1000 >>");
  return b.add("<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /" + encoding +
               " /DescendantFonts [" + PdfBuilder::ref(cid) + "]" +
               (to_unicode.empty() ? "" : " /ToUnicode " + to_unicode) + " >>");
}

inline std::string gbk_pdf(const std::string& hex) {
  PdfBuilder b;
  const int font = gb_font(b, "GBK-EUC-H");
  b.page(hex_text_at(72, 760, hex), font);
  return b.bytes();
}

// A ToUnicode stream with two-byte codes: {code hex, UTF-16 hex}.
inline int to_unicode_stream(PdfBuilder& b,
                             const std::vector<std::pair<std::string, std::string>>& map,
                             const std::string& code_space = "<0000> <FFFF>") {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange " +
      code_space + " endcodespacerange\n" + std::to_string(map.size()) + " beginbfchar\n";
  for (const auto& [code, utf16] : map) cmap += "<" + code + "> <" + utf16 + ">\n";
  cmap += "endbfchar\nendcmap end end";
  return b.add_stream("", cmap);
}

// Identity-H codes 1, 2, 3 show 甲, 方, A; `repeats` times over.
inline std::string identity_pdf(int repeats = 1) {
  PdfBuilder b;
  const int tu = to_unicode_stream(b, {{"0001", "7532"}, {"0002", "65B9"}, {"0003", "0041"}});
  const int cid = b.add(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Embedded "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>");
  const int font = b.add(
      "<< /Type /Font /Subtype /Type0 /BaseFont /Embedded /Encoding /Identity-H "
      "/DescendantFonts [" +
      PdfBuilder::ref(cid) + "] /ToUnicode " + PdfBuilder::ref(tu) + " >>");
  std::string hex;
  for (int i = 0; i < repeats; ++i) hex += "000100020003";
  b.page(hex_text_at(72, 760, hex), font);
  return b.bytes();
}

// A page that draws a form holding text; with `self_drawing` the form also
// draws itself.
inline std::string form_pdf(bool self_drawing) {
  PdfBuilder b;
  const int font = b.helvetica();
  const int form_number = 5;  // catalog, pages, font, content, form
  const std::string inner = text_at(72, 700, "Inside the form") + (self_drawing ? "/X Do\n" : "");
  const int content = b.add_stream("", text_at(72, 760, "Before the form") + "/X Do\n");
  const int form = b.add_stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /Font << /F1 " +
          PdfBuilder::ref(font) + " >> /XObject << /X " + PdfBuilder::ref(form_number) + " >> >>",
      inner);
  b.raw_page("/MediaBox [0 0 595 842] /Resources << /Font << /F1 " + PdfBuilder::ref(font) +
             " >> /XObject << /X " + PdfBuilder::ref(form) + " >> >> /Contents " +
             PdfBuilder::ref(content));
  return b.bytes();
}

// One image XObject: its dictionary entries besides type, subtype and length.
struct ImageSpec {
  std::string entries;
  std::string data;
  std::string name = "Im0";
};

// A page showing the given images; `page_entries` go into the page.
inline void image_page(PdfBuilder& b, const std::vector<ImageSpec>& images,
                       const std::string& page_entries = "") {
  std::string xobjects, content = "q 595 0 0 842 0 0 cm ";
  for (const ImageSpec& image : images) {
    const int obj = b.add_stream("/Type /XObject /Subtype /Image " + image.entries, image.data);
    xobjects += "/" + image.name + " " + PdfBuilder::ref(obj) + " ";
    content += "/" + image.name + " Do ";
  }
  content += "Q\n";
  const int stream = b.add_stream("", content);
  b.raw_page("/MediaBox [0 0 595 842] /Resources << /XObject << " + xobjects + ">> >> /Contents " +
             PdfBuilder::ref(stream) + " " + page_entries);
}

inline std::string image_pdf(const std::vector<ImageSpec>& images,
                             const std::string& page_entries = "") {
  PdfBuilder b;
  image_page(b, images, page_entries);
  return b.bytes();
}

// An 8-bit RGB image of w × h whose pixel (x, y) is (x, y, 0) modulo 256.
inline ImageSpec gradient_image(int w, int h) {
  ImageSpec s;
  s.entries = "/Width " + std::to_string(w) + " /Height " + std::to_string(h) +
              " /ColorSpace /DeviceRGB /BitsPerComponent 8";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      s.data += static_cast<char>(x & 0xFF);
      s.data += static_cast<char>(y & 0xFF);
      s.data += '\0';
    }
  }
  return s;
}

// Fax data for a bitmap (true = black) written by libtiff itself: the raw
// strip of a one-strip TIFF.
inline std::string fax_encode(const std::vector<std::vector<bool>>& rows, int compression,
                              uint32_t t4_options = 0) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("ostrel-fax-" + std::to_string(::getpid()) + ".tif");
  const uint32_t w = static_cast<uint32_t>(rows[0].size());
  const uint32_t h = static_cast<uint32_t>(rows.size());
  TIFF* out = TIFFOpen(path.c_str(), "w");
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, h);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, t4_options);
  std::vector<uint8_t> line((w + 7) / 8);
  for (uint32_t y = 0; y < h; ++y) {
    std::fill(line.begin(), line.end(), 0);
    for (uint32_t x = 0; x < w; ++x) {
      if (rows[y][x]) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    TIFFWriteScanline(out, line.data(), y, 0);
  }
  TIFFClose(out);
  TIFF* in = TIFFOpen(path.c_str(), "r");
  std::string data(static_cast<std::size_t>(TIFFRawStripSize(in, 0)), '\0');
  TIFFReadRawStrip(in, 0, data.data(), static_cast<tmsize_t>(data.size()));
  TIFFClose(in);
  std::filesystem::remove(path);
  return data;
}

// 16 × 4 with a black square in the top-left corner.
inline std::vector<std::vector<bool>> square_bitmap() {
  std::vector<std::vector<bool>> rows(4, std::vector<bool>(16, false));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) rows[y][x] = true;
  }
  return rows;
}

// A JPEG of w × h in plain red, encoded by OpenCV.
inline std::string red_jpeg(int w, int h) {
  cv::Mat bgr(h, w, CV_8UC3, cv::Scalar(0, 0, 200));
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", bgr, jpeg);
  return std::string(jpeg.begin(), jpeg.end());
}

}  // namespace ostrel::testing

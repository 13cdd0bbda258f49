// A small PDF writer for fixtures: objects written as strings, the
// cross-reference table computed. Enough for text pages in Helvetica or a
// Chinese font through the UCS-2 CMap, rotated pages, shifted page boxes,
// fonts with their own ToUnicode map and form fields.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::testing {

class PdfBuilder {
 public:
  PdfBuilder() {
    objects_.resize(2);  // 1: catalog, 2: pages; written by bytes()
  }

  // Adds an object and returns its number.
  int add(std::string body) {
    objects_.push_back(std::move(body));
    return static_cast<int>(objects_.size());
  }
  // Rewrites object `number` (for objects that name each other).
  void set(int number, std::string body) {
    objects_.at(static_cast<std::size_t>(number - 1)) = std::move(body);
  }
  int add_stream(const std::string& dict_entries, const std::string& data) {
    return add("<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
               data + "\nendstream");
  }

  int helvetica() {
    if (!helvetica_) {
      helvetica_ =
          add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
              "/Encoding /WinAnsiEncoding >>");
    }
    return helvetica_;
  }
  // A non-embedded Chinese font addressed by UCS-2 codes.
  int song() {
    if (!song_) {
      const int cid =
          add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
              "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> "
              "/FontDescriptor << /Type /FontDescriptor /FontName /STSong-Light /Flags 6 "
              "/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 "
              "/CapHeight 880 /StemV 80 >> /DW 1000 >>");
      song_ =
          add("<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light "
              "/Encoding /UniGB-UCS2-H /DescendantFonts [" +
              ref(cid) + "] >>");
    }
    return song_;
  }
  // Helvetica whose ToUnicode map sends single-byte codes to given UTF-16
  // hex strings (e.g. {"41", "D840DC00"}).
  int helvetica_mapped(const std::vector<std::pair<std::string, std::string>>& map) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Fixture def /CMapType 2 def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n" +
        std::to_string(map.size()) + " beginbfchar\n";
    for (const auto& [code, utf16] : map) cmap += "<" + code + "> <" + utf16 + ">\n";
    cmap += "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end";
    const int to_unicode = add_stream("", cmap);
    return add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + ref(to_unicode) +
               " >>");
  }

  // A page: `content` drawn with /F1 = font; `extra` goes into the page
  // dictionary (/Rotate, /Annots …). Returns the page's object number.
  int page(const std::string& content, int font = 0, const std::string& media_box = "0 0 595 842",
           const std::string& extra = "") {
    const int stream = add_stream("", content);
    const std::string resources =
        font ? "/Resources << /Font << /F1 " + ref(font) + " >> >>" : "/Resources << >>";
    const int page = add("<< /Type /Page /Parent 2 0 R /MediaBox [" + media_box + "] " + resources +
                         " /Contents " + ref(stream) + " " + extra + " >>");
    pages_.push_back(page);
    return page;
  }

  // A page from its own dictionary entries (besides /Type and /Parent).
  int raw_page(const std::string& entries) {
    const int page = add("<< /Type /Page /Parent 2 0 R " + entries + " >>");
    pages_.push_back(page);
    return page;
  }
  // Any object as a kid of the root Pages node (a broken tree, say).
  void add_kid(int object) { pages_.push_back(object); }
  // Entries of the root Pages node that its pages inherit (/Rotate …).
  void pages_extra(std::string entries) { pages_extra_ = std::move(entries); }

  // Catalog entries beyond /Pages (an /AcroForm, for instance).
  void catalog_extra(std::string entries) { catalog_extra_ = std::move(entries); }

  std::string bytes() {
    std::string kids;
    for (int p : pages_) kids += ref(p) + " ";
    objects_[0] = "<< /Type /Catalog /Pages 2 0 R " + catalog_extra_ + " >>";
    objects_[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) +
                  " " + pages_extra_ + " >>";
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

  static std::string ref(int n) { return std::to_string(n) + " 0 R"; }

 private:
  std::vector<std::string> objects_;
  std::vector<int> pages_;
  std::string catalog_extra_;
  std::string pages_extra_;
  int helvetica_ = 0;
  int song_ = 0;
};

// "BT /F1 size Tf x y Td (text) Tj ET": one line of text.
inline std::string text_at(double x, double y, const std::string& text, double size = 12) {
  return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) +
         " Td (" + text + ") Tj ET\n";
}

// The same with a hex string, for two-byte codes.
inline std::string hex_text_at(double x, double y, const std::string& hex, double size = 12) {
  return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) +
         " Td <" + hex + "> Tj ET\n";
}

}  // namespace ostrel::testing

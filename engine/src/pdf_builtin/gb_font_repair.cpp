/*
 * Finds Type0 fonts whose /Encoding is one of the predefined GB CMap names and rewrites them in
 * the in-memory QPDF document. collect_gb_type0_fonts tests every object with gb_type0_font_info
 * and sorts the hits by object number. repair_gb_fonts then gives each hit one shared code-space
 * CMap stream, fixed widths on its first descendant and, if it has no /ToUnicode, one shared
 * ToUnicode stream. That ToUnicode text is built once per process from iconv's GB18030 converter
 * and reused for every document.
 */
#include "pdf_builtin/gb_font_repair.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace ostrel {
namespace {

constexpr std::array<std::string_view, 10> kGbEncodings = {
    "/GBK2K-H",   "/GBK2K-V",    "/GB-EUC-H",   "/GB-EUC-V",   "/GBK-EUC-H",
    "/GBK-EUC-V", "/GBpc-EUC-H", "/GBpc-EUC-V", "/GBKp-EUC-H", "/GBKp-EUC-V"};

// Entries per beginbfchar block, the most CMap syntax allows in one; 250 entries are written as
// blocks of 100, 100 and 50.
constexpr std::size_t kBlock = 100;

// Decodes two-byte codes with glibc's GB18030 table, whose two-byte part is
// the GBK decoder of the WHATWG Encoding Standard.
class GbkDecoder {
 public:
  // iconv_open returns (iconv_t)-1 on failure, which ok() tests, and the destructor closes only a
  // handle that opened.
  GbkDecoder() : cd_(iconv_open("UTF-32LE", "GB18030")) {}
  ~GbkDecoder() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same handle a second time.
  GbkDecoder(const GbkDecoder&) = delete;
  GbkDecoder& operator=(const GbkDecoder&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The one character below U+10000 the two bytes decode to, or 0.
  char32_t decode(unsigned lead, unsigned trail) {
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out[16];
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inleft = 2, outleft = sizeof out;
    // Resets the converter's state, so a pair that failed before leaves nothing behind for this
    // one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1)) return 0;
    // Both bytes must be used up and exactly four output bytes written, that is one UTF-32
    // character; a pair giving two characters (eight bytes) is dropped.
    if (inleft != 0 || sizeof out - outleft != 4) return 0;
    const char32_t c =
        out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
    // Entries are written as four hex digits, so only characters below U+10000 fit; the others are
    // left out of the map.
    return c < 0x10000 ? c : 0;
  }

 private:
  iconv_t cd_;
};

// Codes below 0x100 (the ASCII entries) are written as one byte, the rest as two: code 0x41
// becomes "<41> <0041>". The 32-byte buffer holds the longest line, "<FFFF> <FFFF>\n", with room
// to spare.
void write_entries(std::string& out, const std::vector<std::pair<unsigned, char32_t>>& entries) {
  char line[32];
  for (std::size_t start = 0; start < entries.size(); start += kBlock) {
    const std::size_t end = std::min(entries.size(), start + kBlock);
    out += std::to_string(end - start) + " beginbfchar\n";
    for (std::size_t i = start; i < end; ++i) {
      const auto [code, c] = entries[i];
      std::snprintf(line, sizeof line, code < 0x100 ? "<%02X> <%04X>\n" : "<%04X> <%04X>\n", code,
                    static_cast<unsigned>(c));
      out += line;
    }
    out += "endbfchar\n";
  }
}

}  // namespace

// The cidrange lines send every code to CID 0. The built-in extractor recognizes this stream by
// its /CMapName and splits and numbers the codes itself.
const std::string_view kGbkCodeSpaceCMap =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /OstrelGBK def\n"
    "2 begincodespacerange\n<0000> <0080>\n<00008140> <0000FEFE>\nendcodespacerange\n"
    "1 begincidrange\n<00> <80> 0\nendcidrange\n1 begincidrange\n<8140> <FEFE> 0\n"
    "endcidrange\nendcmap\nend\nend\n";

// A font qualifies only if it is a dictionary, its /Subtype is /Type0 and its /Encoding is a name
// from kGbEncodings. An embedded encoding stream does not qualify. has_to_unicode records only
// that the key is present, whatever its value.
std::optional<GbFontRecord> gb_type0_font_info(QPDFObjectHandle object) {
  if (!object.isDictionary()) return std::nullopt;
  QPDFObjectHandle encoding = object.getKey("/Encoding");
  QPDFObjectHandle subtype = object.getKey("/Subtype");
  if (!encoding.isName() || !subtype.isName() || subtype.getName() != "/Type0") {
    return std::nullopt;
  }
  const std::string name = encoding.getName();
  if (std::find(kGbEncodings.begin(), kGbEncodings.end(), name) == kGbEncodings.end()) {
    return std::nullopt;
  }
  const QPDFObjGen id = object.getObjGen();
  return GbFontRecord{static_cast<uint32_t>(id.getObj()), static_cast<uint16_t>(id.getGen()),
                      object.hasKey("/ToUnicode")};
}

std::vector<GbFontRecord> collect_gb_type0_fonts(QPDF& pdf) {
  std::vector<GbFontRecord> fonts;
  for (QPDFObjectHandle& object : pdf.getAllObjects()) {
    if (auto record = gb_type0_font_info(object)) fonts.push_back(*record);
  }
  std::stable_sort(fonts.begin(), fonts.end(), [](const GbFontRecord& a, const GbFontRecord& b) {
    return std::pair(a.number, a.generation) < std::pair(b.number, b.generation);
  });
  return fonts;
}

namespace {

std::string build_gbk_to_unicode_cmap() {
  std::vector<std::pair<unsigned, char32_t>> entries;
  // 95 printable ASCII codes (0x20 to 0x7E), plus 126 lead bytes (0x81 to 0xFE) times 190 trail
  // bytes (0x40 to 0xFE without 0x7F). If iconv cannot open, only the ASCII entries are written.
  entries.reserve(95 + 126 * 190);
  for (unsigned c = 0x20; c <= 0x7E; ++c) entries.emplace_back(c, c);
  GbkDecoder gbk;
  if (gbk.ok()) {
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        if (const char32_t c = gbk.decode(lead, trail)) entries.emplace_back(lead * 256 + trail, c);
      }
    }
  }
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n1 begincodespacerange\n"
      "<0000> <FFFF>\nendcodespacerange\n";
  out.reserve(entries.size() * 14 + 4096);
  write_entries(out, entries);
  out += "endcmap\nend\nend\n";
  return out;
}

}  // namespace

// Some 22,000 conversions and 300 KB of text, the same for every document:
// written once.
const std::string& gbk_to_unicode_cmap() {
  static const std::string cmap = build_gbk_to_unicode_cmap();
  return cmap;
}

void repair_gb_fonts(QPDF& pdf) {
  const std::vector<GbFontRecord> fonts = collect_gb_type0_fonts(pdf);
  if (fonts.empty()) return;
  QPDFObjectHandle cmap = pdf.newStream(std::string(kGbkCodeSpaceCMap));
  cmap.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/CMap"));
  cmap.getDict().replaceKey("/CMapName", QPDFObjectHandle::newName("/OstrelGBK"));
  QPDFObjectHandle to_unicode;
  for (const GbFontRecord& record : fonts) {
    QPDFObjectHandle font = pdf.getObjectByID(static_cast<int>(record.number), record.generation);
    // The ToUnicode stream is created on the first font that lacks one, then shared by every later
    // such font.
    if (!record.has_to_unicode && !to_unicode.isInitialized()) {
      to_unicode = pdf.newStream(gbk_to_unicode_cmap());
    }
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() > 0) {
      QPDFObjectHandle first = descendants.getArrayItem(0);
      if (first.isIndirect() && first.isDictionary()) {
        QPDFObjectHandle widths = QPDFObjectHandle::newArray();
        // CIDs 32 to 126 advance 500/1000 em and all other CIDs 1000.
        for (int i = 0; i < 95; ++i) widths.appendItem(QPDFObjectHandle::newInteger(500));
        QPDFObjectHandle w = QPDFObjectHandle::newArray();
        w.appendItem(QPDFObjectHandle::newInteger(32));
        w.appendItem(widths);
        first.replaceKey("/W", w);
        first.replaceKey("/DW", QPDFObjectHandle::newInteger(1000));
      }
    }
    // Once /Encoding is a stream, gb_type0_font_info no longer matches the font, so a second
    // repair of the same document finds nothing to do.
    font.replaceKey("/Encoding", cmap);
    if (!record.has_to_unicode) font.replaceKey("/ToUnicode", to_unicode);
  }
}

}  // namespace ostrel

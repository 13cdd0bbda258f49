// The repair of composite fonts in the predefined GB encodings, done on the
// in-memory document before the built-in extractor reads it: such a font
// gets a CMap that splits its bytes into one- and two-byte codes, a GBK
// ToUnicode map unless it has its own, and fixed widths for its descendant.
#pragma once

#include <cstdint>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct GbFontRecord {
  uint32_t number = 0;
  uint16_t generation = 0;
  bool has_to_unicode = false;

  bool operator==(const GbFontRecord& o) const {
    return number == o.number && generation == o.generation && has_to_unicode == o.has_to_unicode;
  }
};

// The content of the code-space CMap, named /OstrelGBK.
extern const std::string_view kGbkCodeSpaceCMap;

std::optional<GbFontRecord> gb_type0_font_info(QPDFObjectHandle object);
// Every GB Type0 font of the document, in object-number order.
std::vector<GbFontRecord> collect_gb_type0_fonts(QPDF& pdf);
// The GBK ToUnicode map: ASCII to itself, then every two-byte GBK code.
const std::string& gbk_to_unicode_cmap();
// Rewrites the GB fonts of the in-memory document; nothing when it has none.
void repair_gb_fonts(QPDF& pdf);

}  // namespace ostrel

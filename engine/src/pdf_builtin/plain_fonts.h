// Fonts as the built-in text extractor sees them: how a shown string splits
// into codes, the text of each code and its advance width. Simple fonts go
// through their encoding (with /Differences) or ToUnicode map; composite
// fonts through Identity, the predefined UCS-2 and UTF-16 CMaps, the GBK
// CMap of the font repair, or an embedded CMap's code-space ranges.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_builtin/qpdf_input.h"
#include "pdf_builtin/simple_encodings.h"
#include "pdf_builtin/unicode_cmap.h"

namespace ostrel {

// One shown code.
struct ShownGlyph {
  std::u32string text;      // empty when the code has no known character
  double width = 0;         // advance in text-space units (1 = one em)
  bool word_space = false;  // a one-byte code 32, which takes the word spacing
  // For a font whose codes are Unicode and which also has a ToUnicode map:
  // how many characters that map gives the code (what a reader that trusts
  // the map shows for it); 0 otherwise.
  uint8_t mapped_chars = 0;
};

// What the fonts of one document share: the decode budget, the CMaps read
// so far (a map used by many fonts is read once), and an allowance of
// table entries (CMap codes, widths) that bounds the memory fonts take.
struct FontContext {
  explicit FontContext(DecodeBudget& b) : budget(b) {}
  std::shared_ptr<const UnicodeCMap> cmap(QPDFObjectHandle stream);

  DecodeBudget& budget;
  std::size_t allowance = std::size_t{1} << 22;
  std::map<QPDFObjGen, std::shared_ptr<const UnicodeCMap>> cmaps;
};

// The predefined CMaps whose codes are UTF-16 code units: UniGB-UCS2-H,
// UniJIS-UTF16-V and their kin, by the CMap's name without the slash.
bool is_unicode_cmap_name(std::string_view name);
// The characters a code of such a CMap names (one, or none for a lone
// surrogate half).
std::u32string unicode_code_text(uint32_t code, int length);

class PlainFont {
 public:
  // Reads a font dictionary. Throws what qpdf throws.
  static PlainFont load(QPDFObjectHandle font, FontContext& ctx);

  void decode(std::string_view bytes, std::vector<ShownGlyph>& out) const;
  bool vertical() const { return vertical_; }
  // The codes are Unicode (a Uni…-UCS2 or -UTF16 CMap) and a ToUnicode
  // map says something of its own about them.
  bool codes_over_map() const { return unicode_codes_ && to_unicode_; }
  // The codes are Unicode: what they name is the text, map or no map.
  bool unicode_codes() const { return unicode_codes_; }

 private:
  enum class Codes { OneByte, TwoByte, Utf16, Gbk, CodeSpace };

  struct WidthRange {
    uint32_t first, last;
    double width;
  };

  ShownGlyph simple_glyph(uint8_t code) const;
  ShownGlyph composite_glyph(uint32_t code, int length) const;
  double cid_width(uint32_t cid) const;

  bool composite_ = false;
  bool vertical_ = false;
  Codes codes_ = Codes::OneByte;
  bool unicode_codes_ = false;  // the codes are UTF-16 (Uni…-UCS2 and -UTF16 CMaps)
  bool gbk_cids_ = false;       // CIDs by the repair's CMap
  CodeTable encoding_{};
  std::shared_ptr<const UnicodeCMap> to_unicode_;
  std::shared_ptr<const UnicodeCMap> code_space_;  // an embedded encoding CMap
  std::vector<float> simple_widths_;               // by code, for simple fonts
  std::vector<WidthRange> cid_widths_;             // sorted by first CID
  double default_width_ = 1.0;
  double width_scale_ = 0.001;  // glyph units to em (FontMatrix of Type3 fonts)
};

}  // namespace ostrel

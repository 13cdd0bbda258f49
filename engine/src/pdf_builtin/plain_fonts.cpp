/*
 * Turns font dictionaries into PlainFont objects, which split a shown string into codes and give
 * each code its text and advance width. load reads the subtype. For a Type0 font it picks a way of
 * splitting codes from /Encoding and reads /DW and /W. For a simple font it builds a 256-entry
 * encoding table and widths. FontContext::cmap parses each CMap stream once per document, charges
 * its codes to the shared allowance and reuses a process-wide parse of the repair's GBK map.
 * decode applies the chosen split, then simple_glyph or composite_glyph.
 */
#include "pdf_builtin/plain_fonts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "pdf_builtin/gb_font_repair.h"

namespace ostrel {
namespace {

// Advance widths (1/1000 em) of ASCII 32 to 126 in a sans-serif face, used
// for the standard fonts that come without /Widths; a fixed pitch of 600
// for the Courier family.
constexpr int kSansWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};

// Entries of /W read from one font at most.
constexpr std::size_t kMaxWidthEntries = 1 << 16;
// Bytes of a ToUnicode or encoding CMap stream.
constexpr std::size_t kMaxCMapBytes = 16u << 20;

// The BMP private use area, plus every value from U+F0000 up, which takes in planes 15 and 16.
constexpr bool is_private_use(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
}

// The GBK ToUnicode map that the font repair writes into a document, read
// once for all documents (22,000 codes: reading it per document was most of
// the time a small GBK file took), with the allowance its codes take.
struct SharedGbkMap {
  // Shared so that every document's cache slot can point at the one parse.
  std::shared_ptr<const UnicodeCMap> map;
  std::size_t codes = 0;
};

const SharedGbkMap& shared_gbk_map() {
  static const SharedGbkMap shared = [] {
    // Parsed once with an unlimited allowance. The amount the parse takes from it is what a
    // document is charged when it reuses the map.
    const std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    std::size_t allowance = unlimited;
    SharedGbkMap m;
    m.map =
        std::make_shared<const UnicodeCMap>(UnicodeCMap::parse(gbk_to_unicode_cmap(), allowance));
    m.codes = unlimited - allowance;
    return m;
  }();
  return shared;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The base is WinAnsi for TrueType and Standard otherwise, unless /Encoding names a base itself,
// directly or as /BaseEncoding.
CodeTable read_encoding(QPDFObjectHandle font, const std::string& subtype) {
  BaseEncoding base = subtype == "/TrueType" ? BaseEncoding::WinAnsi : BaseEncoding::Standard;
  QPDFObjectHandle enc = font.getKey("/Encoding");
  QPDFObjectHandle differences;
  if (enc.isName()) {
    base_encoding_from_name(enc.getName().substr(1), base);
  } else if (enc.isDictionary()) {
    const std::string b = name_or_empty(enc.getKey("/BaseEncoding"));
    if (!b.empty()) base_encoding_from_name(b.substr(1), base);
    differences = enc.getKey("/Differences");
  }
  CodeTable table = encoding_table(base);
  if (differences.isArray()) {
    // An integer sets the current code and each name fills that code and moves to the next. [39 /a
    // /b 128 /c] sets codes 39, 40 and 128. The -1 start skips names before the first integer, and
    // codes past 255 are ignored.
    int64_t code = -1;
    const int n = std::min(differences.getArrayNItems(), 4096);
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle item = differences.getArrayItem(i);
      if (item.isInteger()) {
        code = item.getIntValue();
      } else if (item.isName() && code >= 0 && code < 256) {
        table[static_cast<std::size_t>(code)] = glyph_name_char(item.getName().substr(1));
        ++code;
      }
    }
  }
  return table;
}

}  // namespace

// Splits the code into `length` big-endian bytes and reads them as UTF-16BE: code 0x4E2D with
// length 2 gives bytes 4E 2D, that is U+4E2D.
std::u32string unicode_code_text(uint32_t code, int length) {
  std::string units;
  for (int k = length - 1; k >= 0; --k)
    units.push_back(static_cast<char>((code >> (8 * k)) & 0xFF));
  return utf16be_to_chars(units, 2);
}

// "UniGB-UCS2-H" matches; "UniJIS-UTF8-H" and "Identity-H" do not.
bool is_unicode_cmap_name(std::string_view name) {
  return name.rfind("Uni", 0) == 0 && (name.find("-UCS2-") != std::string_view::npos ||
                                       name.find("-UTF16-") != std::string_view::npos);
}

std::shared_ptr<const UnicodeCMap> FontContext::cmap(QPDFObjectHandle stream) {
  if (!stream.isStream()) return nullptr;
  // operator[] makes an empty slot. If the decode passes the budget, the slot stays empty and a
  // later call for the same stream tries again.
  auto& slot = cmaps[stream.getObjGen()];
  if (!slot) {
    std::string data;
    if (decode_stream(stream, data, kMaxCMapBytes, &budget) == DecodeOutcome::OverBudget) {
      return nullptr;
    }
    // The repair's own map is the one already read, when the document's
    // allowance still has room for all its codes (the reading would keep
    // every one and take that many).
    if (data == gbk_to_unicode_cmap() && allowance >= shared_gbk_map().codes) {
      allowance -= shared_gbk_map().codes;
      slot = shared_gbk_map().map;
      return slot;
    }
    // parse lowers the allowance by the codes it keeps.
    slot = std::make_shared<const UnicodeCMap>(UnicodeCMap::parse(data, allowance));
  }
  return slot;
}

// A non-dictionary gives a simple font with no widths and an all-zero encoding, so each byte shows
// no text and advances by nothing.
PlainFont PlainFont::load(QPDFObjectHandle font, FontContext& ctx) {
  PlainFont f;
  if (!font.isDictionary()) return f;
  const std::string subtype = name_or_empty(font.getKey("/Subtype"));
  f.to_unicode_ = ctx.cmap(font.getKey("/ToUnicode"));

  if (subtype == "/Type0") {
    f.composite_ = true;
    f.codes_ = Codes::TwoByte;
    QPDFObjectHandle enc = font.getKey("/Encoding");
    if (enc.isName()) {
      const std::string name = enc.getName().substr(1);
      f.vertical_ = ends_with(name, "-V");
      // UCS-2 names keep two-byte codes and UTF-16 names switch to variable length. Any other
      // non-Identity name splits codes by the ToUnicode map's code-space ranges, when that map has
      // some.
      if (is_unicode_cmap_name(name)) {
        f.unicode_codes_ = true;
        if (name.find("-UTF16-") != std::string::npos) f.codes_ = Codes::Utf16;
      } else if (name.rfind("Identity", 0) != 0 && f.to_unicode_ &&
                 f.to_unicode_->has_code_space()) {
        f.codes_ = Codes::CodeSpace;
      }
    } else if (enc.isStream()) {
      // The font repair's stream, known by its /CMapName; any other embedded CMap is read through
      // the same cache, and a /WMode of 1 makes the font vertical.
      if (name_or_empty(enc.getDict().getKey("/CMapName")) == "/OstrelGBK") {
        f.codes_ = Codes::Gbk;
        f.gbk_cids_ = true;
      } else {
        f.code_space_ = ctx.cmap(enc);
        if (f.code_space_ && f.code_space_->has_code_space()) f.codes_ = Codes::CodeSpace;
        f.vertical_ = dict_int(enc.getDict(), "/WMode").value_or(0) == 1;
      }
    }
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    QPDFObjectHandle cid_font = descendants.isArray() && descendants.getArrayNItems() > 0
                                    ? descendants.getArrayItem(0)
                                    : QPDFObjectHandle::newNull();
    if (cid_font.isDictionary()) {
      // /DW is in 1/1000 em: 1000 becomes 1.0.
      if (auto dw = as_number(cid_font.getKey("/DW"))) f.default_width_ = *dw * 0.001;
      QPDFObjectHandle w = cid_font.getKey("/W");
      // Reads the two /W forms. [1 [500 600] 10 20 250] gives {1,1,0.5}, {2,2,0.6} and
      // {10,20,0.25}. A non-integer or negative start ends the read, and each entry costs one unit
      // of allowance up to kMaxWidthEntries per font.
      if (w.isArray()) {
        const int n = w.getArrayNItems();
        std::size_t entries = 0;
        for (int i = 0; i + 1 < n && entries < kMaxWidthEntries && ctx.allowance > 0;) {
          QPDFObjectHandle first = w.getArrayItem(i);
          QPDFObjectHandle second = w.getArrayItem(i + 1);
          if (!first.isInteger() || first.getIntValue() < 0) break;
          const auto start =
              static_cast<uint32_t>(std::min<long long>(first.getIntValue(), UINT32_MAX));
          if (second.isArray()) {
            const int m = second.getArrayNItems();
            for (int k = 0; k < m && entries < kMaxWidthEntries && ctx.allowance > 0;
                 ++k, ++entries, --ctx.allowance) {
              if (auto v = as_number(second.getArrayItem(k))) {
                f.cid_widths_.push_back({start + k, start + k, *v * 0.001});
              }
            }
            i += 2;
          } else if (i + 2 < n && second.isInteger()) {
            if (auto v = as_number(w.getArrayItem(i + 2))) {
              const auto last =
                  static_cast<uint32_t>(std::clamp<long long>(second.getIntValue(), 0, UINT32_MAX));
              f.cid_widths_.push_back({start, last, *v * 0.001});
              ++entries;
              --ctx.allowance;
            }
            i += 3;
          } else {
            break;
          }
        }
        // upper_bound in cid_width needs the ranges ordered by first CID; equal starts keep their
        // /W order.
        std::stable_sort(
            f.cid_widths_.begin(), f.cid_widths_.end(),
            [](const WidthRange& a, const WidthRange& b) { return a.first < b.first; });
      }
    }
    return f;
  }

  f.encoding_ = read_encoding(font, subtype);
  if (ctx.allowance < 256) return f;  // no widths: glyphs advance by nothing
  ctx.allowance -= 256;
  // -1 marks codes that /Widths leaves out, which get /MissingWidth afterwards (0 when there is
  // none).
  f.simple_widths_.assign(256, -1);
  if (subtype == "/Type3") {
    QPDFObjectHandle m = font.getKey("/FontMatrix");
    if (m.isArray() && m.getArrayNItems() == 6) {
      // Only the matrix's first entry is used: with 0.01, a width of 50 advances 0.5 em.
      if (auto a = as_number(m.getArrayItem(0)); a && std::isfinite(*a)) f.width_scale_ = *a;
    }
  }
  QPDFObjectHandle widths = font.getKey("/Widths");
  // /FirstChar 32 with three widths fills codes 32 to 34; codes outside 0 to 255 are skipped.
  const int64_t first_char = dict_int(font, "/FirstChar").value_or(0);
  if (widths.isArray()) {
    const int n = std::min(widths.getArrayNItems(), 256);
    for (int i = 0; i < n; ++i) {
      const int64_t code = first_char + i;
      if (code < 0 || code > 255) continue;
      if (auto v = as_number(widths.getArrayItem(i)))
        f.simple_widths_[code] = static_cast<float>(*v);
    }
    QPDFObjectHandle desc = font.getKey("/FontDescriptor");
    const double missing =
        desc.isDictionary() ? as_number(desc.getKey("/MissingWidth")).value_or(0) : 0;
    for (float& w : f.simple_widths_) {
      if (w < 0) w = missing;
    }
  } else {
    // Without /Widths, a font with "Courier" in its /BaseFont advances 600 for every code. Any
    // other font takes the width of the code's character: 'A' gives kSansWidths[33] = 667, and
    // anything outside printable ASCII gives 556.
    const std::string base = name_or_empty(font.getKey("/BaseFont"));
    const bool fixed = base.find("Courier") != std::string::npos;
    for (int code = 0; code < 256; ++code) {
      const char32_t c = f.encoding_[code];
      f.simple_widths_[code] =
          static_cast<float>(fixed ? 600 : (c >= 32 && c <= 126 ? kSansWidths[c - 32] : 556));
    }
  }
  return f;
}

void PlainFont::decode(std::string_view bytes, std::vector<ShownGlyph>& out) const {
  out.clear();
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    if (!composite_) {
      out.push_back(simple_glyph(b0));
      ++i;
      continue;
    }
    int length = 2;
    bool defined = true;
    switch (codes_) {
      case Codes::OneByte:
        length = 1;
        break;
      case Codes::TwoByte:
        length = 2;
        break;
      case Codes::Utf16:
        // A lead byte of D8 to DB starts a surrogate pair, so the code takes four bytes.
        length = (b0 >= 0xD8 && b0 <= 0xDB) ? 4 : 2;
        break;
      case Codes::Gbk:
        length = b0 < 0x81 ? 1 : 2;
        break;
      case Codes::CodeSpace: {
        // CodeSpace is chosen only when the embedded map or the ToUnicode map has code-space
        // ranges, so the map read here exists.
        const UnicodeCMap& map = code_space_ ? *code_space_ : *to_unicode_;
        length = map.code_length(bytes.substr(i), defined);
        break;
      }
    }
    // A code cut off by the end of the string is shortened: a lone last byte in two-byte mode
    // becomes a one-byte code.
    length = static_cast<int>(std::min<std::size_t>(length, bytes.size() - i));
    uint32_t code = 0;
    for (int k = 0; k < length; ++k) code = (code << 8) | static_cast<uint8_t>(bytes[i + k]);
    i += static_cast<std::size_t>(length);
    if (!defined) {
      out.push_back({{}, default_width_, false});
      continue;
    }
    out.push_back(composite_glyph(code, length));
  }
}

ShownGlyph PlainFont::simple_glyph(uint8_t code) const {
  ShownGlyph g;
  // 556 with the default scale gives 0.556 em. The ToUnicode map wins over the encoding table, and
  // a zero in the table leaves the text empty.
  g.width = simple_widths_.empty() ? 0 : simple_widths_[code] * width_scale_;
  g.word_space = code == 32;
  if (to_unicode_) {
    if (const std::u32string* t = to_unicode_->lookup(code, 1)) {
      g.text = *t;
      return g;
    }
  }
  if (encoding_[code]) g.text.assign(1, encoding_[code]);
  return g;
}

ShownGlyph PlainFont::composite_glyph(uint32_t code, int length) const {
  ShownGlyph g;
  g.word_space = length == 1 && code == 32;
  uint32_t cid = code;
  // With the repair's CMap, a one-byte code is its own CID and a two-byte code counts from 0x8140:
  // 0x8141 gives CID 1, and codes below 0x8140 give 0.
  if (gbk_cids_) cid = length == 1 ? code : (code >= 0x8140 ? code - 0x8140 : 0);
  g.width = unicode_codes_ ? default_width_ : cid_width(cid);
  const std::u32string* mapped = to_unicode_ ? to_unicode_->lookup(code, length) : nullptr;
  if (unicode_codes_) {
    // The codes are the text: a ToUnicode map beside them is often built
    // from the CID table and names other characters (full-width digits for
    // ASCII ones). It only speaks for codes that name nothing themselves.
    if (to_unicode_) {
      // The number of characters the map gives the code, or 1 when the map gives nothing.
      g.mapped_chars = static_cast<uint8_t>(mapped && !mapped->empty() ? mapped->size() : 1);
    }
    g.text = unicode_code_text(code, length);
    if (!g.text.empty() && !is_private_use(g.text.front())) return g;
  }
  if (mapped) g.text = *mapped;
  return g;
}

double PlainFont::cid_width(uint32_t cid) const {
  // Finds the first range that starts after cid and steps back from it. With {1,1}, {2,2} and
  // {10,20}, cid 15 is found in {10,20}, while cid 5 matches none and takes the default width.
  auto it = std::upper_bound(cid_widths_.begin(), cid_widths_.end(), cid,
                             [](uint32_t c, const WidthRange& r) { return c < r.first; });
  // Ranges rarely overlap: a few steps back find the one that holds cid.
  for (int steps = 0; it != cid_widths_.begin() && steps < 64; ++steps) {
    --it;
    if (cid <= it->last) return it->width;
  }
  return default_width_;
}

}  // namespace ostrel

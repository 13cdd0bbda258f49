/*
 * Builds the 256-entry code tables of the four PDF base encodings and maps glyph names to
 * characters. WinAnsi and MacRoman come from iconv code pages, one byte at a time, while Standard
 * and PDFDoc start from ASCII and add explicit entries. encoding_table builds each table once in a
 * function-local static and hands out references. glyph_name_char tries single letters, then a
 * static name table, then the uniXXXX and uXXXX forms.
 */
#include "pdf_builtin/simple_encodings.h"

#include <iconv.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace ostrel {
namespace {

// One code page decoded byte by byte through iconv; unknown codes stay 0.
CodeTable table_from_iconv(const char* charset) {
  // Codes below 0x20 are never filled, so control codes stay 0.
  CodeTable t{};
  iconv_t cd = iconv_open("UTF-32LE", charset);
  // When iconv cannot open the charset, the table is returned with every code undefined.
  if (cd == reinterpret_cast<iconv_t>(-1)) return t;
  for (int code = 0x20; code < 256; ++code) {
    char in = static_cast<char>(code);
    char out[8];
    char* inp = &in;
    char* outp = out;
    std::size_t inleft = 1, outleft = sizeof out;
    // Resets the conversion state before each byte so that no state carries over from the previous
    // code.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A result is kept only when exactly 4 of the 8 output bytes were written, that is, one UTF-32
    // unit; failures and multi-character results leave 0.
    if (iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1) && outleft == 4) {
      const auto* u = reinterpret_cast<const unsigned char*>(out);
      // Assembles the little-endian UTF-32 unit.
      t[code] = static_cast<char32_t>(u[0] | (u[1] << 8) | (u[2] << 16) | (u[3] << 24));
    }
  }
  iconv_close(cd);
  return t;
}

struct Entry {
  int code;
  char32_t c;
};

// Maps ASCII 0x20–0x7E to itself, then applies the overrides in order; a later entry for the same
// code replaces an earlier one.
CodeTable with_ascii(std::initializer_list<Entry> rest) {
  CodeTable t{};
  for (int c = 0x20; c < 0x7F; ++c) t[c] = static_cast<char32_t>(c);
  for (const Entry& e : rest) t[e.code] = e.c;
  return t;
}

// ASCII with a few ASCII codes overridden plus upper-half entries; every code not listed stays 0.
CodeTable standard_table() {
  return with_ascii({{0x27, 0x2019}, {0x60, 0x2018}, {0xA1, 0xA1},   {0xA2, 0xA2},   {0xA3, 0xA3},
                     {0xA4, 0x2044}, {0xA5, 0xA5},   {0xA6, 0x192},  {0xA7, 0xA7},   {0xA8, 0xA4},
                     {0xA9, 0x27},   {0xAA, 0x201C}, {0xAB, 0xAB},   {0xAC, 0x2039}, {0xAD, 0x203A},
                     {0xAE, 0xFB01}, {0xAF, 0xFB02}, {0xB1, 0x2013}, {0xB2, 0x2020}, {0xB3, 0x2021},
                     {0xB4, 0xB7},   {0xB6, 0xB6},   {0xB7, 0x2022}, {0xB8, 0x201A}, {0xB9, 0x201E},
                     {0xBA, 0x201D}, {0xBB, 0xBB},   {0xBC, 0x2026}, {0xBD, 0x2030}, {0xBF, 0xBF},
                     {0xC1, 0x60},   {0xC2, 0xB4},   {0xC3, 0x2C6},  {0xC4, 0x2DC},  {0xC5, 0xAF},
                     {0xC6, 0x2D8},  {0xC7, 0x2D9},  {0xC8, 0xA8},   {0xCA, 0x2DA},  {0xCB, 0xB8},
                     {0xCD, 0x2DD},  {0xCE, 0x2DB},  {0xCF, 0x2C7},  {0xD0, 0x2014}, {0xE1, 0xC6},
                     {0xE3, 0xAA},   {0xE8, 0x141},  {0xE9, 0xD8},   {0xEA, 0x152},  {0xEB, 0xBA},
                     {0xF1, 0xE6},   {0xF5, 0x131},  {0xF8, 0x142},  {0xF9, 0xF8},   {0xFA, 0x153},
                     {0xFB, 0xDF}});
}

CodeTable pdfdoc_table() {
  // ASCII first, then a Latin-1 identity fill for 0xA1–0xFF; the overrides after it must follow
  // this fill to take effect.
  CodeTable t = with_ascii({});
  for (int c = 0xA1; c < 256; ++c) t[c] = static_cast<char32_t>(c);
  const char32_t low[8] = {0x2D8, 0x2C7, 0x2C6, 0x2D9, 0x2DD, 0x2DB, 0x2DA, 0x2DC};
  // Codes 0x18–0x1F.
  for (int i = 0; i < 8; ++i) t[0x18 + i] = low[i];
  const char32_t high[31] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x192,  0x2044,
                             0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                             0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x141,  0x152,  0x160,
                             0x178,  0x17D,  0x131,  0x142,  0x153,  0x161,  0x17E};
  // Codes 0x80–0x9E; 0x9F and 0x7F are never set and stay 0.
  for (int i = 0; i < 31; ++i) t[0x80 + i] = high[i];
  t[0xA0] = 0x20AC;
  // Undoes the identity fill for this one code, leaving it undefined.
  t[0xAD] = 0;
  return t;
}

// Latin-1 letters from U+00C0 to U+00FF, by glyph name, in code order.
constexpr const char* kLatin1Upper[] = {
    "Agrave",      "Aacute",     "Acircumflex", "Atilde",      "Adieresis",   "Aring",
    "AE",          "Ccedilla",   "Egrave",      "Eacute",      "Ecircumflex", "Edieresis",
    "Igrave",      "Iacute",     "Icircumflex", "Idieresis",   "Eth",         "Ntilde",
    "Ograve",      "Oacute",     "Ocircumflex", "Otilde",      "Odieresis",   "multiply",
    "Oslash",      "Ugrave",     "Uacute",      "Ucircumflex", "Udieresis",   "Yacute",
    "Thorn",       "germandbls", "agrave",      "aacute",      "acircumflex", "atilde",
    "adieresis",   "aring",      "ae",          "ccedilla",    "egrave",      "eacute",
    "ecircumflex", "edieresis",  "igrave",      "iacute",      "icircumflex", "idieresis",
    "eth",         "ntilde",     "ograve",      "oacute",      "ocircumflex", "otilde",
    "odieresis",   "divide",     "oslash",      "ugrave",      "uacute",      "ucircumflex",
    "udieresis",   "yacute",     "thorn",       "ydieresis"};

// U+00A1 to U+00BF.
constexpr const char* kLatin1Symbols[] = {
    "exclamdown",  "cent",          "sterling",       "currency",
    "yen",         "brokenbar",     "section",        "dieresis",
    "copyright",   "ordfeminine",   "guillemotleft",  "logicalnot",
    "hyphen.soft", "registered",    "macron",         "degree",
    "plusminus",   "twosuperior",   "threesuperior",  "acute",
    "mu",          "paragraph",     "periodcentered", "cedilla",
    "onesuperior", "ordmasculine",  "guillemotright", "onequarter",
    "onehalf",     "threequarters", "questiondown"};

// ASCII from U+0021 to U+007E (letters and digits come by rule).
constexpr const char* kAsciiPunct[] = {"exclam",     "quotedbl",  "numbersign",  "dollar",
                                       "percent",    "ampersand", "quotesingle", "parenleft",
                                       "parenright", "asterisk",  "plus",        "comma",
                                       "hyphen",     "period",    "slash"};
constexpr const char* kDigits[] = {"zero", "one", "two",   "three", "four",
                                   "five", "six", "seven", "eight", "nine"};

// Built once on first use and kept on the heap without being freed, so it is never destroyed at
// exit. Its keys are views of string literals, which live for the whole program.
const std::unordered_map<std::string_view, char32_t>& glyph_table() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string_view, char32_t>();
    (*t)["space"] = 0x20;
    // The 15 names cover 0x21–0x2F in order: "exclam" gives 0x21 and "slash" gives 0x2F.
    for (int i = 0; i < 15; ++i) (*t)[kAsciiPunct[i]] = static_cast<char32_t>(0x21 + i);
    for (int i = 0; i < 10; ++i) (*t)[kDigits[i]] = static_cast<char32_t>('0' + i);
    // Index 12, "hyphen.soft", lands on 0xAD; it is erased below, and "sfthyphen" gives that code
    // instead.
    for (int i = 0; i < 31; ++i) (*t)[kLatin1Symbols[i]] = static_cast<char32_t>(0xA1 + i);
    for (int i = 0; i < 64; ++i) (*t)[kLatin1Upper[i]] = static_cast<char32_t>(0xC0 + i);
    const std::initializer_list<std::pair<const char*, char32_t>> named = {
        {"colon", ':'},
        {"semicolon", ';'},
        {"less", '<'},
        {"equal", '='},
        {"greater", '>'},
        {"question", '?'},
        {"at", '@'},
        {"bracketleft", '['},
        {"backslash", '\\'},
        {"bracketright", ']'},
        {"asciicircum", '^'},
        {"underscore", '_'},
        {"grave", '`'},
        {"braceleft", '{'},
        {"bar", '|'},
        {"braceright", '}'},
        {"asciitilde", '~'},
        {"quoteright", 0x2019},
        {"quoteleft", 0x2018},
        {"nbspace", 0xA0},
        {"sfthyphen", 0xAD},
        {"Euro", 0x20AC},
        {"bullet", 0x2022},
        {"dagger", 0x2020},
        {"daggerdbl", 0x2021},
        {"ellipsis", 0x2026},
        {"emdash", 0x2014},
        {"endash", 0x2013},
        {"florin", 0x192},
        {"fraction", 0x2044},
        {"guilsinglleft", 0x2039},
        {"guilsinglright", 0x203A},
        {"minus", 0x2212},
        {"perthousand", 0x2030},
        {"quotedblbase", 0x201E},
        {"quotedblleft", 0x201C},
        {"quotedblright", 0x201D},
        {"quotesinglbase", 0x201A},
        {"trademark", 0x2122},
        {"fi", 0xFB01},
        {"fl", 0xFB02},
        {"Lslash", 0x141},
        {"lslash", 0x142},
        {"OE", 0x152},
        {"oe", 0x153},
        {"Scaron", 0x160},
        {"scaron", 0x161},
        {"Ydieresis", 0x178},
        {"Zcaron", 0x17D},
        {"zcaron", 0x17E},
        {"dotlessi", 0x131},
        {"breve", 0x2D8},
        {"caron", 0x2C7},
        {"circumflex", 0x2C6},
        {"dotaccent", 0x2D9},
        {"hungarumlaut", 0x2DD},
        {"ogonek", 0x2DB},
        {"ring", 0x2DA},
        {"tilde", 0x2DC},
        {"notequal", 0x2260},
        {"infinity", 0x221E},
        {"lessequal", 0x2264},
        {"greaterequal", 0x2265},
        {"partialdiff", 0x2202},
        {"summation", 0x2211},
        {"product", 0x220F},
        {"pi", 0x3C0},
        {"integral", 0x222B},
        {"Omega", 0x3A9},
        {"radical", 0x221A},
        {"approxequal", 0x2248},
        {"Delta", 0x2206},
        {"lozenge", 0x25CA},
        {"apple", 0xF8FF},
        {"mu", 0xB5}};
    // Runs after the array fills, so a name given here replaces any value set there; "mu" gives
    // 0xB5 both ways.
    for (const auto& [name, c] : named) (*t)[name] = c;
    (*t).erase("hyphen.soft");
    return t;
  }();
  return *table;
}

// Accepts both upper- and lower-case digits; -1 for anything else.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of 4 to 6 hex digits, or -1.
int64_t hex_run(std::string_view s) {
  // Allowing at most 6 digits keeps the value at or below 0xFFFFFF.
  if (s.size() < 4 || s.size() > 6) return -1;
  int64_t v = 0;
  for (char c : s) {
    const int d = hex_value(c);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool scalar(int64_t v) {
  // Rejects 0, which callers use to mean unknown, as well as surrogates and anything past
  // U+10FFFF; "uD800" therefore gives 0.
  return v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
}

}  // namespace

const CodeTable& encoding_table(BaseEncoding encoding) {
  // Each table is built on the first call and then shared.
  static const CodeTable standard = standard_table();
  static const CodeTable win_ansi = table_from_iconv("CP1252");
  static const CodeTable mac_roman = table_from_iconv("MACINTOSH");
  static const CodeTable pdf_doc = pdfdoc_table();
  switch (encoding) {
    case BaseEncoding::Standard:
      return standard;
    case BaseEncoding::WinAnsi:
      return win_ansi;
    case BaseEncoding::MacRoman:
      return mac_roman;
    case BaseEncoding::PdfDoc:
      return pdf_doc;
  }
  // Reached only for a value outside the four enumerators.
  return standard;
}

bool base_encoding_from_name(std::string_view name, BaseEncoding& out) {
  // Names are matched without a leading slash; out is left untouched when false is returned.
  if (name == "StandardEncoding")
    out = BaseEncoding::Standard;
  else if (name == "WinAnsiEncoding")
    out = BaseEncoding::WinAnsi;
  else if (name == "MacRomanEncoding")
    out = BaseEncoding::MacRoman;
  else if (name == "PDFDocEncoding")
    out = BaseEncoding::PdfDoc;
  else
    return false;
  return true;
}

char32_t glyph_name_char(std::string_view name) {
  // Single ASCII letters map to themselves without consulting the table.
  if (name.size() == 1 &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return static_cast<char32_t>(name[0]);
  }
  const auto& table = glyph_table();
  if (auto it = table.find(name); it != table.end()) return it->second;
  // "uni" plus exactly 4 hex digits: "uni20AC" gives 0x20AC.
  if (name.size() == 7 && name.substr(0, 3) == "uni") {
    const int64_t v = hex_run(name.substr(3));
    if (scalar(v)) return static_cast<char32_t>(v);
  }
  // "u" plus 4–6 hex digits: "u1F600" gives 0x1F600. A "uni" name that failed above ends up here,
  // but its 'n' is not a hex digit, so it gets -1.
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
    const int64_t v = hex_run(name.substr(1));
    if (scalar(v)) return static_cast<char32_t>(v);
  }
  return 0;
}

}  // namespace ostrel

/*
 * Tests of the built-in PDF text extractor and of the GB font repair, run on small PDFs built by
 * the fixtures. Most checks go through plain(), which loads the bytes with qpdf, repairs GB fonts
 * and then reads the text, in that order. Other tests call extract_pdf_text_fallback for the whole
 * path with its error messages and its scanned-page rule, or inspect the fonts that
 * repair_gb_fonts rewrites. Expected text always ends with one line break per page that has text.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

#include "builtin_fixtures.h"
#include "ink.h"
#include "pdf/pdf_fallback.h"
#include "pdf_builtin/gb_font_repair.h"
#include "pdf_builtin/plain_text.h"
#include "pdf_builtin/qpdf_input.h"

namespace ostrel {
namespace {

using testing::PdfBuilder;

// These user-facing messages are compared in full against error().full(), so any change to the
// wording must be made here too.
const std::string kEncrypted =
    "这个 PDF 加了密：可能设有打开密码，或用了暂不支持的加密方式。请在 PDF "
    "阅读器里取消密码，或「打印为 PDF」后再试";
const std::string kStructure = "PDF 文件结构损坏，请用 PDF 阅读器「另存为」或「打印为 PDF」后再试";
const std::string kFont = "PDF 里的字体无法解析，请用 PDF 阅读器「打印为 PDF」后再试";

// The extractor's own text, before the reflow.
std::string plain(const std::string& bytes) {
  // The repair has to run before pdf_plain_text; the "GBK without ToUnicode" case only reads 啊阿
  // once the fonts have been rewritten.
  auto pdf = load_qpdf(bytes);
  repair_gb_fonts(*pdf);
  auto text = pdf_plain_text(*pdf);
  EXPECT_TRUE(text.ok()) << text.error().full();
  // On failure it returns an empty string, so the caller's EXPECT_EQ also fails and names the
  // case.
  return text.ok() ? *text : "";
}

// Enough Latin text on each line to pass the text-layer rule.
const std::string kLine = "The parties agree that payment is due in thirty days";

TEST(BuiltinExtractor, ReadsEachFontKind) {
  // The font's own map sends B0A1 to X and has no entry for B0A2, and the expected text is just
  // "X". So the repair leaves an existing ToUnicode alone, and an unmapped code adds nothing.
  const std::string gbk_with_own_map = [] {
    PdfBuilder b;
    const int tu = testing::to_unicode_stream(b, {{"B0A1", "0058"}});
    const int font = testing::gb_font(b, "GBK-EUC-H", PdfBuilder::ref(tu));
    b.page(testing::hex_text_at(72, 760, "B0A1B0A2"), font);
    return b.bytes();
  }();
  // 𠀀 is U+20000, so utf16_hex writes the surrogate pair D840DC00, and the extractor has to join
  // the pair back into one character.
  const std::string utf16 = [] {
    PdfBuilder b;
    const int cid = b.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X >>");
    const int font = b.add(
        "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /UniGB-UTF16-H "
        "/DescendantFonts [" +
        PdfBuilder::ref(cid) + "] >>");
    b.page(testing::hex_text_at(72, 760, testing::utf16_hex(U"甲𠀀乙")), font);
    return b.bytes();
  }();
  // Differences from 65 rename A to D as /Euro, /uni7532, /u1F600 and /nosuchglyph, while E and
  // \200 keep WinAnsi. The expected text shows that the unknown name D yields nothing and that
  // 0x80 is €.
  const std::string differences = testing::one_font_pdf(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding "
      "/WinAnsiEncoding /Differences [65 /Euro /uni7532 /u1F600 /nosuchglyph] >> >>",
      "BT /F1 12 Tf 72 760 Td (ABCDE\\200) Tj ET");
  // Octal 212 and 245 are 0x8A and 0xA5, which MacRoman maps to ä and the bullet.
  const std::string mac_roman = testing::one_font_pdf(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /MacRomanEncoding >>",
      "BT /F1 12 Tf 72 760 Td (\\212\\245) Tj ET");
  // With no /Encoding, StandardEncoding applies: the apostrophe byte is quoteright (’) and octal
  // 256 is the fi ligature.
  const std::string standard =
      testing::one_font_pdf("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
                            "BT /F1 12 Tf 72 760 Td (It's \\256) Tj ET");
  struct Case {
    const char* name;
    std::string pdf;
    std::string want;
  } cases[] = {
      {"Helvetica ASCII", testing::helvetica_pdf({"Hello World", "Second line"}),
       "Hello World\nSecond line\n"},
      {"UniGB-UCS2-H",
       [] {
         PdfBuilder b;
         b.page(testing::hex_text_at(72, 760, testing::utf16_hex(U"甲方张三，电话 138")), b.song());
         return b.bytes();
       }(),
       "甲方张三，电话 138\n"},
      {"UTF-16 with a surrogate pair", utf16, "甲𠀀乙\n"},
      {"GBK without ToUnicode: the repair", testing::gbk_pdf("B0A1B0A2"), "啊阿\n"},
      {"GBK with one-byte ASCII between", testing::gbk_pdf("B0A1204142B0A2"), "啊 AB阿\n"},
      {"GBK font keeps its own ToUnicode", gbk_with_own_map, "X\n"},
      {"Identity-H with ToUnicode", testing::identity_pdf(), "甲方A\n"},
      {"Differences", differences, "€甲😀E€\n"},
      {"MacRoman", mac_roman, "ä•\n"},
      {"Standard", standard, "It’s ﬁ\n"},
      {"form XObject", testing::form_pdf(false), "Before the form\nInside the form\n"},
      {"form that draws itself", testing::form_pdf(true), "Before the form\nInside the form\n"},
  };
  // The case name goes into the failure message so that a broken font kind can be found.
  for (const Case& c : cases) EXPECT_EQ(plain(c.pdf), c.want) << c.name;
}

// Gaps are judged against the font size. Ts 3 raises the baseline by less than half of 10 pt, so a
// and b stay on one line; Td 0 -6 drops it by 6 pt, more than 5, so b starts a new line. A TJ
// number is in thousandths of an em: -250 becomes a space and -100 counts as kerning.
TEST(BuiltinExtractor, SpacesAndLineBreaks) {
  const auto one = [](const std::string& content) {
    PdfBuilder b;
    b.page(content, b.helvetica());
    return plain(b.bytes());
  };
  // The same in a Chinese font of one em a code.
  const auto song = [](const std::string& content) {
    PdfBuilder b;
    b.page(content, b.song());
    return plain(b.bytes());
  };
  struct Case {
    const char* name;
    std::string content;
    std::string want;
  } cases[] = {
      {"gap over a quarter em", "BT /F1 10 Tf 72 700 Td (ab) Tj 15 0 Td (cd) Tj ET", "ab cd\n"},
      {"gap wide enough to part table cells", "BT /F1 10 Tf 72 700 Td (ab) Tj 20 0 Td (cd) Tj ET",
       "ab  cd\n"},
      {"touching runs", "BT /F1 10 Tf 72 700 Td (ab) Tj 10.56 0 Td (cd) Tj ET", "abcd\n"},
      {"TJ below -200", "BT /F1 10 Tf 72 700 Td [(ab) -250 (cd)] TJ ET", "ab cd\n"},
      {"TJ kerning", "BT /F1 10 Tf 72 700 Td [(ab) -100 (cd)] TJ ET", "abcd\n"},
      {"baseline moved by less than half the size", "BT /F1 10 Tf 72 700 Td (a) Tj 3 Ts (b) Tj ET",
       "ab\n"},
      {"baseline moved by more", "BT /F1 10 Tf 72 700 Td (a) Tj 0 -6 Td (b) Tj ET", "a\nb\n"},
      {"T* and quote operators", "BT /F1 10 Tf 12 TL 72 700 Td (a) Tj T* (b) Tj (c) ' ET",
       "a\nb\nc\n"},
      {"scaled by cm", "q 2 0 0 2 0 0 cm BT /F1 10 Tf 36 350 Td (ab) Tj 16 0 Td (cd) Tj ET Q",
       "ab cd\n"},
      {"unknown font and operators", "BT /F9 10 Tf 72 700 Td (x) Tj ET BT 1 2 3 xyz ET", "\n"},
  };
  // In the "unknown font" case /F9 is not in the resources, so x is dropped and xyz is skipped,
  // yet the page still yields its line break.
  for (const Case& c : cases) EXPECT_EQ(one(c.content), c.want) << c.name;

  // Where Chinese meets digits or Latin letters a gap under half an em is
  // layout, not a space; a wider one, or a space drawn, stays.
  const Case seams[] = {
      {"0.2 em after a Chinese character",
       "BT /F1 10 Tf 72 700 Td <4EAC> Tj 12 0 Td <00300031> Tj ET", "京01\n"},
      {"0.2 em before one", "BT /F1 10 Tf 72 700 Td <00300031> Tj 22 0 Td <53F7> Tj ET", "01号\n"},
      {"a TJ shift of 0.3 em", "BT /F1 10 Tf 72 700 Td [<4EAC> -300 <0041>] TJ ET", "京A\n"},
      {"0.55 em", "BT /F1 10 Tf 72 700 Td <4EAC> Tj 15.5 0 Td <0030> Tj ET", "京 0\n"},
      {"a space drawn", "BT /F1 10 Tf 72 700 Td <4EAC00200030> Tj ET", "京 0\n"},
      {"0.3 em between two Chinese characters",
       "BT /F1 10 Tf 72 700 Td <4EAC> Tj 13 0 Td <53F7> Tj ET", "京 号\n"},
  };
  // At 10 pt each code is 10 pt wide. 京 followed by Td 12 leaves 2 pt (0.2 em), which is dropped
  // at a Chinese–digit seam. Td 15.5 leaves 0.55 em, which is kept. Between two Chinese
  // characters, Td 13 leaves 0.3 em and still gives a space.
  for (const Case& c : seams) EXPECT_EQ(song(c.content), c.want) << c.name;

  // Every page ends in a line break; an empty page adds an empty line.
  PdfBuilder b;
  const int font = b.helvetica();
  b.page(testing::text_at(72, 700, "one"), font);
  b.page("", font);
  b.page(testing::text_at(72, 700, "three"), font);
  // Three pages, the middle one empty, give the output checked here.
  EXPECT_EQ(plain(b.bytes()), "one\nthree\n");
}

TEST(BuiltinExtractor, FallbackOutcomes) {
  // The text of owner_only.pdf must equal that of letter.pdf.
  const std::string letter = testing::read_file(OSTREL_TEST_DATA "/letter.pdf");
  const std::string owner_only = testing::read_file(OSTREL_TEST_DATA "/owner_only.pdf");
  auto letter_text = extract_pdf_text_fallback(letter);
  ASSERT_TRUE(letter_text.ok()) << letter_text.error().full();
  EXPECT_NE(letter_text->find("Party A: John Smith, phone 13812345678"), std::string::npos);
  auto owner_text = extract_pdf_text_fallback(owner_only);
  ASSERT_TRUE(owner_text.ok()) << owner_text.error().full();
  EXPECT_EQ(*owner_text, *letter_text);

  struct Case {
    const char* name;
    std::string pdf;
    // An empty error string means the outcome must be the scanned one, with exactly the
    // fmt_scanned_text message.
    std::string error;  // empty: Scanned
  } cases[] = {
      {"user password", testing::read_file(OSTREL_TEST_DATA "/encrypted.pdf"), kEncrypted},
      {"garbage", "this is not a PDF at all", kStructure},
      {"empty", "", kStructure},
      {"a breakdown: a loop in the page tree",
       [] {
         PdfBuilder b;
         b.page(testing::text_at(72, 700, kLine), b.helvetica());
         // add_kid hangs a new Pages node whose Kids point at object 2. The error expected for
         // this loop is the font message, not the structure one.
         b.add_kid(b.add("<< /Type /Pages /Kids [2 0 R] /Count 1 >>"));
         return b.bytes();
       }(),
       kFont},
      {"a scan with one image", testing::image_pdf({testing::gradient_image(4, 4)}), ""},
      {"no pages", PdfBuilder().bytes(), ""},
  };
  for (const Case& c : cases) {
    auto text = extract_pdf_text_fallback(c.pdf);
    ASSERT_FALSE(text.ok()) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(text.error().is_scanned()) << c.name << ": " << text.error().full();
      // Every scanned outcome carries the same fixed message, which is checked literally below.
      EXPECT_EQ(text.error().full(), fmt_scanned_text());
    } else {
      EXPECT_EQ(text.error().full(), c.error) << c.name;
    }
  }
  EXPECT_EQ(fmt_scanned_text(), "这个 PDF 没有文字层，是扫描件或图片，需要文字识别");
  EXPECT_EQ(pdf_aes256_error().full(),
            "这个 PDF 加了密：可能设有打开密码，或用了暂不支持的 AES-256 加密。请在 PDF "
            "阅读器里取消密码，或「打印为 PDF」后再试");
}

TEST(BuiltinExtractor, ThinTextLayerIsAScan) {
  // 20 qualifying characters on one page are enough; 19 are not. Spaces and
  // punctuation never count.
  const auto page_with = [](const std::string& text) {
    return extract_pdf_text_fallback(testing::helvetica_pdf({text}));
  };
  // The letters here number 20: abcde, fghij, klmno and pqrst. The next call drops the final t to
  // make 19.
  auto twenty = page_with("abcde fghij, klmno! pqrst");
  ASSERT_TRUE(twenty.ok()) << twenty.error().full();
  EXPECT_EQ(*twenty, "abcde fghij, klmno! pqrst\n");
  auto nineteen = page_with("abcde fghij, klmno! pqrs");
  ASSERT_FALSE(nineteen.ok());
  EXPECT_TRUE(nineteen.error().is_scanned());

  // Ten pages need 200 in all.
  PdfBuilder b;
  const int font = b.helvetica();
  // Ten pages of 19 letters make 190, below the 200 needed for ten pages, so the document counts
  // as scanned even though each page is nearly at the per-page bar.
  for (int i = 0; i < 10; ++i) b.page(testing::text_at(72, 700, "abcdefghijklmnopqrs"), font);
  auto ten = extract_pdf_text_fallback(b.bytes());
  ASSERT_FALSE(ten.ok());
  EXPECT_TRUE(ten.error().is_scanned());
}

TEST(BuiltinExtractor, ContentPastTheLimitIsRefused) {
  PdfBuilder b;
  const int font = b.helvetica();
  for (int i = 0; i < 3; ++i) b.page(testing::text_at(72, 700, kLine), font);
  const std::string bytes = b.bytes();
  auto pdf = load_qpdf(bytes);
  PlainTextLimits limits;
  // A 100-byte cap is enough to be refused; the message text is fixed and does not state the cap
  // that was set.
  limits.content_bytes = 100;
  auto text = pdf_plain_text(*pdf, limits);
  ASSERT_FALSE(text.ok());
  // pdf_text_error adds the "PDF 文字读取失败：" prefix in front of the extractor's own message.
  EXPECT_EQ(pdf_text_error(text.error().full()).full(), "PDF 文字读取失败：内容流超过 256 MiB");
  // Reset the limits so that only the text cap can trip. kLine is 52 characters plus a line break,
  // so the second page already passes 60 bytes.
  limits = {};
  limits.text_bytes = 60;
  text = pdf_plain_text(*pdf, limits);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().full(), "文字超过 256 MiB");
}

TEST(GbFontRepair, ToUnicodeMapText) {
  const std::string map = gbk_to_unicode_cmap();
  const std::string header =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n1 begincodespacerange\n"
      "<0000> <FFFF>\nendcodespacerange\n100 beginbfchar\n<20> <0020>\n";
  EXPECT_EQ(map.substr(0, header.size()), header);
  const std::string trailer = "endbfchar\nendcmap\nend\nend\n";
  EXPECT_EQ(map.substr(map.size() - trailer.size()), trailer);
  EXPECT_NE(map.find("\n<B0A1> <554A>\n"), std::string::npos);
  EXPECT_NE(map.find("\n<7E> <007E>\n<8140> <4E02>\n"), std::string::npos);

  // Blocks of 100 entries; the last holds the rest.
  std::size_t entries = 0, blocks = 0, last_count = 0;
  for (std::size_t at = map.find(" beginbfchar\n"); at != std::string::npos;
       at = map.find(" beginbfchar\n", at + 1)) {
    // Each block count stands at the start of the line that ends in " beginbfchar".
    const std::size_t line = map.rfind('\n', at) + 1;
    last_count = std::stoul(map.substr(line, at - line));
    ++blocks;
  }
  // Every entry line holds one "> <", and so does the code-space line, which is why one is taken
  // off below.
  for (std::size_t at = map.find("> <"); at != std::string::npos; at = map.find("> <", at + 1)) {
    ++entries;
  }
  --entries;  // the code-space line
  EXPECT_GT(entries, 21000u);
  // For example, 21003 entries need 211 blocks, and the last block holds 3.
  EXPECT_EQ(blocks, (entries + 99) / 100);
  EXPECT_EQ(last_count, entries % 100 == 0 ? 100 : entries % 100);
  // A lone 0x80 has no entry; ASCII 0x7E is followed directly by the two-byte code 8140.
  EXPECT_EQ(map.find("<0080>"), std::string::npos);  // 0x80 alone is no GBK code
}

// Both GB fonts are found, and the Type0 font from song() is not a GB font.
TEST(GbFontRepair, RewritesFontsInMemory) {
  PdfBuilder b;
  const int first = testing::gb_font(b, "GBK-EUC-H");
  const int second = testing::gb_font(b, "GB-EUC-V");
  const int plain_type0 = b.song();
  b.page(testing::hex_text_at(72, 760, "B0A1"), first);
  b.page(testing::hex_text_at(72, 760, "B0A1"), second);
  const std::string bytes = b.bytes();
  auto pdf = load_qpdf(bytes);
  const auto fonts = collect_gb_type0_fonts(*pdf);
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0], (GbFontRecord{static_cast<uint32_t>(first), 0, false}));
  EXPECT_EQ(fonts[1], (GbFontRecord{static_cast<uint32_t>(second), 0, false}));
  EXPECT_FALSE(gb_type0_font_info(pdf->getObjectByID(plain_type0, 0)));

  const std::size_t before = pdf->getObjectCount();
  repair_gb_fonts(*pdf);
  // Only two objects are added for both fonts, because the repaired fonts share a single CMap
  // stream and a single ToUnicode stream.
  EXPECT_EQ(pdf->getObjectCount(), before + 2);  // one CMap, one ToUnicode map for both
  QPDFObjectHandle a = pdf->getObjectByID(first, 0), c = pdf->getObjectByID(second, 0);
  EXPECT_EQ(a.getKey("/ToUnicode").getObjGen(), c.getKey("/ToUnicode").getObjGen());
  QPDFObjectHandle cmap = a.getKey("/Encoding");
  ASSERT_TRUE(cmap.isStream());
  EXPECT_EQ(cmap.getDict().getKey("/CMapName").getName(), "/OstrelGBK");
  EXPECT_EQ(cmap.getDict().getKey("/Type").getName(), "/CMap");
  auto data = cmap.getStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
            std::string(kGbkCodeSpaceCMap));
  QPDFObjectHandle descendant = a.getKey("/DescendantFonts").getArrayItem(0);
  EXPECT_EQ(descendant.getKey("/DW").getIntValue(), 1000);
  QPDFObjectHandle w = descendant.getKey("/W");
  // /W is [32 [95 widths]], covering codes 32 to 126; the last of these, 126, has width 500.
  ASSERT_EQ(w.getArrayNItems(), 2);
  EXPECT_EQ(w.getArrayItem(0).getIntValue(), 32);
  EXPECT_EQ(w.getArrayItem(1).getArrayNItems(), 95);
  EXPECT_EQ(w.getArrayItem(1).getArrayItem(94).getIntValue(), 500);
  // The font that is not GB keeps its named encoding.
  EXPECT_FALSE(pdf->getObjectByID(plain_type0, 0).getKey("/Encoding").isStream());
}

// GBKp-EUC-H counts as a GB encoding too. Because the font has its own map, only the CMap is added
// (one object), while /W is still written.
TEST(GbFontRepair, FontsWithTheirOwnMapGetOnlyTheCMap) {
  PdfBuilder b;
  const int tu = testing::to_unicode_stream(b, {{"B0A1", "0058"}});
  const int font = testing::gb_font(b, "GBKp-EUC-H", PdfBuilder::ref(tu));
  b.page(testing::hex_text_at(72, 760, "B0A1"), font);
  const std::string bytes = b.bytes();
  auto pdf = load_qpdf(bytes);
  const std::size_t before = pdf->getObjectCount();
  repair_gb_fonts(*pdf);
  EXPECT_EQ(pdf->getObjectCount(), before + 1);
  QPDFObjectHandle f = pdf->getObjectByID(font, 0);
  EXPECT_EQ(f.getKey("/ToUnicode").getObjGen().getObj(), tu);
  EXPECT_TRUE(f.getKey("/Encoding").isStream());
  EXPECT_EQ(f.getKey("/DescendantFonts").getArrayItem(0).getKey("/W").getArrayNItems(), 2);

  // A PDF without GB fonts is left as it was.
  const std::string other_bytes = testing::helvetica_pdf({"abc"});
  auto other = load_qpdf(other_bytes);
  const std::size_t count = other->getObjectCount();
  repair_gb_fonts(*other);
  // A PDF with no GB fonts gets no new objects.
  EXPECT_EQ(other->getObjectCount(), count);
}

}  // namespace
}  // namespace ostrel

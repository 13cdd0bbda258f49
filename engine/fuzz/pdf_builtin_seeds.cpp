// Writes the seeds of the fuzz targets of the road without PDFium into the
// folder named first: the test fixtures of the built-in extractor and of
// scanned pages, written by the tests' own PDF writer, plus a copy of every
// file in the further folders named (the committed PDF fixtures).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../src/pdf/tests/builtin_fixtures.h"

namespace {

using namespace ostrel::testing;

// Joins n copies of s; when n is zero or negative the loop never runs and the result is empty. For
// example, repeat("ab", 3) gives "ababab".
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<std::pair<std::string, std::string>> seeds() {
  // Puts the width and height ahead of the other dictionary entries, so each image seed below
  // states its size once. For example, raw(9, 1, E, d) gives "/Width 9 /Height 1 E" with the data
  // d moved in.
  const auto raw = [](int w, int h, const std::string& entries, std::string data) {
    return ImageSpec{
        "/Width " + std::to_string(w) + " /Height " + std::to_string(h) + " " + entries,
        std::move(data)};
  };
  const auto bitmap = square_bitmap();
  PdfBuilder rotated;
  // The first page turns only by what pages_extra adds, while the second also carries its own
  // /Rotate entry.
  rotated.pages_extra("/Rotate 90");
  image_page(rotated, {gradient_image(6, 4)});
  image_page(rotated, {gradient_image(4, 6)}, "/Rotate -270");
  PdfBuilder song;
  song.page(hex_text_at(72, 760, utf16_hex(U"甲方张三，电话 13812345678，住址北京市海淀区")),
            song.song());
  // Each pair is a file name inside the output folder and the bytes written under it.
  return {
      {"helvetica.pdf", helvetica_pdf({"Hello World", "Second line"})},
      {"song.pdf", song.bytes()},
      {"gbk.pdf", gbk_pdf(repeat("B0A1B0A2204142", 8))},
      {"identity.pdf", identity_pdf(8)},
      {"form.pdf", form_pdf(true)},
      {"rotated.pdf", rotated.bytes()},
      {"one_bit.pdf", image_pdf({raw(9, 1, "/ColorSpace /DeviceGray /BitsPerComponent 1",
                                     std::string("\x80\x00", 2))})},
      {"cmyk.pdf",
       image_pdf({raw(2, 1, "/ColorSpace /DeviceCMYK", std::string("\0\0\0\xFF\xFF\0\0\0", 8))})},
      {"jpeg.pdf",
       image_pdf({raw(16, 8, "/ColorSpace /DeviceRGB /Filter /DCTDecode", red_jpeg(16, 8))})},
      {"g4.pdf",
       image_pdf({raw(16, 4, "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 16 >>",
                      fax_encode(bitmap, COMPRESSION_CCITTFAX4))})},
      {"g3.pdf",
       image_pdf({raw(16, 4,
                      "/Filter /CCITTFaxDecode /DecodeParms << /K 1 /Columns 16 /EndOfLine true >>",
                      fax_encode(bitmap, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING))})},
      {"jbig2.pdf", image_pdf({raw(10, 10, "/Filter /JBIG2Decode", "xx")})},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // Without an output folder the program prints its usage and exits with status 2.
  if (argc < 2) {
    std::fprintf(stderr, "usage: pdf_builtin_seeds OUT_DIR [COPY_DIR...]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  for (const auto& [name, bytes] : seeds()) {
    // Writes in binary mode so that NUL and high bytes reach the file unchanged. The temporary
    // stream closes at the end of this statement.
    std::ofstream(out / name, std::ios::binary) << bytes;
  }
  // Copies only regular files, so subfolders are skipped. A name already written, whether a seed
  // or an earlier folder's copy, is overwritten, so the last folder named wins.
  for (int i = 2; i < argc; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      if (entry.is_regular_file()) {
        std::filesystem::copy_file(entry.path(), out / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
  }
  return 0;
}

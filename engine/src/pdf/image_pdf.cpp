#include "pdf/image_pdf.h"

#include <cstdio>
#include <tuple>

#include "image/encode_image.h"

namespace ostrel {
namespace {

std::string two_decimals(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
  return buf;
}

// A real number as short as it can be written at four decimals.
std::string real(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v));
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s += '0';
  return s;
}

std::string ref(std::size_t n) {
  return std::to_string(n) + " 0 R";
}

class ObjectWriter {
 public:
  ObjectWriter() { out_ = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n"; }

  // Objects must come in the order of their numbers, apart from those
  // reserved earlier and written later.
  void object(std::size_t number, const std::string& body) {
    if (offsets_.size() < number) offsets_.resize(number, 0);
    offsets_[number - 1] = out_.size();
    out_ += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  void stream(std::size_t number, const std::string& dict, const std::string& data) {
    if (offsets_.size() < number) offsets_.resize(number, 0);
    offsets_[number - 1] = out_.size();
    out_ += std::to_string(number) + " 0 obj\n" + dict + "\nstream\n";
    out_ += data;
    out_ += "\nendstream\nendobj\n";
  }

  std::string finish(std::size_t root) && {
    const std::size_t xref = out_.size();
    out_ += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets_) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
      out_ += line;
    }
    out_ += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + ref(root) +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::move(out_);
  }

  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  std::string out_;
  std::vector<std::size_t> offsets_;
};

}  // namespace

Result<JpegPage> encode_jpeg_page(const RgbImage& image) {
  auto jpeg = encode_jpeg(image);
  if (!jpeg) return std::move(jpeg).error();
  return JpegPage{std::move(jpeg).value(), image.width, image.height};
}

std::string write_jpeg_pages_pdf(const std::vector<JpegPage>& pages,
                                 const std::vector<PageSize>& sizes) {
  ObjectWriter pdf;
  std::size_t total = 1024;
  for (const JpegPage& p : pages) total += p.jpeg.size() + 512;
  pdf.reserve(total);
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const JpegPage& page = pages[i];
    const std::size_t image = 3 * i + 2;
    pdf.stream(image,
               "<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) +
                   " /Height " + std::to_string(page.height) +
                   " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                   std::to_string(page.jpeg.size()) + " >>",
               page.jpeg);
    float w = 595.0f;
    float h = page.width ? static_cast<float>(page.height) * 595.0f / static_cast<float>(page.width)
                         : 0.0f;
    if (i < sizes.size()) std::tie(w, h) = sizes[i];
    const std::string content =
        "q " + two_decimals(w) + " 0 0 " + two_decimals(h) + " 0 0 cm /Im0 Do Q";
    pdf.stream(image + 1, "<< /Length " + std::to_string(content.size()) + " >>", content);
    pdf.object(image + 2, "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 " + real(w) + " " + real(h) +
                              "] /Contents " + ref(image + 1) + " /Resources << /XObject << /Im0 " +
                              ref(image) + " >> >> >>");
    kids += (i ? " " : "") + ref(image + 2);
  }
  pdf.object(1,
             "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  const std::size_t catalog = 3 * pages.size() + 2;
  pdf.object(catalog, "<< /Type /Catalog /Pages 1 0 R >>");
  return std::move(pdf).finish(catalog);
}

Result<std::string> write_image_pdf(const std::vector<RgbImage>& images,
                                    const std::optional<std::vector<PageSize>>& sizes) {
  std::vector<JpegPage> pages;
  pages.reserve(images.size());
  for (const RgbImage& image : images) {
    auto page = encode_jpeg_page(image);
    if (!page) return std::move(page).error();
    pages.push_back(std::move(page).value());
  }
  return write_jpeg_pages_pdf(pages, sizes.value_or(std::vector<PageSize>{}));
}

}  // namespace ostrel

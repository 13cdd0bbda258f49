/*
 * Encodes an RGB picture as JPEG or PNG bytes through the codecs module, which takes pixels blue
 * first. Every path checks the size first, then either converts to a fresh blue-first copy (the
 * const overloads) or swaps red and blue in place and back (the mutable JPEG overload), and turns
 * codec errors, refusals and OpenCV exceptions into error results.
 */
#include "image/encode_image.h"

#include <climits>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "image/image_codecs.h"

namespace ostrel {
namespace {

const std::vector<int>& jpeg_params() {
  // Built once and shared: baseline (not progressive), no Huffman optimisation, quality
  // kJpegQuality.
  static const std::vector<int> params = {cv::IMWRITE_JPEG_QUALITY,     kJpegQuality,
                                          cv::IMWRITE_JPEG_PROGRESSIVE, 0,
                                          cv::IMWRITE_JPEG_OPTIMIZE,    0};
  return params;
}

std::optional<Error> wrong_size(const RgbImage& image) {
  // cv::Mat takes int dimensions, hence the INT_MAX limits; the buffer must be exactly three bytes
  // a pixel, e.g. 4×2 needs 24.
  if (image.width == 0 || image.height == 0 || image.width > INT_MAX || image.height > INT_MAX ||
      image.pixels.size() != image.width * image.height * 3) {
    return error_from_image("图片尺寸不对（" + std::to_string(image.width) + "×" +
                            std::to_string(image.height) + "）");
  }
  return std::nullopt;
}

// Wraps the pixels without copying, so the matrix must not outlive `image`; only valid once
// wrong_size has passed.
cv::Mat view(const RgbImage& image) {
  return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC3,
                 const_cast<uint8_t*>(image.pixels.data()));
}

// `bgr` holds the picture blue first.
Result<std::string> encode_bgr(const cv::Mat& bgr, const char* ext,
                               const std::vector<int>& params) {
  try {
    std::vector<uint8_t> out;
    Result<bool> written = encode_with_codecs(ext, bgr, params, out);
    if (!written) return error_from_image(written.error().plain());
    // False from the codecs means the encoder refused these pixels rather than failed.
    if (!*written) return error_from_image(std::string("图片编码失败（") + ext + "）");
    return std::string(out.begin(), out.end());
  } catch (const cv::Exception& e) {
    return error_from_image(e.what());
  }
}

Result<std::string> encode(const RgbImage& image, const char* ext, const std::vector<int>& params) {
  if (auto wrong = wrong_size(image)) return std::move(*wrong);
  cv::Mat bgr;
  try {
    cv::cvtColor(view(image), bgr, cv::COLOR_RGB2BGR);
  } catch (const cv::Exception& e) {
    return error_from_image(e.what());
  }
  return encode_bgr(bgr, ext, params);
}

void swap_red_and_blue(RgbImage& image) {
  uint8_t* p = image.pixels.data();
  uint8_t* const end = p + image.pixels.size();
  // Stops before any trailing partial pixel.
  for (; p + 3 <= end; p += 3) std::swap(p[0], p[2]);
}

}  // namespace

Result<std::string> encode_jpeg(const RgbImage& image) {
  return encode(image, ".jpg", jpeg_params());
}

Result<std::string> encode_jpeg(RgbImage& image) {
  if (auto wrong = wrong_size(image)) return std::move(*wrong);
  swap_red_and_blue(image);
  auto out = encode_bgr(view(image), ".jpg", jpeg_params());
  // Swapped back before returning, whether encoding succeeded or not, so the caller's bytes end as
  // they began.
  swap_red_and_blue(image);
  return out;
}

Result<std::string> encode_png(const RgbImage& image) {
  return encode(image, ".png", {});
}

}  // namespace ostrel

#include "image/encode_image.h"

#include <climits>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "image/image_codecs.h"

namespace ostrel {
namespace {

Result<std::string> encode(const RgbImage& image, const char* ext, const std::vector<int>& params) {
  if (image.width == 0 || image.height == 0 || image.width > INT_MAX || image.height > INT_MAX ||
      image.pixels.size() != image.width * image.height * 3) {
    return error_from_image("图片尺寸不对（" + std::to_string(image.width) + "×" +
                            std::to_string(image.height) + "）");
  }
  try {
    const cv::Mat rgb(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC3,
                      const_cast<uint8_t*>(image.pixels.data()));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    std::vector<uint8_t> out;
    Result<bool> written = encode_with_codecs(ext, bgr, params, out);
    if (!written) return error_from_image(written.error().plain());
    if (!*written) return error_from_image(std::string("图片编码失败（") + ext + "）");
    return std::string(out.begin(), out.end());
  } catch (const cv::Exception& e) {
    return error_from_image(e.what());
  }
}

}  // namespace

Result<std::string> encode_jpeg(const RgbImage& image) {
  return encode(image, ".jpg",
                {cv::IMWRITE_JPEG_QUALITY, kJpegQuality, cv::IMWRITE_JPEG_PROGRESSIVE, 0,
                 cv::IMWRITE_JPEG_OPTIMIZE, 0});
}

Result<std::string> encode_png(const RgbImage& image) {
  return encode(image, ".png", {});
}

}  // namespace ostrel

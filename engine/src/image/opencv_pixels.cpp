#include "image/opencv_pixels.h"

#include <new>
#include <opencv2/imgproc.hpp>

namespace ostrel {

std::optional<RgbImage> rgb_from_bgr(const cv::Mat& bgr) {
  RgbImage image;
  image.width = static_cast<std::size_t>(bgr.cols);
  image.height = static_cast<std::size_t>(bgr.rows);
  try {
    image.pixels.resize(image.width * image.height * 3);
    cv::Mat rgb(bgr.rows, bgr.cols, CV_8UC3, image.pixels.data());
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  return image;
}

}  // namespace ostrel

// OpenCV's image codecs as a module of their own, which the engine opens at
// the first image it reads or writes (see image_codecs.h). The codec library
// brings some forty more libraries (raster and map formats, medical images,
// video codecs) that cost a process about 30 MB as soon as they are loaded;
// a server that never sees an image does not hold them. Built apart from the
// engine; every entry catches what OpenCV throws.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "image/image_codecs.h"

extern "C" {

int ostrel_image_decode(const cv::Mat* buffer, int flags, cv::Mat* out,
                        std::string* why) noexcept {
  try {
    *out = cv::imdecode(*buffer, flags);
    return ostrel::kCodecDone;
  } catch (const std::exception& e) {
    *why = e.what();
  } catch (...) {
    *why = "unknown error";
  }
  return ostrel::kCodecFailed;
}

int ostrel_image_encode(const char* ext, const cv::Mat* image, const std::vector<int>* params,
                        std::vector<uint8_t>* out, std::string* why) noexcept {
  try {
    return cv::imencode(ext, *image, *out, *params) ? ostrel::kCodecDone : ostrel::kCodecRefused;
  } catch (const std::exception& e) {
    *why = e.what();
  } catch (...) {
    *why = "unknown error";
  }
  return ostrel::kCodecFailed;
}

}  // extern "C"

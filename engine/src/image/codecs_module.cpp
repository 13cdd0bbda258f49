// OpenCV's image codecs and QR code detector as a module of their own, which
// the engine opens at the first image it reads or writes (see
// image_codecs.h). The codec library brings some forty more libraries
// (raster and map formats, medical images, video codecs) and the detector
// the neural network and geometry ones, which cost a process about 35 MB
// as soon as they are loaded; a server that never sees an image does not
// hold them. Built apart from the engine; every entry catches what OpenCV
// throws.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>
#include <string>
#include <vector>

#include "image/image_codecs.h"

extern "C" {

int ostrel_image_decode(const cv::Mat* buffer, int flags, cv::Mat* out, std::string* why) noexcept {
  try {
    // Into the caller's matrix, whose allocator gives the picture's memory.
    cv::imdecode(*buffer, flags, out);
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

int ostrel_qr_corners(const cv::Mat* grey, std::vector<cv::Point2f>* corners,
                      std::string* why) noexcept {
  try {
    cv::QRCodeDetector detector;
    return detector.detectMulti(*grey, *corners) ? ostrel::kCodecDone : ostrel::kCodecRefused;
  } catch (const std::exception& e) {
    *why = e.what();
  } catch (...) {
    *why = "unknown error";
  }
  return ostrel::kCodecFailed;
}

}  // extern "C"

// OpenCV's decoder, encoder and QR code detector (cv::imdecode, cv::imencode,
// cv::QRCodeDetector), reached through the module that holds them: it is
// opened at the first call and stays for the life of the process. Nothing
// else in the engine names them.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "core/error.h"

namespace ostrel {

// What the module's entries return.
inline constexpr int kCodecDone = 0;
inline constexpr int kCodecRefused = 1;  // the encoder said no, or no QR code
inline constexpr int kCodecFailed = 2;   // OpenCV threw; its message is given

// The module's file: OSTREL_IMAGE_CODECS when set, else the build's own.
std::string image_codecs_path();

// cv::imdecode of `buffer` (one row of bytes) with its `flags`: an empty
// matrix when no decoder takes the bytes. Failure: OpenCV's message, or
// why the module could not be opened.
Result<cv::Mat> decode_with_codecs(const cv::Mat& buffer, int flags);
// The same into `out`, an empty matrix whose allocator (if set) gives the
// memory of the picture; `out` stays empty when nothing was decoded.
Result<void> decode_with_codecs(const cv::Mat& buffer, int flags, cv::Mat& out);

// cv::imencode: true when written to `out`, false when the encoder
// refused. Failure as above.
Result<bool> encode_with_codecs(const char* ext, const cv::Mat& image,
                                const std::vector<int>& params, std::vector<uint8_t>& out);

// The corners of the QR codes found in a grey picture, four per code: true
// when any were found. Failure as above.
Result<bool> find_qr_corners(const cv::Mat& grey, std::vector<cv::Point2f>& corners);

}  // namespace ostrel

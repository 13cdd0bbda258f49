// OpenCV's decoder and encoder (cv::imdecode, cv::imencode), reached through
// the module that holds them: it is opened at the first call and stays for
// the life of the process. Nothing else in the engine names the codecs.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "core/error.h"

namespace ostrel {

// What the module's entries return.
inline constexpr int kCodecDone = 0;
inline constexpr int kCodecRefused = 1;  // the encoder said no
inline constexpr int kCodecFailed = 2;   // OpenCV threw; its message is given

// The module's file: OSTREL_IMAGE_CODECS when set, else the build's own.
std::string image_codecs_path();

// cv::imdecode of `buffer` (one row of bytes) with its `flags`: an empty
// matrix when no decoder takes the bytes. Failure: OpenCV's message, or
// why the module could not be opened.
Result<cv::Mat> decode_with_codecs(const cv::Mat& buffer, int flags);

// cv::imencode: true when written to `out`, false when the encoder
// refused. Failure as above.
Result<bool> encode_with_codecs(const char* ext, const cv::Mat& image,
                                const std::vector<int>& params, std::vector<uint8_t>& out);

}  // namespace ostrel

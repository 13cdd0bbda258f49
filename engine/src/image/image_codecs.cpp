/*
 * Loads the image codecs module at run time, resolves its three entry points and calls them,
 * turning their integer codes and message strings into results. codecs() keeps the outcome of
 * open_codecs in a function-local static, so the module is opened at most once, and a failure to
 * load is returned to every later caller rather than retried. Each entry fills the caller's output
 * and, on failure, a message that becomes the error.
 */
#include "image/image_codecs.h"

#include <cstdlib>
#include <utility>

#include "core/runtime_library.h"
#include "text/unicode.h"

#ifndef OSTREL_IMAGE_CODECS_LIB
#define OSTREL_IMAGE_CODECS_LIB "libostrel_image_codecs.so"
#endif

namespace ostrel {

namespace {

using DecodeEntry = int (*)(const cv::Mat*, int, cv::Mat*, std::string*) noexcept;
using EncodeEntry = int (*)(const char*, const cv::Mat*, const std::vector<int>*,
                            std::vector<uint8_t>*, std::string*) noexcept;
using QrEntry = int (*)(const cv::Mat*, std::vector<cv::Point2f>*, std::string*) noexcept;

struct Codecs {
  DecodeEntry decode = nullptr;
  EncodeEntry encode = nullptr;
  QrEntry qr = nullptr;
};

Result<Codecs> open_codecs() {
  const std::string path = image_codecs_path();
  // Every load failure names the module's path, made valid UTF-8 because it may come from the
  // environment.
  auto fail = [&](const Error& why) {
    return error_from_message("图片组件加载失败（" + sanitize_utf8(path) + "）：" + why.full());
  };
  auto lib = open_runtime_library(path);
  if (!lib.ok()) return fail(lib.error());
  auto decode = find_runtime_function(*lib, "ostrel_image_decode");
  auto encode = find_runtime_function(*lib, "ostrel_image_encode");
  auto qr = find_runtime_function(*lib, "ostrel_qr_corners");
  // One missing entry closes the module, so no partly bound set is kept.
  for (const Result<void*>* entry : {&decode, &encode, &qr}) {
    if (!entry->ok()) {
      close_runtime_library(*lib);
      return fail(entry->error());
    }
  }
  // The module stays loaded for the life of the process: nothing unbinds.
  return Codecs{reinterpret_cast<DecodeEntry>(*decode), reinterpret_cast<EncodeEntry>(*encode),
                reinterpret_cast<QrEntry>(*qr)};
}

// Opened once, by the first caller; a failure is kept as well.
const Result<Codecs>& codecs() {
  static const Result<Codecs> opened = open_codecs();
  return opened;
}

}  // namespace

std::string image_codecs_path() {
  // An empty variable counts as unset.
  if (const char* env = std::getenv("OSTREL_IMAGE_CODECS"); env && *env) return env;
  return OSTREL_IMAGE_CODECS_LIB;
}

Result<cv::Mat> decode_with_codecs(const cv::Mat& buffer, int flags) {
  cv::Mat out;
  // Delegates to the overload that decodes into a given matrix.
  if (auto done = decode_with_codecs(buffer, flags, out); !done) return std::move(done).error();
  return out;
}

Result<void> decode_with_codecs(const cv::Mat& buffer, int flags, cv::Mat& out) {
  const Result<Codecs>& c = codecs();
  if (!c.ok()) return c.error();
  std::string why;
  // Any code but kCodecDone becomes an error carrying the module's message.
  if (c.value().decode(&buffer, flags, &out, &why) != kCodecDone) return error_from_message(why);
  return {};
}

Result<bool> encode_with_codecs(const char* ext, const cv::Mat& image,
                                const std::vector<int>& params, std::vector<uint8_t>& out) {
  const Result<Codecs>& c = codecs();
  if (!c.ok()) return c.error();
  std::string why;
  const int done = c.value().encode(ext, &image, &params, &out, &why);
  if (done == kCodecFailed) return error_from_message(why);
  // kCodecRefused gives false, kCodecDone true.
  return done == kCodecDone;
}

Result<bool> find_qr_corners(const cv::Mat& grey, std::vector<cv::Point2f>& corners) {
  const Result<Codecs>& c = codecs();
  if (!c.ok()) return c.error();
  std::string why;
  const int done = c.value().qr(&grey, &corners, &why);
  if (done == kCodecFailed) return error_from_message(why);
  // False here means no QR code was found, not a failure.
  return done == kCodecDone;
}

}  // namespace ostrel

/*
 * Builds Error values as a chain of messages, outermost first, and reads them back as one text.
 * Every error_from_* helper makes a one-link chain through Error::make. with_context puts each new
 * link in front, so the message made first ends up last in full(). Only error_scanned and
 * error_needs_ocr set a marker, and adding context keeps it.
 */
#include "core/error.h"

#include <cstring>

namespace ostrel {

namespace {
// Gives plain() something to return by reference when the chain is empty, as in a default-made
// Error.
const std::string kEmpty;
}

const std::string& Error::plain() const {
  return chain_.empty() ? kEmpty : chain_.front();
}

std::string Error::full() const {
  std::string out;
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    // The separator goes before every link but the first: {"reading settings", "No such file"}
    // gives "reading settings: No such file".
    if (i) out += ": ";
    out += chain_[i];
  }
  return out;
}

Error Error::with_context(std::string context) && {
  chain_.insert(chain_.begin(), std::move(context));
  return std::move(*this);
}

// A const error cannot change, so a copy takes the new link through the other overload.
Error Error::with_context(std::string context) const& {
  Error copy = *this;
  return std::move(copy).with_context(std::move(context));
}

Error Error::make(std::string message, ErrorMarker marker) {
  Error e;
  e.chain_.push_back(std::move(message));
  e.marker_ = marker;
  return e;
}

Error error_from_message(std::string message) {
  return Error::make(std::move(message));
}
Error error_from_display(std::string_view message) {
  return Error::make(std::string(message));
}
Error error_from_io(const std::error_code& ec) {
  return Error::make(ec.message());
}
Error error_from_errno(int err) {
  return Error::make(std::strerror(err));
}
Error error_from_image(std::string message) {
  return Error::make(std::move(message));
}
Error error_from_json(std::string message) {
  return Error::make(std::move(message));
}
Error error_from_ort(std::string message) {
  return Error::make(std::move(message));
}
Error error_from_zip(std::string message) {
  return Error::make(std::move(message));
}
Error error_scanned() {
  return Error::make("这个 PDF 没有文字层，是扫描件或图片，需要文字识别", ErrorMarker::Scanned);
}
Error error_needs_ocr() {
  return Error::make("这是扫描件或图片，需要文字识别，但文字识别模型还没加载好，请稍后再试",
                     ErrorMarker::NeedsOcr);
}
Error io_error_with_context(const std::error_code& ec, std::string context) {
  return error_from_io(ec).with_context(std::move(context));
}
Error io_error_with_static_context(const std::error_code& ec, std::string_view context) {
  return error_from_io(ec).with_context(std::string(context));
}

}  // namespace ostrel

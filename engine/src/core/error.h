// The engine's one error value: a chain of messages, outermost first, whose
// innermost link may be a marker (Scanned, NeedsOcr) that callers test for.
// No exception crosses a module edge; fallible operations return Result<T>.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel {

// Limit: the work passed one of its bounds (size, pages, time) or was
// cancelled; the message says which, and callers pass it on as it is.
enum class ErrorMarker { None, Scanned, NeedsOcr, Limit };

class Error {
 public:
  Error() = default;

  // Plain text: the outermost message.
  const std::string& plain() const;
  // Full text: every message from the outermost to the innermost joined by ": ".
  std::string full() const;
  const std::vector<std::string>& chain() const { return chain_; }
  ErrorMarker marker() const { return marker_; }
  bool is_scanned() const { return marker_ == ErrorMarker::Scanned; }
  bool needs_ocr() const { return marker_ == ErrorMarker::NeedsOcr; }
  bool is_limit() const { return marker_ == ErrorMarker::Limit; }

  // Adds a context link over this error.
  Error with_context(std::string context) &&;
  Error with_context(std::string context) const&;

  static Error make(std::string message, ErrorMarker marker = ErrorMarker::None);

 private:
  std::vector<std::string> chain_;
  ErrorMarker marker_ = ErrorMarker::None;
};

// A fixed text is used unchanged: it never goes through a formatter.
Error error_from_message(std::string message);
// Any failure through its message only.
Error error_from_display(std::string_view message);
Error error_from_io(const std::error_code& ec);
Error error_from_errno(int err);
Error error_from_image(std::string message);
Error error_from_json(std::string message);
Error error_from_ort(std::string message);
Error error_from_zip(std::string message);
Error error_scanned();
Error error_needs_ocr();
Error io_error_with_context(const std::error_code& ec, std::string context);
Error io_error_with_static_context(const std::error_code& ec, std::string_view context);

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return err_; }
  Error&& error() && { return std::move(err_); }

 private:
  Error err_;
  bool failed_ = false;
};

}  // namespace ostrel

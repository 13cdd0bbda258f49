// The document text as the readers append to it: a running character count
// (counting again per run would be quadratic), the anchors, and the caps on
// what the text and the index of anchors and items may take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "document/document.h"

namespace ostrel {

class TextBuilder {
 public:
  TextBuilder(Document& doc, const LoadLimits& limits);

  std::size_t chars() const { return chars_; }
  // False once the cap is passed; nothing more is appended after that.
  bool ok() const { return !over_; }
  Error overflow_error() const { return text_too_large_error(limits_); }

  // Appends text of `nchars` characters.
  void append(std::string_view text, std::size_t nchars);
  void append_char(char ascii);
  void append_repeated(char ascii, std::size_t count);
  // Removes a final `ascii` that no anchor holds; true when it did.
  bool drop_last_free(char ascii);
  // Records the anchor of the characters just appended.
  void add_anchor(const TextAnchor& anchor);
  // Whether anchors can point into entry `index` of `bytes` bytes; when not
  // (only with caps raised past 4 GiB) the builder stops as over its cap.
  bool anchorable(std::size_t index, std::size_t bytes);
  // Room for `count` more anchors, as far as the index cap allows: growing
  // a list of hundreds of thousands step by step touches twice the memory.
  void expect_anchors(std::size_t count);
  // Room for `bytes` more text, as far as the text cap allows: the readers
  // know a bound ahead (the text of a part is never longer than its XML),
  // and a text of tens of megabytes grown by doubling is copied and mapped
  // anew at every step.
  void expect_text(std::size_t bytes);
  // Counts other bookkeeping (shared-string items) against the index cap.
  bool charge_index(std::size_t bytes);

 private:
  bool charge_text(std::size_t bytes);

  Document& doc_;
  const LoadLimits& limits_;
  std::size_t chars_ = 0;
  std::size_t text_used_ = 0;
  std::size_t index_used_ = 0;
  std::size_t anchored_end_ = 0;  // text bytes up to the end of the last non-empty anchor
  bool over_ = false;
};

}  // namespace ostrel

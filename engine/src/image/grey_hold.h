// A page held in less memory while nobody reads it: where its three
// channels are equal everywhere (a grey or black-and-white scan), its
// pixels are packed one byte each into the first third of its own block and
// the rest of the block goes back to the system. The page is whole again,
// byte for byte, when the hold ends.
#pragma once

#include "image/rgb_image.h"

namespace ostrel {

class GreyHold {
 public:
  // Nothing is read from or written to `image` until the hold ends.
  explicit GreyHold(RgbImage& image);
  ~GreyHold();
  GreyHold(const GreyHold&) = delete;
  GreyHold& operator=(const GreyHold&) = delete;

  // Whether the page was packed (it was grey).
  bool packed() const { return image_ != nullptr; }

 private:
  RgbImage* image_ = nullptr;
};

}  // namespace ostrel

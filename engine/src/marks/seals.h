// Red seals on a page image: a colour finder that groups red pixels on a grid
// of 12 × 12 cells, and a shape finder that looks for dark rings (whole, or
// cut by the left or right page edge) on a copy 400 pixels wide. Pure image
// work: no model, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/rgb_image.h"
#include "models/ocr_detect.h"

namespace ostrel {

// Boxes in pixels of the page, x1 and y1 exclusive: red clusters first, then
// rings, each possibly grown by red fragments beside it.
std::vector<PixelBox> find_seal_regions(const RgbImage& page);

// Every seal box painted black with a margin of an eighth of its height.
void blacken_seals(RgbImage& page);

// ---- The steps, for tests and the benchmark --------------------------------

inline constexpr std::size_t kSealCell = 12;
inline constexpr std::size_t kRingCopyWidth = 400;
inline constexpr std::size_t kRingDirections = 72;

// One ring on the 400-pixel copy; cx is negative for a ring cut by the left
// edge.
struct RingHit {
  float score = 0;  // ring darkness minus the darkness just outside it
  int32_t cx = 0;
  uint32_t cy = 0;
  uint32_t r = 0;
};

// Red clusters of stage 2: those taken as seals and the fragments that may
// later join one.
struct RedClusters {
  std::vector<PixelBox> seals;
  std::vector<PixelBox> fragments;
};
RedClusters find_red_clusters(const RgbImage& page);

// The dark mask of the 400-pixel copy (one byte a pixel, 1 = dark), grown by
// one pixel in the four directions.
std::vector<uint8_t> dilated_dark_mask(const RgbImage& copy);

// Whole and half rings on the copy's mask, strongest first, overlapping
// hits dropped.
struct RingHits {
  std::vector<RingHit> full;
  std::vector<RingHit> half;
};
RingHits find_rings(const std::vector<uint8_t>& mask, std::size_t height);

// Candidate centres of the half-ring search at radius r, left edge first.
std::vector<int32_t> step_ring_samples(uint32_t r);
std::size_t ring_samples_size_hint(uint32_t r);

// The kept hits as boxes of the full page (`s` page pixels per copy pixel).
std::vector<PixelBox> map_seal_rings_to_boxes(const std::vector<RingHit>& hits, float s,
                                              std::size_t width, std::size_t height);

// One pass of seal box `i` over the fragments; true when one was merged.
bool merge_near_seal_box(PixelBox& seal, uint32_t limit, uint32_t near,
                         std::vector<PixelBox>& fragments);

// Paints columns [x0, x1) and rows [y0, y1) black, clipped to the image.
void paint_black(RgbImage& image, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1);

}  // namespace ostrel

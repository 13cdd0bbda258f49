// PowerPoint 97-2003 presentations: the text atoms of the slides and of the
// slide list, with the speaker notes appended as a last slide. Masters and
// the handout are never read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "formats/generated_packages.h"

namespace ostrel {

enum class PptMode { Document, SlideList, Slide, Notes, Ignore };

struct PptTexts {
  std::vector<SlideTexts> slides;
  std::vector<std::string> notes;
};

Result<std::vector<SlideTexts>> read_ppt(std::string_view bytes);

// Walks the records in [start, end) of the "PowerPoint Document" stream.
void walk_ppt_records(std::string_view stream, std::size_t start, std::size_t end, PptMode mode,
                      PptTexts& out, int depth);
// The slides as `build_pptx` takes them: blank, "*" and repeated texts
// dropped, empty slides removed, the notes last under their heading.
std::vector<SlideTexts> finish_ppt_slides(PptTexts texts);

}  // namespace ostrel

// Package part names shared by the Word, PowerPoint and Excel readers and
// writers: the numbers in them ("slide12.xml", "sheet3.xml") and where a
// relationship's target leads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// The decimal digits of a part name's number: 0 when empty, not ASCII or
// past 32 bits.
uint32_t part_number(std::string_view digits);

// The part a relationship's target names, seen from the folder `dir` (with
// its final "/"): "../media/image1.emf" from "word/embeddings/" is
// "word/media/image1.emf"; a target starting with "/" is from the root.
std::string resolve_part_target(std::string_view dir, std::string_view target);

}  // namespace ostrel

// The numbers in package part names ("slide12.xml", "sheet3.xml"), shared by
// the Word, PowerPoint and Excel readers.
#pragma once

#include <cstdint>
#include <string_view>

namespace ostrel {

// The decimal digits of a part name's number: 0 when empty, not ASCII or
// past 32 bits.
uint32_t part_number(std::string_view digits);

}  // namespace ostrel

// The words with which no person name begins, as the table and roster
// blocks need them.
#pragma once

#include <string_view>

namespace ostrel {

// Local copy until the shared PERSON_STOP_WORDS lands: the list as one
// "|"-separated text (274 entries, a few repeated).
extern const std::string_view TABLE_PERSON_STOP_WORDS;

// Whether `text` begins with one of the stop words (plain prefix test).
bool begins_with_name_stop_word(std::string_view text);

}  // namespace ostrel

// Full-width letters, digits and the symbols that stand inside identifiers
// (＠ ＿ － ＋ ． ／ ％ ＃ ＆ ＝ ＄), and the ideographic space, read as
// their ASCII forms. Chinese users type numbers and addresses in full width
// and some PDF fonts give full-width digits, so detection reads a folded
// copy of the text. Each folded character is one character of the copy, so
// positions in the copy are positions in the original and spans found in
// it cover what was really written.
//
// Full-width sentence punctuation (，：；（）！？ and the like) is not folded:
// it is ordinary Chinese punctuation, which every recogniser already reads
// as such, and a "，" read as "," would make prose look like CSV rows. The
// one exception is the colon of a full-width URL scheme ("：／／").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {

// The ASCII form of a folded character, or `c` itself. Context-free: the
// full-width colon stays (see fold_width).
constexpr char32_t fold_width_char(char32_t c) {
  if (c == 0x3000) return U' ';
  if ((c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A))
    return c - 0xFEE0;
  switch (c) {
    case U'＠':
    case U'＿':
    case U'－':
    case U'＋':
    case U'．':
    case U'／':
    case U'％':
    case U'＃':
    case U'＆':
    case U'＝':
    case U'＄':
      return c - 0xFEE0;
    default:
      return c;
  }
}

// Whether fold_width would change the UTF-8 text `s`. Cheap: one pass over
// the bytes that looks closer only at the lead bytes of the folded forms.
bool needs_width_fold(std::string_view s);

// The text with every folded character in its ASCII form (and "：" before
// "／／" or "//" as ":"). Byte sequences that are not valid UTF-8 are copied
// as they are; a text that needs no fold comes back unchanged.
std::string fold_width(std::string_view s);

// A user's pattern written to match folded text: folded letters and digits
// become ASCII, folded symbols their escaped ASCII forms (a full-width "．"
// is the literal point the user typed, not "any character").
std::string fold_width_pattern(std::string_view pattern);

}  // namespace ostrel

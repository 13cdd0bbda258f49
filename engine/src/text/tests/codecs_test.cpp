#include "text/codecs.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::string_literals;

TEST(Codecs, Windows1252AndItsByteOrderMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\x93quoted\x94", "\u201Cquoted\u201D"},
      {"\x80\x9F\xA0\xFF", "\u20AC\u0178\u00A0\u00FF"},
      // The five bytes left undefined keep their own value (iconv refuses
      // them).
      {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
      {"\xEF\xBB\xBF\xE5\xBC\xA0", "张"},
      {"\xEF\xBB\xBF\xE5\xBC", "\uFFFD"},
      {"\xFF\xFE\x20\x5F", "张"},
      {"\xFE\xFF\x5F\x20", "张"},
      {"\xFF\xFE\x41", "\uFFFD"},
      {"\xFE\xFF\xD8\x00\x00\x41"s, "\uFFFDA"},
      // A mark anywhere but the start is text.
      {"a\xEF\xBB\xBF", "a\u00EF\u00BB\u00BF"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(decode_windows_1252(bytes), text) << bytes;
}

TEST(Codecs, LossyUtf8MaximalSubparts) {
  const std::pair<std::string, std::string> cases[] = {
      {"ok 张", "ok 张"},
      {"\x80", "\uFFFD"},
      {"\xE5\xBC", "\uFFFD"},  // one truncated sequence, one mark
      {"\xE5\xBC"
       "a",
       "\uFFFDa"},
      {"\xF0\x9F\x98", "\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // an overlong lead starts nothing
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogates are not characters
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98\x80", "\U0001F600"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(decode_utf8_lossy(bytes), text);
}

TEST(Codecs, Utf16Surrogates) {
  EXPECT_EQ(decode_utf16_lossy({0xD83D, 0xDE00, 0x41}), "\U0001F600A");
  EXPECT_EQ(decode_utf16_lossy({0xD83D, 0x41}), "\uFFFDA");  // the next unit stands alone
  EXPECT_EQ(decode_utf16_lossy({0xDE00, 0xD83D}), "\uFFFD\uFFFD");
  EXPECT_EQ(collect_u16_units_le(std::string("\x41\x00\x5F\x20\x01", 5)),
            (std::vector<uint16_t>{0x41, 0x205F}));
}

}  // namespace
}  // namespace ostrel

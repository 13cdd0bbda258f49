#include "files/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

TEST(Base64, StandardAlphabetWithPaddingAndNoLineBreaks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"\xfb\xff", "+/8="},
      {std::string(100, '\0'), std::string(132, 'A') + "AA=="},
  };
  for (const auto& [bytes, expected] : cases) {
    std::string out = "[";
    append_base64(out, bytes);
    EXPECT_EQ(out.substr(1), expected);
    EXPECT_EQ(out.size() - 1, base64_size(bytes.size()));
  }
  std::string big;
  append_base64(big, std::string(100'000, 'x'));
  EXPECT_EQ(big.find('\n'), std::string::npos);
}

TEST(Base64, StrictReadingRefusesAnythingButCanonicalPaddedText) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"YWJj", "abc"},
      {"\r\nYWI=\n", "ab"},
      {"\u3000YQ==\u2028", "a"},
      {"", ""},
      {"YW\nJj", std::nullopt},
      {"YQ", std::nullopt},
      {"YQ=", std::nullopt},
      {"YR==", std::nullopt},
      {"-_8=", std::nullopt},
      {"YWJj=", std::nullopt},
      {"YQ==YQ==", std::nullopt},
      {"YW Jj", std::nullopt},
      {"\xd7QQ=", std::nullopt},
      {"YQ=\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_strict_base64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace ostrel

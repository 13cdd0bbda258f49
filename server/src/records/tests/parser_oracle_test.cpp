// The pull parser against nlohmann's own parser as an oracle: on random
// documents and random mutations of them, both accept the same texts and
// read the same values.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "records/json_reader.h"

namespace ostrel {
namespace {

using json = nlohmann::json;

// Generates random JSON values and uses nlohmann's parser as the reference for the reader.
// random_value builds a nested value from scalars, strings that need escaping or hold multi-byte
// UTF-8, and small arrays and objects. The test dumps each value and requires read_value_from_body
// to read it back equal to the source. It then makes single-byte edits to the text and requires
// the reader to accept exactly when nlohmann's non-throwing parse accepts, and to read the same
// value when both accept.
json random_value(std::mt19937& rng, int depth) {
  // Past depth 4 only the scalar and string cases 0 to 5 can be drawn, so the recursion always
  // ends; containers also hold at most four children.
  std::uniform_int_distribution<int> pick(0, depth > 4 ? 5 : 7);
  auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  switch (pick(rng)) {
    case 0:
      return nullptr;
    case 1:
      return any(0, 1) == 1;
    case 2:
      // rng() is unsigned 32-bit; subtracting 0 to 3 times 2^31 also gives negative integers, e.g.
      // any(0,3)=3 yields rng() - 6442450944.
      return static_cast<int64_t>(rng()) - (int64_t{1} << 31) * any(0, 3);
    case 3:
      // Scaling a 32-bit integer by 2^-80 to 2^80 gives fractions and large magnitudes, but always
      // a finite double.
      return std::ldexp(static_cast<double>(rng()), any(-80, 80));
    case 4:
    case 5: {
      // Mixes characters JSON must escape (quote, backslash, control bytes) with code points
      // needing two, three and four UTF-8 bytes.
      static const char32_t kChars[] = {U'a', U'"',  U'\\', U'/',    U'\n', U'\t', 0x01,
                                        0x1F, U'中', U'é',  0x1F600, 0x7F,  U' ',  U'Z'};
      std::string s;
      for (int i = any(0, 8); i > 0; --i) {
        char32_t c = kChars[any(0, sizeof(kChars) / sizeof(kChars[0]) - 1)];
        // Hand-written UTF-8 encoding by range, e.g. é (0xE9) becomes 0xC0|3 = 0xC3 then 0x80|0x29
        // = 0xA9.
        if (c < 0x80) {
          s += static_cast<char>(c);
        } else if (c < 0x800) {
          s += static_cast<char>(0xC0 | (c >> 6));
          s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
          s += static_cast<char>(0xE0 | (c >> 12));
          s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
          s += static_cast<char>(0xF0 | (c >> 18));
          s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
          s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          s += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
      return s;
    }
    case 6: {
      json a = json::array();
      for (int i = any(0, 4); i > 0; --i) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      json o = json::object();
      for (int i = any(0, 4); i > 0; --i) {
        // Keys come from only six letters, so a repeated draw overwrites and an object can end
        // with fewer members than draws.
        o[std::string(1, static_cast<char>('a' + any(0, 5)))] = random_value(rng, depth + 1);
      }
      return o;
    }
  }
}

TEST(ParserOracle, AgreesWithNlohmannOnRandomDocuments) {
  // A fixed seed gives every run the same documents, so a failure can be reproduced.
  std::mt19937 rng(20261214);
  const std::string noise = " \t\r\n,:[]{}\"\\0-1.eE+tfnu\x01\xff";
  for (int round = 0; round < 3000; ++round) {
    json v = random_value(rng, 0);
    // Every third round is dumped with two-space indentation and the rest compactly, so both
    // layouts get read.
    std::string text = v.dump(round % 3 == 0 ? 2 : -1);
    auto mine = read_value_from_body(text);
    ASSERT_TRUE(mine.ok()) << text << " -> " << fmt_body_error(mine.error());
    EXPECT_EQ(mine.value(), v) << text;

    // A few random byte edits: both parsers must agree on accepting them.
    for (int edit = 0; edit < 3; ++edit) {
      std::string bad = text;
      // at may equal size: an insert can then append at the end, while erase and replace skip that
      // position.
      std::size_t at = rng() % (bad.size() + 1);
      switch (rng() % 3) {
        case 0:
          if (at < bad.size()) bad.erase(at, 1);
          break;
        case 1:
          bad.insert(at, 1, noise[rng() % noise.size()]);
          break;
        default:
          if (at < bad.size()) bad[at] = noise[rng() % noise.size()];
      }
      auto got = read_value_from_body(bad);
      // With exceptions off, a rejected text yields a discarded value instead of throwing.
      json expected = json::parse(bad, nullptr, false);
      ASSERT_EQ(got.ok(), !expected.is_discarded()) << bad;
      if (got.ok()) {
        EXPECT_EQ(got.value(), expected) << bad;
      }
    }
  }
}

}  // namespace
}  // namespace ostrel

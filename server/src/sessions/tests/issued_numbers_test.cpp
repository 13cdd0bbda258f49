#include "sessions/issued_numbers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "sessions/random_id.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

class IssuedNumbersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // One masking of `name` as a person in `mapping`: its placeholder, or
  // the error text.
  static std::string mask(IssuedNumbers& numbers, Mapping& mapping, const std::string& name) {
    std::string placeholder;
    auto numbered = numbers.number(
        mapping, [&] { placeholder = placeholder_for(mapping, Kind::Person, name); });
    if (!numbered.ok()) return numbered.error().plain();
    auto kept = numbers.keep(*numbered);
    return kept.ok() ? placeholder : kept.error().plain();
  }

  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const fs::path folder_ = fs::temp_directory_path() / ("ostrel-numbers-" + random_hex());
};

TEST_F(IssuedNumbersTest, EachMappingNumbersAfterAllBeforeItAcrossARestart) {
  {
    IssuedNumbers numbers;
    numbers.open(folder_ / "data");  // made at the first write
    Mapping first;
    EXPECT_EQ(mask(numbers, first, "张三"), "[人名1]");
    // A block of numbers is reserved at a time.
    EXPECT_EQ(read(folder_ / "data" / kIssuedNumbersFile), "{\"人名\":32}\n");
    // A session that ended and the one its agent opens next.
    Mapping second;
    EXPECT_EQ(mask(numbers, second, "李四"), "[人名2]");
    // The first session goes on with its own table.
    EXPECT_EQ(mask(numbers, first, "张三"), "[人名1]");
    EXPECT_EQ(mask(numbers, first, "王五"), "[人名3]");
  }
  IssuedNumbers restarted;
  restarted.open(folder_ / "data");
  EXPECT_FALSE(restarted.refusal());
  Mapping third;
  EXPECT_EQ(mask(restarted, third, "赵六"), "[人名33]");
  EXPECT_EQ(restarted.highest()[static_cast<uint8_t>(Kind::Person)], 33u);
  EXPECT_EQ(read(folder_ / "data" / kIssuedNumbersFile), "{\"人名\":64}\n");
  // Past the block, the next one is reserved before the number goes out.
  for (int i = 0; i < 31; ++i) mask(restarted, third, "某人" + std::to_string(i));
  EXPECT_EQ(read(folder_ / "data" / kIssuedNumbersFile), "{\"人名\":64}\n");
  EXPECT_EQ(mask(restarted, third, "末一人"), "[人名65]");
  EXPECT_EQ(read(folder_ / "data" / kIssuedNumbersFile), "{\"人名\":96}\n");
}

TEST_F(IssuedNumbersTest, AFolderThatCannotBeWrittenRefusesToHandOutNewNumbers) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "file") << "x";
  IssuedNumbers numbers;
  numbers.open(folder_ / "file");  // a file where the folder should be
  Mapping mapping;
  const std::string refused = mask(numbers, mapping, "张三");
  EXPECT_NE(refused.find("占位符编号没能记到数据文件夹"), std::string::npos) << refused;
  EXPECT_NE(refused.find("这次没有脱敏"), std::string::npos) << refused;
  // The table holds [人名1] now, which never went out: it stays refused
  // until its number is written.
  EXPECT_NE(mask(numbers, mapping, "张三").find("没能记到"), std::string::npos);
  // Later tables keep clear of it all the same.
  Mapping other;
  EXPECT_NE(mask(numbers, other, "李四").find("没能记到"), std::string::npos);
  EXPECT_EQ(other.counters[static_cast<uint8_t>(Kind::Person)], 2u);
}

TEST_F(IssuedNumbersTest, AnUnreadableRecordRefusesEveryMasking) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / kIssuedNumbersFile) << "{\"人名\": 12";
  IssuedNumbers numbers;
  numbers.open(folder_);
  ASSERT_TRUE(numbers.refusal());
  Mapping mapping;
  bool ran = false;
  auto done = numbers.number(mapping, [&] { ran = true; });
  ASSERT_FALSE(done.ok());
  EXPECT_FALSE(ran);
  EXPECT_NE(done.error().plain().find("读不出来"), std::string::npos) << done.error().plain();
  EXPECT_NE(done.error().plain().find("还原仍然可以用"), std::string::npos);
  // The record is left for the administrator to look at.
  EXPECT_EQ(read(folder_ / kIssuedNumbersFile), "{\"人名\": 12");
}

TEST(IssuedNumbersRecord, ReadsOnlyObjectsOfWholeNumbers) {
  const auto person = static_cast<uint8_t>(Kind::Person);
  const auto phone = static_cast<uint8_t>(Kind::Phone);
  struct Case {
    const char* text;
    bool ok;
    uint64_t person = 0;
  };
  const Case cases[] = {
      {"{}", true},
      {"{\"人名\":3,\"甲方\":9}", true, 3},  // a label of no kind is passed over
      {"{\"人名\":18446744073709551615}", true, 18446744073709551615u},
      {"", false},
      {"[]", false},
      {"{\"人名\":-1}", false},
      {"{\"人名\":1.5}", false},
      {"{\"人名\":\"3\"}", false},
      {"{\"人名\":18446744073709551616}", false},
  };
  for (const Case& c : cases) {
    auto parsed = parse_issued_numbers(c.text);
    EXPECT_EQ(parsed.ok(), c.ok) << c.text;
    if (parsed.ok()) {
      EXPECT_EQ((*parsed)[person], c.person) << c.text;
    }
  }
  PlaceholderNumbers numbers{};
  numbers[person] = 7;
  numbers[phone] = 2;
  auto back = parse_issued_numbers(issued_numbers_json(numbers));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, numbers);
}

TEST_F(IssuedNumbersTest, MaskingsAtOnceNeverShareANumber) {
  IssuedNumbers numbers;
  numbers.open(folder_);
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::vector<std::string>> handed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Mapping mapping;  // a new session each time
        handed[t].push_back(mask(numbers, mapping, "某人" + std::to_string(i)));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& list : handed) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), std::size_t{kThreads * kEach});
  IssuedNumbers restarted;
  restarted.open(folder_);
  EXPECT_GE(restarted.highest()[static_cast<uint8_t>(Kind::Person)], uint64_t{kThreads * kEach});
}

}  // namespace
}  // namespace ostrel

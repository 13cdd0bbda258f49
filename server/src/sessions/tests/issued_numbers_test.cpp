#include "sessions/issued_numbers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "core/random_id.h"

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
    return numbered.ok() ? placeholder : numbered.error().plain();
  }

  static void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  // What an agent is told names no server path and no system English.
  static void expect_client_text(const std::string& said) {
    EXPECT_EQ(said.find('/'), std::string::npos) << said;
    for (const char* english : {"Permission", "denied", "directory", "No such", "Not a"}) {
      EXPECT_EQ(said.find(english), std::string::npos) << said;
    }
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
    numbers.open(folder_ / "data");
    // Made at start, and the start line says so.
    EXPECT_EQ(read(folder_ / "data" / kIssuedNumbersFile), "{}\n");
    EXPECT_EQ(numbers.start_line(),
              "MCP 占位符编号记录 " + (folder_ / "data" / kIssuedNumbersFile).string() + "：新建");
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
  EXPECT_EQ(restarted.start_line(), "MCP 占位符编号记录 " +
                                        (folder_ / "data" / kIssuedNumbersFile).string() +
                                        "：已有，编号接着它往下编");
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
  write(folder_ / "file", "x");
  IssuedNumbers numbers;
  numbers.open(folder_ / "file");  // a file where the folder should be
  EXPECT_NE(numbers.start_line().find((folder_ / "file").string()), std::string::npos)
      << numbers.start_line();
  EXPECT_NE(numbers.start_line().find("无法新建"), std::string::npos) << numbers.start_line();
  Mapping mapping;
  const std::string refused = mask(numbers, mapping, "张三");
  EXPECT_NE(refused.find("占位符编号没能记到服务器的数据文件夹"), std::string::npos) << refused;
  EXPECT_NE(refused.find("这次没有脱敏"), std::string::npos) << refused;
  expect_client_text(refused);
  // Nothing was numbered that could come again.
  EXPECT_EQ(mapping.counters[static_cast<uint8_t>(Kind::Person)], 0u);

  // A write that fails half-way (here: over the file-size limit) keeps the
  // old record whole, leaves nothing beside it, and lets nothing out.
  IssuedNumbers usable;
  usable.open(folder_ / "data");
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 2;
  ::setrlimit(RLIMIT_FSIZE, &small);
  Mapping other;
  const std::string failed = mask(usable, other, "李四");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_NE(failed.find("没能记到"), std::string::npos) << failed;
  expect_client_text(failed);
  EXPECT_EQ(read(folder_ / "data" / kIssuedNumbersFile), "{}\n");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_ / "data")) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{std::string(kIssuedNumbersFile),
                                          std::string(kIssuedNumbersLock)}));
}

// A record an operator repairs while the server runs is read at the next
// masking; nothing before it is masked, and the agent learns no path.
TEST_F(IssuedNumbersTest, AnUnreadableRecordRefusesUntilItIsRepaired) {
  fs::create_directories(folder_);
  write(folder_ / kIssuedNumbersFile, "{\"人名\": 12");
  IssuedNumbers numbers;
  numbers.open(folder_);
  EXPECT_NE(numbers.start_line().find("读不出来"), std::string::npos) << numbers.start_line();
  Mapping mapping;
  bool ran = false;
  auto done = numbers.number(mapping, [&] { ran = true; });
  ASSERT_FALSE(done.ok());
  EXPECT_FALSE(ran);
  EXPECT_NE(done.error().plain().find("读不出来"), std::string::npos) << done.error().plain();
  EXPECT_NE(done.error().plain().find("还原仍然可以用"), std::string::npos);
  expect_client_text(done.error().plain());
  // The record is left for the administrator to look at.
  EXPECT_EQ(read(folder_ / kIssuedNumbersFile), "{\"人名\": 12");

  write(folder_ / kIssuedNumbersFile, "{\"人名\": 40}");
  EXPECT_EQ(mask(numbers, mapping, "张三"), "[人名41]");
  EXPECT_EQ(read(folder_ / kIssuedNumbersFile), "{\"人名\":64}\n");
}

// Two servers on one data folder (here two records in one process: the
// lock is taken per open file, as between processes).
TEST_F(IssuedNumbersTest, ServersSharingAFolderNeverHandOutTheSameNumber) {
  IssuedNumbers a;
  IssuedNumbers b;
  a.open(folder_);
  b.open(folder_);
  Mapping on_a;
  Mapping on_b;
  // Each goes on in its own block while nobody reserved after it…
  EXPECT_EQ(mask(a, on_a, "张三"), "[人名1]");
  EXPECT_EQ(mask(b, on_b, "李四"), "[人名33]");
  EXPECT_EQ(mask(b, on_b, "王五"), "[人名34]");
  // …and after the other's block once it did.
  EXPECT_EQ(mask(a, on_a, "赵六"), "[人名65]");
  EXPECT_EQ(read(folder_ / kIssuedNumbersFile), "{\"人名\":96}\n");

  std::vector<std::string> handed[2];
  std::vector<std::thread> threads;
  for (int side = 0; side < 2; ++side) {
    threads.emplace_back([&, side] {
      IssuedNumbers& numbers = side == 0 ? a : b;
      for (int i = 0; i < 40; ++i) {
        Mapping fresh;
        handed[side].push_back(mask(numbers, fresh, "某人" + std::to_string(i)));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> all(handed[0].begin(), handed[0].end());
  all.insert(handed[1].begin(), handed[1].end());
  EXPECT_EQ(all.size(), 80u);
  for (const auto& placeholder : all) EXPECT_TRUE(placeholder.starts_with("[人名")) << placeholder;
  EXPECT_FALSE(all.contains("[人名1]") || all.contains("[人名33]") || all.contains("[人名65]"));
}

// A kill -9 during a write leaves its new file: the next start removes it.
// A kind whose counter reached the largest number refuses, never stars.
TEST_F(IssuedNumbersTest, LeftoversAreRemovedAndTheLastNumberRefuses) {
  fs::create_directories(folder_);
  const std::string hex(32, 'a');
  const fs::path leftovers[] = {folder_ / (".mcp-placeholder-numbers.json." + hex),
                                folder_ / (".mcp-placeholder-numbers.json." + hex + ".tmp")};
  for (const auto& path : leftovers) write(path, "{\"人名\":");
  write(folder_ / ".mcp-placeholder-numbers.json.notes", "kept");
  write(folder_ / kIssuedNumbersFile, "{\"人名\":18446744073709551614}");
  IssuedNumbers numbers;
  numbers.open(folder_);
  for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(folder_ / ".mcp-placeholder-numbers.json.notes"));

  Mapping mapping;
  const std::string last = mask(numbers, mapping, "张三");
  EXPECT_NE(last.find("占位符“人名”的编号已经用到最大值"), std::string::npos) << last;
  EXPECT_EQ(read(folder_ / kIssuedNumbersFile), "{\"人名\":18446744073709551615}\n");
  for (const char* name : {"张三", "李四"}) {
    Mapping next;
    const std::string said = mask(numbers, next, name);
    EXPECT_NE(said.find("已经用到最大值"), std::string::npos) << said;
    EXPECT_EQ(said.find("**"), std::string::npos) << said;
    expect_client_text(said);
  }
  // Other kinds are refused too: the record cannot go on for the table.
  IssuedNumbers restarted;
  restarted.open(folder_);
  Mapping other;
  EXPECT_NE(mask(restarted, other, "王五").find("已经用到最大值"), std::string::npos);
}

// A record removed or put back lower while the server runs is raised
// again to what this server reserved.
TEST_F(IssuedNumbersTest, ARecordPutBackLowerIsRaisedAgain) {
  IssuedNumbers numbers;
  numbers.open(folder_);
  Mapping mapping;
  EXPECT_EQ(mask(numbers, mapping, "张三"), "[人名1]");
  fs::remove(folder_ / kIssuedNumbersFile);
  EXPECT_EQ(mask(numbers, mapping, "李四"), "[人名2]");
  EXPECT_EQ(read(folder_ / kIssuedNumbersFile), "{\"人名\":32}\n");
  write(folder_ / kIssuedNumbersFile, "{\"人名\":5}");
  Mapping next;
  EXPECT_EQ(mask(numbers, next, "王五"), "[人名6]");
  EXPECT_EQ(read(folder_ / kIssuedNumbersFile), "{\"人名\":32}\n");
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

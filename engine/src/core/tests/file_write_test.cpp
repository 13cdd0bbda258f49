/*
 * Tests the file replacement helpers: which names count as leftovers of a killed writer, and that
 * a replaced file has the new contents and the mode asked for, with no stray files beside it.
 */
#include "core/file_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/random_id.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Only the new files a killed writer left are taken for leftovers: the
// target's own, with 32 hexadecimal digits, in either form.
TEST(FileWrite, LeftoversAreTheWritersOwnNamesOnly) {
  // A full-length lowercase suffix; the cases below vary its length, its case and the text around
  // it.
  const std::string hex(32, 'a');
  const std::string target = "record.json";
  struct Case {
    std::string name;
    bool of_target;
    bool of_any;
  };
  // Only a dot, the target, a dot and exactly 32 lowercase hex digits, with or without .tmp,
  // match. Another file's leftover passes only the check for any target.
  const Case cases[] = {
      {"." + target + "." + hex + ".tmp", true, true},
      {"." + target + "." + hex, true, true},
      {"." + target + "." + hex.substr(1), false, false},
      {"." + target + "." + std::string(32, 'A'), false, false},
      {target + "." + hex, false, false},
      {".other.json." + hex + ".tmp", false, true},
      {"." + target + ".notes", false, false},
      {".." + hex, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_replace_leftover(c.name, target), c.of_target) << c.name;
    EXPECT_EQ(is_any_replace_leftover(c.name), c.of_any) << c.name;
  }
}

TEST(FileWrite, AReplacedFileIsWholeWithTheModeAskedFor) {
  const fs::path folder = fs::temp_directory_path() / ("ostrel-file-write-" + random_hex());
  fs::create_directories(folder);
  const fs::path file = folder / "record.json";
  std::ofstream(file) << "old";
  ::chmod(file.c_str(), 0644);
  // Fixed so that the mode of a replacement without an exact mode can be predicted; restored after
  // the second replacement.
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(replace_file_synced(file, "new").ok());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The default replacement gives 0600 although the file it replaced was 0644.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // With no exact mode the result follows the umask: 0666 with 022 cleared is the 0644 checked
  // below, though the file was 0600 just before.
  ASSERT_TRUE(replace_file_synced(file, "newer", ReplaceMode{.exact = std::nullopt}).ok());
  ::umask(old_mask);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "newer");
  // Only record.json is left: neither replacement left a temporary file in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
  // A folder that is not there: the error, and nothing made.
  EXPECT_FALSE(replace_file_synced(folder / "missing" / "x", "x").ok());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace ostrel

// Files opened in many browser sessions, over the bound on what they hold
// together: the page of a session whose file was closed for room is told
// to open it again, in the words of every command that needs the file.
#include <gtest/gtest.h>

#include "web/tests/web_test_support.h"
#include "web/uploads.h"

namespace ostrel {
namespace {

using namespace web_testing;

void open_in(Fixture& f, const SessionPtr& session, const std::string& name) {
  CommandResult r = process_upload(
      f.state, session, "open", {UploadedFile{name, "", word_file("甲方张三，手机13812345678。")}});
  ASSERT_TRUE(r.ok()) << r.error().full();
}

TEST(OpenFilesRoomTest, APageWhoseFileWasClosedForRoomIsToldToOpenItAgain) {
  Fixture f;
  SessionPtr first = f.session;
  SessionPtr second = session_for(*f.state, std::string(32, 'b'));
  open_in(f, first, "合同.docx");
  const uint64_t one = f.state->open_files.total_bytes();
  ASSERT_GT(one, 0u);
  // Room for one such file and a half: the second closes the first.
  f.state->open_files.set_cap(one * 3 / 2);
  open_in(f, second, "报价.docx");
  const json spans = json::array({json::array({0, 2, "Person", "User"})});
  const std::string closed = f.error("export_file", {{"spans", spans}});
  EXPECT_NE(closed.find("「合同.docx」"), std::string::npos) << closed;
  EXPECT_NE(closed.find("请重新打开"), std::string::npos) << closed;
  EXPECT_EQ(error_text(f.run("page_image", {{"page", 0}, {"width", 800}})), closed);
  EXPECT_EQ(error_text(f.run("preview_file", {{"spans", spans}})), closed);
  // The other session works on; opened again, the first works too, and
  // the second, now used longest ago, makes room.
  CommandResult other =
      f.web_commands.run("export_file", CommandCall{f.state, second, {{"spans", spans}}});
  EXPECT_TRUE(other.ok()) << error_text(other);
  open_in(f, first, "合同.docx");
  f.ok("export_file", {{"spans", spans}});
  other = f.web_commands.run("export_file", CommandCall{f.state, second, {{"spans", spans}}});
  EXPECT_NE(error_text(other).find("「报价.docx」"), std::string::npos) << error_text(other);
  EXPECT_LE(f.state->open_files.total_bytes(), f.state->open_files.cap());
}

}  // namespace
}  // namespace ostrel

#include "sessions/open_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sessions/state.h"

namespace ostrel {
namespace {

std::string id_of(char c) {
  return std::string(32, c);
}

// A file of about `bytes` in memory: its text.
OpenFile file_of(const std::string& name, std::size_t bytes) {
  Document doc;
  doc.text = std::string(bytes, 'x');
  return OpenFile{name, std::move(doc), {}};
}

std::optional<std::string> open_name(Session& session) {
  std::lock_guard lock(session.mutex);
  if (!session.state.open_file) return std::nullopt;
  return session.state.open_file->name;
}

// Sessions open files in turn under a bound that holds two of them; the
// sessions used longest ago lose theirs first, and say so.
TEST(OpenFilesTest, TheLeastRecentlyUsedSessionsCloseTheirFilesFirst) {
  AppState state;
  state.open_files.set_cap(2'500'000);
  auto a = session_for(state, id_of('a'));
  auto b = session_for(state, id_of('b'));
  auto c = session_for(state, id_of('c'));
  keep_open_file(state, a, file_of("甲.docx", 1'000'000));
  keep_open_file(state, b, file_of("乙.pdf", 1'000'000));
  // a is used again: b is now the one used longest ago.
  session_for(state, id_of('a'));
  keep_open_file(state, c, file_of("丙.xlsx", 1'000'000));
  EXPECT_EQ(open_name(*a), "甲.docx");
  EXPECT_EQ(open_name(*b), std::nullopt);
  EXPECT_EQ(open_name(*c), "丙.xlsx");
  EXPECT_EQ(state.open_files.size(), 2u);
  EXPECT_LE(state.open_files.total_bytes(), state.open_files.cap());
  {
    std::lock_guard lock(b->mutex);
    const std::string text = no_open_file_text(b->state);
    EXPECT_NE(text.find("「乙.pdf」"), std::string::npos) << text;
    EXPECT_NE(text.find("请重新打开"), std::string::npos) << text;
  }
  {
    std::lock_guard lock(a->mutex);
    a->state.open_file.reset();  // closed by its user: counted off at once
    EXPECT_EQ(no_open_file_text(a->state), "没有打开的文件");
  }
  EXPECT_EQ(state.open_files.size(), 1u);
  // Opened again, b's file counts anew and the old words go.
  keep_open_file(state, b, file_of("乙.pdf", 1'000'000));
  EXPECT_EQ(open_name(*c), "丙.xlsx");
  std::lock_guard lock(b->mutex);
  EXPECT_EQ(no_open_file_text(b->state), "没有打开的文件");
}

// A file replaced, or gone with its session, leaves the sum; one file
// alone over the bound is still kept, as its session has nothing else.
TEST(OpenFilesTest, FilesLeaveTheSumWithTheirSessions) {
  AppState state;
  state.open_files.set_cap(1'000'000);
  auto a = session_for(state, id_of('a'));
  keep_open_file(state, a, file_of("大.pdf", 3'000'000));
  EXPECT_EQ(open_name(*a), "大.pdf");
  const uint64_t big = state.open_files.total_bytes();
  EXPECT_GE(big, 3'000'000u);
  // The replaced file is handed back, and its bytes are no longer counted.
  auto previous = keep_open_file(state, a, file_of("小.txt", 100));
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->name, "大.pdf");
  previous.reset();
  EXPECT_LT(state.open_files.total_bytes(), 10'000u);
  {
    std::lock_guard table(state.sessions_mutex);
    std::lock_guard lock(a->mutex);
    a->state.last_activity = std::chrono::steady_clock::now() - std::chrono::hours(5);
  }
  a.reset();
  sweep_sessions_once(state);
  EXPECT_EQ(state.open_files.size(), 0u);
  EXPECT_EQ(state.open_files.total_bytes(), 0u);
}

// What a document is counted at follows what it holds: the text, and a
// PDF's file and one box per character.
TEST(OpenFilesTest, ADocumentIsCountedByWhatItHolds) {
  Document text;
  text.text = std::string(100'000, 'x');
  EXPECT_GE(document_bytes(text), 100'000u);
  EXPECT_LT(document_bytes(text), 101'000u);

  Document pdf;
  pdf.kind = FileKind::Pdf;
  pdf.text = std::string(10'000, 'x');
  PdfLayer layer{PdfSource(std::string(50'000, '%')), {}};
  layer.reflowed.text = pdf.text;
  layer.reflowed.chars.resize(10'000);
  pdf.body = std::move(layer);
  EXPECT_GE(document_bytes(pdf), 10'000u * 2 + 10'000u * sizeof(CharBox) + 50'000u);

  Document office;
  office.kind = FileKind::Word;
  office.text = "x";
  OfficePackage& package = office.fill_package();
  package.entry_names = {"word/document.xml"};
  package.entry_bytes = {std::string(200'000, '<')};
  package.anchors.resize(1'000);
  EXPECT_GE(document_bytes(office), 200'000u + 1'000u * sizeof(TextAnchor));
}

}  // namespace
}  // namespace ostrel

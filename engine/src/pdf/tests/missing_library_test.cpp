// The binding never unbinds, so a missing library is tried in a process of
// its own: the "threadsafe" death-test style runs the body in a fresh copy
// of this test program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pdf/pdf_library.h"
#include "pdf/pdf_text.h"

namespace ostrel {
namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::_Exit(1);
}

void expect_text(const std::string& got, const std::string& want) {
  if (got != want) fail("got \"" + got + "\", want \"" + want + "\"");
}

// What a client may be told names no folder of the server; the operator's
// text names the folder tried.
void expect_no_path(const std::string& text, const std::string& dir) {
  if (text.find(dir) != std::string::npos || text.find('/') != std::string::npos) {
    fail("a client's text names a path: " + text);
  }
}

void missing_then_found(const std::string& fake_dir) {
  ::setenv("OSTREL_PDFIUM", "/nonexistent/pdfium", 1);
  auto first = pdfium_ready();
  if (!first) fail("bound without a library");
  const std::string suffix = "（目录 /nonexistent/pdfium）";
  if (first->rfind("PDF 组件没有加载成功（/nonexistent/pdfium/libpdfium.so", 0) != 0 ||
      first->size() < suffix.size() ||
      first->compare(first->size() - suffix.size(), suffix.size(), suffix) != 0) {
    fail("unexpected text: " + *first);
  }
  const std::string missing = "PDF 组件没有加载成功（libpdfium.so 打不开），请重新安装Veskor";
  auto available = pdfium_available();
  if (available.ok()) fail("available without a library");
  expect_text(available.error().full(), missing);
  // Operations carry the client's text.
  auto text = extract_pdf_text("%PDF-1.4");
  if (text.ok()) fail("extracted without a library");
  expect_text(text.error().full(), missing);
  expect_no_path(text.error().full(), "/nonexistent");
  // No pages to render asks nothing of PDFium.
  auto none = render_pages_for_ocr("%PDF-1.4", 0);
  if (!none.ok() || !none->empty()) fail("an empty walk failed");

  // A library without PDFium's functions fails on the first one missing.
  ::setenv("OSTREL_PDFIUM", fake_dir.c_str(), 1);
  auto wrong = pdfium_ready();
  expect_text(wrong.value_or(""),
              "PDF 组件没有加载成功（缺少函数 FPDF_InitLibrary），请重新安装Veskor（目录 " +
                  fake_dir + "）");
  auto wrong_available = pdfium_available();
  if (wrong_available.ok()) fail("available with a wrong library");
  expect_text(wrong_available.error().full(),
              "PDF 组件没有加载成功（缺少函数 FPDF_InitLibrary），请重新安装Veskor");

  // Every call tries again: the build-time folder binds.
  ::unsetenv("OSTREL_PDFIUM");
  if (auto again = pdfium_ready()) fail("the retry failed: " + *again);
  if (!pdfium_available().ok()) fail("the retry of the client's check failed");
  std::_Exit(0);
}

TEST(PdfiumBinding, MissingLibraryFailsEachTimeUntilItIsThere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Any shared library that lacks FPDF_* entries stands in for a wrong one.
  const auto fake =
      std::filesystem::temp_directory_path() / ("ostrel-fake-pdfium-" + std::to_string(::getpid()));
  std::filesystem::create_directories(fake);
  std::filesystem::remove(fake / "libpdfium.so");
  std::filesystem::create_symlink("/lib/x86_64-linux-gnu/libm.so.6", fake / "libpdfium.so");
  EXPECT_EXIT(missing_then_found(fake.string()), ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(fake);
}

}  // namespace
}  // namespace ostrel

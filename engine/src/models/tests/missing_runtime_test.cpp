// The binding never unbinds, so a missing or wrong runtime is tried in a
// process of its own: the "threadsafe" death-test style runs the body in a
// fresh copy of this test program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "models/ocr_engine.h"

namespace ostrel {
namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::_Exit(1);
}

void missing_then_found(const std::string& fake) {
  const std::string data = OSTREL_TEST_DATA;
  ::setenv("OSTREL_ONNXRUNTIME", "/nonexistent/libonnxruntime.so.1", 1);
  auto first = load_ocr_engine(data);
  if (first.ok()) fail("loaded without a runtime");
  const std::string prefix = "模型运行库加载失败（/nonexistent/libonnxruntime.so.1）：";
  if (first.error().full().rfind(prefix, 0) != 0) fail("unexpected text: " + first.error().full());

  // A library without the runtime's entry.
  ::setenv("OSTREL_ONNXRUNTIME", fake.c_str(), 1);
  auto wrong = load_ocr_engine(data);
  const std::string want = "模型运行库加载失败（" + fake + "）：缺少函数 OrtGetApiBase";
  if (wrong.ok() || wrong.error().full() != want) {
    fail("unexpected text: " + (wrong.ok() ? std::string("loaded") : wrong.error().full()));
  }

  // The next call tries again and binds the build-time copy.
  ::unsetenv("OSTREL_ONNXRUNTIME");
  auto engine = load_ocr_engine(data);  // the folder has no models of these names
  if (engine.ok() || engine.error().plain().rfind("加载文字识别模型失败: ", 0) != 0) {
    fail("the retry did not reach the models: " +
         (engine.ok() ? std::string("loaded") : engine.error().full()));
  }
  std::_Exit(0);
}

TEST(OnnxRuntimeBinding, MissingRuntimeFailsEachTimeUntilItIsThere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto fake = std::filesystem::temp_directory_path() /
                    ("ostrel-fake-ort-" + std::to_string(::getpid()) + ".so");
  std::filesystem::remove(fake);
  std::filesystem::create_symlink("/lib/x86_64-linux-gnu/libm.so.6", fake);
  EXPECT_EXIT(missing_then_found(fake.string()), ::testing::ExitedWithCode(0), "");
  std::filesystem::remove(fake);
}

}  // namespace
}  // namespace ostrel

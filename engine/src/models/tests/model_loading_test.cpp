// Loading the models on the real runtime, with the tiny committed models:
// class tables, missing files and tables, the NER side files, threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/sanitizer_build.h"
#include "models/ner_model.h"
#include "models/ocr_engine.h"
#include "models/onnx_runtime.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

const std::string kData = OSTREL_TEST_DATA;

// A fresh folder under the temp directory, removed at the end of the test.
class ModelDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ostrel-models-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void copy(const std::string& from, const std::string& to) {
    fs::copy_file(kData + "/" + from, dir_ / to, fs::copy_options::overwrite_existing);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string dir() const { return dir_.string(); }

  fs::path dir_;
};

TEST(ClassTable, PiecesBetweenBlankAndSpace) {
  EXPECT_EQ(class_table("a\nb"), (std::vector<std::string>{"", "a", "b", " "}));
  EXPECT_EQ(class_table("a\nb\n"), (std::vector<std::string>{"", "a", "b", "", " "}));
  EXPECT_EQ(class_table("a\r\nb"), (std::vector<std::string>{"", "a\r", "b", " "}));
}

TEST_F(ModelDir, OcrEngineLoadsItsTable) {
  copy("tiny_det.onnx", kDetModelFile);
  copy("tiny_rec.onnx", kRecModelFile);
  auto engine = load_ocr_engine(dir());
  ASSERT_TRUE(engine.ok()) << engine.error().full();
  EXPECT_EQ(engine->chars, (std::vector<std::string>{"", "a", "b", " "}));
  EXPECT_TRUE(engine->det);
  EXPECT_TRUE(engine->rec);
}

// The engines of a process share the sessions of one model folder while
// any of them holds them; a changed file or other threads get their own.
TEST_F(ModelDir, EnginesShareTheSessionsOfOneFolder) {
  copy("tiny_det.onnx", kDetModelFile);
  copy("tiny_rec.onnx", kRecModelFile);
  auto first = load_ocr_engine(dir());
  auto second = load_ocr_engine(dir());
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(first->det.same_session(second->det));
  EXPECT_TRUE(first->rec.same_session(second->rec));
  EXPECT_FALSE(first->det.same_session(first->rec));
  EXPECT_EQ(second->det.output_names(), first->det.output_names());
  EXPECT_EQ(second->chars, first->chars);

  auto other_threads = build_onnx_session(dir() + "/" + kDetModelFile, ocr_detection_threads() + 1);
  ASSERT_TRUE(other_threads.ok());
  EXPECT_FALSE(other_threads->same_session(first->det));

  // Held by the second engine alone, the sessions live on.
  first = Result<OcrEngine>(OcrEngine{});
  auto third = load_ocr_engine(dir());
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->det.same_session(second->det));

  // A file that changed under the same path is loaded anew.
  copy("tiny_rec_no_table.onnx", kRecModelFile);
  auto changed = load_ocr_engine(dir());
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().full(), "识别模型里没有字表");

  // Once no engine holds them, a load builds them again, and they run.
  copy("tiny_rec.onnx", kRecModelFile);
  second = Result<OcrEngine>(OcrEngine{});
  third = Result<OcrEngine>(OcrEngine{});
  auto again = load_ocr_engine(dir());
  ASSERT_TRUE(again.ok()) << again.error().full();
  EXPECT_TRUE(again->det);
  const std::vector<float> pixels(3 * 32 * 32, 0.0f);
  TensorInput x;
  x.name = "x";
  x.data = pixels.data();
  x.bytes = pixels.size() * sizeof(float);
  x.shape = {1, 3, 32, 32};
  EXPECT_TRUE(run_session(again->det, {x}).ok());
}

// The detection map of a 32 × 32 grey page: sigmoid(-4 · mean) for
// tiny_det.onnx.
std::vector<float> tiny_map(const OnnxSession& det) {
  const std::vector<float> pixels(3 * 32 * 32, 0.5f);
  TensorInput x;
  x.name = "x";
  x.data = pixels.data();
  x.bytes = pixels.size() * sizeof(float);
  x.shape = {1, 3, 32, 32};
  auto out = run_session(det, {x});
  if (!out.ok() || !out->floats()) return {};
  return std::vector<float>(out->floats(), out->floats() + out->count);
}

// Another model of the same size, written with the first one's time of
// change, is loaded anew whether it replaced the file's bytes or its name.
TEST_F(ModelDir, AModelOfTheSameSizeAndTimeIsNotTakenForTheOldOne) {
  std::ifstream in(kData + "/tiny_det.onnx", std::ios::binary);
  const std::string plain{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The scale -4 (bytes 00 00 80 c0) becomes -2: same size, another map.
  std::string other = plain;
  const auto at = other.find(std::string("\x00\x00\x80\xc0", 4));
  ASSERT_NE(at, std::string::npos);
  other[at + 2] = '\x00';

  for (const bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed over" : "rewritten in place");
    const std::string path = dir() + "/" + kDetModelFile;
    write(kDetModelFile, plain);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    auto first = build_onnx_session(path, 1);
    ASSERT_TRUE(first.ok()) << first.error().full();
    const std::vector<float> old_map = tiny_map(*first);
    ASSERT_FALSE(old_map.empty());

    // Past the coarse clock's step, so that the status change shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (renamed) {
      write("next.onnx", other);
      fs::rename(dir_ / "next.onnx", path);
    } else {
      std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
          .write(other.data(), other.size());
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    auto second = build_onnx_session(path, 1);
    ASSERT_TRUE(second.ok()) << second.error().full();
    EXPECT_FALSE(second->same_session(*first));
    const std::vector<float> new_map = tiny_map(*second);
    ASSERT_EQ(new_map.size(), old_map.size());
    EXPECT_GT(new_map[0], old_map[0]);  // sigmoid(-1) against sigmoid(-2)
  }
}

TEST_F(ModelDir, OcrEngineFailures) {
  auto missing = load_ocr_engine(dir());
  ASSERT_FALSE(missing.ok());
  const std::string det_path = dir() + "/" + kDetModelFile;
  EXPECT_EQ(missing.error().plain(), "加载文字识别模型失败: " + det_path);
  EXPECT_EQ(missing.error().full().rfind("加载文字识别模型失败: " + det_path + ": ", 0), 0u);

  copy("tiny_det.onnx", kDetModelFile);
  copy("tiny_rec_no_table.onnx", kRecModelFile);
  auto untabled = load_ocr_engine(dir());
  ASSERT_FALSE(untabled.ok());
  EXPECT_EQ(untabled.error().full(), "识别模型里没有字表");

  write(kRecModelFile, "not a model");
  auto broken = load_ocr_engine(dir());
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().plain(), "加载文字识别模型失败: " + dir() + "/" + kRecModelFile);
}

TEST_F(ModelDir, PathsAreOpenedByTheirOwnBytes) {
  // A folder whose name is not UTF-8 still loads; messages show U+FFFD.
  const fs::path odd = dir_ /
                       "mod\xFF"
                       "els";
  fs::create_directories(odd);
  auto none = load_ocr_engine(odd.string());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().plain(),
            "加载文字识别模型失败: " + dir() + "/mod\xEF\xBF\xBD" + "els/" + kDetModelFile);
  fs::copy_file(kData + "/tiny_det.onnx", odd / kDetModelFile);
  fs::copy_file(kData + "/tiny_rec.onnx", odd / kRecModelFile);
  auto engine = load_ocr_engine(odd.string());
  EXPECT_TRUE(engine.ok()) << engine.error().full();
}

TEST(NerFiles, VocabularyLines) {
  const auto lf = read_vocab("[PAD]\n[UNK]\n\n[CLS]\nx\n");
  const auto crlf = read_vocab("[PAD]\r\n[UNK]\r\n\r\n[CLS]\r\nx\r\n");
  EXPECT_EQ(lf, crlf);
  EXPECT_EQ(lf.size(), 5u);
  EXPECT_EQ(lf.at(""), 2u);
  EXPECT_EQ(lf.at("x"), 4u);
  // The later of two equal lines wins; the last line needs no break; a
  // lone "\r" stays part of its token.
  const auto dup = read_vocab("a\nb\na\nc\r");
  EXPECT_EQ(dup.at("a"), 2u);
  EXPECT_EQ(dup.at("c\r"), 3u);
  EXPECT_TRUE(read_vocab("").empty());
}

TEST(NerFiles, LabelsAreOneArrayOfStrings) {
  EXPECT_EQ(read_labels(" [\"O\", \"B-PER\"]\n").value(), (std::vector<std::string>{"O", "B-PER"}));
  for (const char* bad : {"{\"O\": 1}", "[\"O\"] x", "[\"O\", 1]", "", "[\"O\""}) {
    auto r = read_labels(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_FALSE(r.error().plain().empty());
  }
}

TEST_F(ModelDir, NerModelLoadsWithDefaultIds) {
  copy("tiny_det.onnx", "model.int8.onnx");
  write("vocab.txt", "[PAD]\r\n[CLS]\r\n你\r\n");
  write("labels.json", "[\"O\", \"B-PER\", \"I-PER\"]");
  auto model = load_ner_model(dir(), true);
  ASSERT_TRUE(model.ok()) << model.error().full();
  EXPECT_EQ((*model)->cls_id, 1u);
  EXPECT_EQ((*model)->unk_id, 100u);
  EXPECT_EQ((*model)->sep_id, 100u);
  EXPECT_EQ((*model)->vocab.at("你"), 2u);
  EXPECT_EQ((*model)->labels.size(), 3u);
  EXPECT_FALSE((*model)->low_confidence.has_value());

  auto plain = load_ner_model(dir(), false);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().plain(), "加载模型失败: " + dir() + "/model.onnx");

  write("labels.json", "{\"labels\": []}");
  EXPECT_FALSE(load_ner_model(dir(), true).ok());
  fs::remove(dir_ / "vocab.txt");
  auto no_vocab = load_ner_model(dir(), true);
  ASSERT_FALSE(no_vocab.ok());
  EXPECT_EQ(no_vocab.error().chain().size(), 1u);  // the I/O error alone
}

TEST(SessionOptions, OneSharedEnvironment) {
  auto a = shared_ort_environment();
  auto b = shared_ort_environment();
  ASSERT_TRUE(a.ok()) << a.error().full();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*a, *b);
}

// A run whose tensor no memory can hold (256 TiB, more than the addresses
// of a process) fails with the runtime's message and leaves the session
// usable; it must not write through a null block.
TEST(OnnxRun, ATensorNoMemoryCanHoldFailsTheRun) {
  if (ostrel::testing::sanitized_build())
    GTEST_SKIP() << "the sanitizer's allocator stops the process on such a request";
  auto session = build_onnx_session(kData + "/sized.onnx", 1);
  ASSERT_TRUE(session.ok()) << session.error().full();
  auto run_with = [&](int64_t n) {
    TensorInput input;
    input.name = "n";
    input.type = TensorType::Int64;
    input.data = &n;
    input.bytes = sizeof n;
    input.shape = {1};
    return run_session(*session, {input});
  };
  auto huge = run_with(int64_t{1} << 46);
  ASSERT_FALSE(huge.ok());
  EXPECT_FALSE(huge.error().full().empty());
  auto small = run_with(3);
  ASSERT_TRUE(small.ok()) << small.error().full();
  ASSERT_EQ(small->count, 3u);
  EXPECT_EQ(small->floats()[2], 1.0f);
}

}  // namespace
}  // namespace ostrel

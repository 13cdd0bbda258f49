// The reorders around the fused activations taken out of an optimised
// graph: small graphs written here byte by byte, where each case's edited
// graph is written the same way and must come out byte for byte; then the
// recognition model the engine loads, whose scores must not change.
#include "models/reorder_bypass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/varint.h"
#include "models/ocr_engine.h"
#include "models/ocr_recognize.h"
#include "models/onnx_runtime.h"
#include "models/tests/test_images.h"

namespace ostrel {
namespace {

std::string bytes_field(uint32_t number, const std::string& payload) {
  std::string out;
  put_varint(out, (uint64_t{number} << 3) | 2);
  put_varint(out, payload.size());
  return out + payload;
}

std::string int_field(uint32_t number, uint64_t value) {
  std::string out;
  put_varint(out, uint64_t{number} << 3);
  put_varint(out, value);
  return out;
}

struct TestNode {
  std::vector<std::string> in;
  std::vector<std::string> out;
  std::string op;
  std::string domain;
  std::vector<std::pair<std::string, int64_t>> ints;
  bool subgraph = false;
};

const std::string kBlocked = "com.microsoft.nchwc";

// Fields in the order the runtime writes them: inputs, outputs, name, op
// type, attributes, domain.
std::string node_bytes(const TestNode& n) {
  std::string out;
  for (const std::string& s : n.in) out += bytes_field(1, s);
  for (const std::string& s : n.out) out += bytes_field(2, s);
  out += bytes_field(3, n.op + "_node");
  out += bytes_field(4, n.op);
  for (const auto& [name, value] : n.ints) {
    out += bytes_field(
        5, bytes_field(1, name) + int_field(3, static_cast<uint64_t>(value)) + int_field(20, 2));
  }
  if (n.subgraph)
    out += bytes_field(5, bytes_field(1, "body") + bytes_field(6, bytes_field(2, "g")));
  out += bytes_field(7, n.domain);
  return out;
}

std::string model_bytes(const std::vector<TestNode>& nodes, const std::vector<std::string>& outputs,
                        const std::vector<std::string>& shapes) {
  std::string graph;
  for (const TestNode& n : nodes) graph += bytes_field(1, node_bytes(n));
  graph += bytes_field(2, "graph");
  graph += bytes_field(11, bytes_field(1, "x"));
  for (const std::string& s : outputs) graph += bytes_field(12, bytes_field(1, s));
  for (const std::string& s : shapes) graph += bytes_field(13, bytes_field(1, s));
  return int_field(1, 8) + bytes_field(2, "test") + bytes_field(7, graph) +
         bytes_field(8, bytes_field(1, kBlocked) + int_field(2, 1));
}

TestNode conv(const std::string& in, const std::string& out) {
  return {{in, "w", "b"}, {out}, "Conv", kBlocked, {{"group", 1}}};
}
TestNode unblock(const std::string& in, const std::string& out, int64_t channels,
                 int64_t channels_last = 0) {
  return {{in},
          {out},
          "ReorderOutput",
          kBlocked,
          {{"channels_last", channels_last}, {"channels", channels}}};
}
TestNode block(const std::string& in, const std::string& out) {
  return {{in}, {out}, "ReorderInput", kBlocked, {{"channels_last", 0}}};
}
TestNode activation(const std::string& in, const std::string& out) {
  return {{in}, {out}, "AffineHardSwish", "ostrel", {{"affine_in", 1}, {"affine_out", 0}}};
}

// conv → unblock → activation → block → conv → unblock, and the graph that
// reads the first conv's blocks straight into the activation.
std::vector<TestNode> chain(int64_t channels = 32) {
  return {conv("x", "a"), unblock("a", "t", channels), activation("t", "u"), block("u", "b"),
          conv("b", "c"), unblock("c", "y", 32)};
}

TEST(ReorderBypass, TakesOutTheTurnsAroundAnActivationWhereNothingElseSeesThem) {
  const std::vector<std::string> outputs{"y"};
  const std::vector<std::string> shapes{"t", "u", "c"};
  const std::string edited =
      model_bytes({conv("x", "a"), activation("a", "b"), conv("b", "c"), unblock("c", "y", 32)},
                  outputs, {"c"});
  const BypassedModel got = bypass_reorders(model_bytes(chain(), outputs, shapes));
  EXPECT_EQ(got.removed, 1u);
  EXPECT_EQ(got.model, edited);
  // The edited graph has nothing more to take out.
  EXPECT_EQ(bypass_reorders(got.model).removed, 0u);

  // Two in a row go too.
  std::vector<TestNode> two = chain();
  two.insert(two.end(),
             {block("y", "d"), conv("d", "e"), unblock("e", "t2", 64), activation("t2", "u2"),
              block("u2", "f"), conv("f", "g"), unblock("g", "z", 16)});
  const BypassedModel both = bypass_reorders(model_bytes(two, {"z"}, {}));
  EXPECT_EQ(both.removed, 2u);
}

TEST(ReorderBypass, LeavesTheTurnsWhereTheValuesCouldChange) {
  struct Case {
    const char* name;
    std::vector<TestNode> nodes;
    std::vector<std::string> outputs;
  };
  std::vector<Case> cases;
  // Channels that leave padding in the widest blocks.
  cases.push_back({"channels 24", chain(24), {"y"}});
  cases.push_back({"channels 8", chain(8), {"y"}});
  // The plain tensor before or after the activation is read elsewhere.
  {
    std::vector<TestNode> n = chain();
    n.push_back({{"t"}, {"r"}, "Relu", "", {}});
    cases.push_back({"input read twice", n, {"y", "r"}});
  }
  cases.push_back({"result is a graph output", chain(), {"y", "u"}});
  cases.push_back({"input is a graph output", chain(), {"y", "t"}});
  {
    std::vector<TestNode> n = chain();
    n[3] = {{"u"}, {"b"}, "Conv", "", {}};  // a plain node reads the result
    cases.push_back({"result read by a plain node", n, {"y"}});
  }
  {
    std::vector<TestNode> n = chain();
    n[1] = unblock("a", "t", 32, 1);
    cases.push_back({"channels last", n, {"y"}});
  }
  {
    std::vector<TestNode> n = chain();
    n[2].op = "AddScaled";  // per channel: the order matters
    cases.push_back({"another fused node", n, {"y"}});
  }
  {
    std::vector<TestNode> n = chain();
    n.push_back({{"y"}, {"z"}, "Loop", "", {}, true});
    cases.push_back({"a subgraph anywhere", n, {"z"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BypassedModel got = bypass_reorders(model_bytes(c.nodes, c.outputs, {}));
    EXPECT_EQ(got.removed, 0u);
    EXPECT_TRUE(got.model.empty());
  }
}

TEST(ReorderBypass, BytesItCannotReadAreLeftAlone) {
  const std::string model = model_bytes(chain(), {"y"}, {"t", "u"});
  // Every cut of the model: a cut graph is not read; a cut after the graph
  // is a shorter model that still has it.
  for (std::size_t n = 0; n < model.size(); ++n) {
    const BypassedModel got = bypass_reorders(std::string_view(model).substr(0, n));
    if (got.removed != 0) {
      EXPECT_EQ(bypass_reorders(got.model).removed, 0u);
    }
  }
  // Bytes changed at random: never a crash, and what comes out reads again.
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    std::string broken = model;
    broken[rng() % broken.size()] = static_cast<char>(rng());
    const BypassedModel got = bypass_reorders(broken);
    if (got.removed != 0) {
      EXPECT_EQ(bypass_reorders(got.model).removed, 0u);
    }
  }
  EXPECT_EQ(bypass_reorders("").removed, 0u);
  EXPECT_EQ(bypass_reorders(std::string(40, '\xff')).removed, 0u);
}

// The recognition model the engine loads, built as the engine builds it
// (its graph without the reorders, wherever the runtime blocks channels)
// and as any other model is built, gives the same scores bit for bit for a
// line of text.
TEST(ReorderBypass, RecognitionModelGivesTheSameScores) {
  const std::string path = std::string(OSTREL_MODELS_DIR) + "/ppocr/" + kRecModelFile;
  auto edited = build_onnx_session(path, 1);
  ASSERT_TRUE(edited.ok()) << edited.error().full();
  auto plain = build_session(path, "{}", OptionOrder::ThreadsLast, SessionMemory::OwnArena, 1);
  ASSERT_TRUE(plain.ok()) << plain.error().full();

  const RgbImage text = testing::read_png(std::string(OSTREL_TEST_DATA) + "/two_paragraphs.png");
  const std::size_t width = 640;
  ASSERT_GE(text.width, width + 20);
  ASSERT_GE(text.height, kRecHeight + 34);
  std::vector<float> pixels(3 * kRecHeight * width);
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t y = 0; y < kRecHeight; ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        // The first line of the page, from its left edge.
        const uint8_t v = text.at(x + 20, y + 34)[c];
        pixels[(c * kRecHeight + y) * width + x] = static_cast<float>(v) / 127.5f - 1.0f;
      }
    }
  }
  TensorInput x;
  x.name = "x";
  x.data = pixels.data();
  x.bytes = pixels.size() * sizeof(float);
  x.shape = {1, 3, static_cast<int64_t>(kRecHeight), static_cast<int64_t>(width)};
  auto a = run_session(*plain, {x});
  ASSERT_TRUE(a.ok()) << a.error().full();
  auto b = run_session(*edited, {x});
  ASSERT_TRUE(b.ok()) << b.error().full();
  ASSERT_EQ(a->shape, b->shape);
  ASSERT_GT(a->count, 0u);
  EXPECT_EQ(std::memcmp(a->floats(), b->floats(), a->count * sizeof(float)), 0);
  // Characters were read, so the scores are not those of a blank line.
  ASSERT_EQ(a->shape.size(), 3u);
  const auto steps = static_cast<std::size_t>(a->shape[1]);
  const auto classes = static_cast<std::size_t>(a->shape[2]);
  std::size_t read = 0;
  for (std::size_t t = 0; t < steps; ++t)
    read += first_maximum(a->floats() + t * classes, classes) != 0;
  EXPECT_GT(read, 10u);
}

}  // namespace
}  // namespace ostrel

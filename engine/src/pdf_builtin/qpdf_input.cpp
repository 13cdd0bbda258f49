/*
 * Helpers for reading PDF objects with qpdf without unbounded work. Page-tree walks go down an
 * explicit stack with a set of seen indirect objects, so deep or looping trees neither recurse nor
 * run forever. Stream decoding pipes qpdf's filters into a CappedSink that charges a per-document
 * DecodeBudget and throws SinkStop to halt them. decode_stream then reads the sink's and the
 * budget's flags to tell a capped, over-budget, failed or complete decode apart. The small object
 * helpers return empty values instead of throwing on a wrong type.
 */
#include "pdf_builtin/qpdf_input.h"

#include <algorithm>
#include <qpdf/QPDFExc.hh>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

// Thrown by the sink to stop the filters; qpdf catches it and reports a
// failed decode, which the sink's own flags explain.
struct SinkStop : std::runtime_error {
  SinkStop() : std::runtime_error("decoding stopped") {}
};

constexpr std::size_t kMaxPageTreeDepth = 256;

// The depth of the page tree, walked without recursion; qpdf's own walk
// recurses once a level, so a tree of thousands of levels would overflow
// the stack of the thread that walks it.
bool page_tree_within(QPDF& pdf, std::size_t max_depth) {
  QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
  // The root counts as depth 1, and only a node with /Kids is checked, so with a limit of 256
  // leaves may stand at level 256 but an intermediate node there fails.
  std::vector<std::pair<QPDFObjectHandle, std::size_t>> stack{{root, 1}};
  std::set<QPDFObjGen> seen;
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (!node.isDictionary()) continue;
    // Only indirect objects can be reached twice, so skipping a repeat ends any loop; direct kids
    // are walked each time they appear.
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) continue;
    if (depth >= max_depth) return false;
    const int n = kids.getArrayNItems();
    for (int i = 0; i < n; ++i) stack.emplace_back(kids.getArrayItem(i), depth + 1);
  }
  return true;
}

Error page_tree_too_deep_error(std::size_t limit) {
  return Error::make("这个 PDF 的页面树嵌套超过 " + std::to_string(limit) +
                         " 层，可能是异常文件。请用 PDF 阅读器「打印为 PDF」后再试",
                     ErrorMarker::Limit);
}

}  // namespace

Result<void> check_page_tree(QPDF& pdf) {
  bool within = true;
  try {
    // If qpdf throws while walking, `within` stays true and the tree is let through.
    within = page_tree_within(pdf, kMaxPageTreeDepth);
  } catch (const std::exception&) {
    // A tree qpdf cannot read is judged by the walk of its pages.
  }
  if (!within) return page_tree_too_deep_error(kMaxPageTreeDepth);
  return {};
}

PageTreeShape page_tree_shape(QPDF& pdf) {
  PageTreeShape shape;
  try {
    std::vector<std::pair<QPDFObjectHandle, std::size_t>> stack{
        {pdf.getRoot().getKey("/Pages"), 1}};
    std::set<QPDFObjGen> seen;
    while (!stack.empty()) {
      auto [node, depth] = stack.back();
      stack.pop_back();
      if (!node.isDictionary()) continue;
      // A repeat is counted as a loop and not walked again, so its pages are counted once.
      if (node.isIndirect() && !seen.insert(node.getObjGen()).second) {
        shape.loops = true;
        continue;
      }
      QPDFObjectHandle kids = node.getKey("/Kids");
      // Any dictionary without a /Kids array counts as a page, whatever its /Type says.
      if (!kids.isArray()) {
        ++shape.pages;
        continue;
      }
      // Reaching the depth limit ends the whole walk, not just that branch, so the counts cover
      // only what was popped so far.
      if (depth >= kMaxPageTreeDepth) break;
      const int n = kids.getArrayNItems();
      for (int i = 0; i < n; ++i) stack.emplace_back(kids.getArrayItem(i), depth + 1);
    }
  } catch (const std::exception&) {
    // What was walked before the fault stands.
  }
  return shape;
}

Error page_tree_loop_error() {
  return error_from_message(
      "这个 PDF 的页面树绕成了圈（文件已损坏），读不出它的全部页面。请用 PDF "
      "阅读器「另存为」或「打印为 PDF」后再试");
}

std::unique_ptr<QPDF> load_qpdf(std::string_view bytes) {
  auto pdf = std::make_unique<QPDF>();
  // Warnings still pile up inside qpdf for read_depends_on_order; only their printing is
  // suppressed.
  pdf->setSuppressWarnings(true);
  pdf->processMemoryFile("upload.pdf", bytes.data(), bytes.size());
  return pdf;
}

bool read_depends_on_order(QPDF& pdf) {
  bool depends = false;
  for (const QPDFExc& warning : pdf.getWarnings()) {
    const std::string& what = warning.getMessageDetail();
    // The check matches qpdf's warning text, so a change in that wording would stop it from
    // matching.
    if (what.find("reconstruct cross-reference") != std::string::npos ||
        what.find("loop detected") != std::string::npos) {
      depends = true;
    }
  }
  return depends;
}

bool DecodeBudget::take(std::size_t n) {
  // Once spent, every later take fails, even one of zero bytes.
  if (spent_ || n > left_) {
    spent_ = true;
    return false;
  }
  left_ -= n;
  return true;
}

CappedSink::CappedSink(std::string& out, std::size_t cap, DecodeBudget* budget)
    : Pipeline("capped sink", nullptr), out_(out), cap_(cap), budget_(budget) {}

void CappedSink::write(unsigned char const* data, size_t len) {
  if (full_) throw SinkStop();
  const std::size_t room = cap_ - out_.size();
  const std::size_t n = std::min(room, len);
  // Only the bytes kept are charged, so bytes cut off by the cap never count against the budget.
  if (budget_ && !budget_->take(n)) throw SinkStop();
  out_.append(reinterpret_cast<const char*>(data), n);
  if (out_.size() >= cap_) {
    full_ = true;
    // A write that exactly fills the cap returns normally; the stop comes only when bytes are
    // dropped, now or on the next write.
    if (n < len) throw SinkStop();
  }
}

DecodeOutcome decode_stream(QPDFObjectHandle stream, std::string& out, std::size_t cap,
                            DecodeBudget* budget, qpdf_stream_decode_level_e decode_level) {
  out.clear();
  CappedSink sink(out, cap, budget);
  bool ok = false;
  try {
    // Any SinkStop that qpdf lets through is caught here, while its other exceptions propagate to
    // the caller.
    ok = stream.pipeStreamData(&sink, nullptr, 0, decode_level, true, false);
  } catch (const SinkStop&) {
  }
  // The budget is checked first, so a decode that also hit the cap still reports OverBudget.
  if (budget && budget->spent()) return DecodeOutcome::OverBudget;
  if (sink.full()) return DecodeOutcome::Full;
  return ok ? DecodeOutcome::Complete : DecodeOutcome::Failed;
}

std::optional<int64_t> dict_int(QPDFObjectHandle dict, const std::string& key) {
  if (!dict.isDictionary()) return std::nullopt;
  QPDFObjectHandle v = dict.getKey(key);
  if (!v.isInteger()) return std::nullopt;
  return static_cast<int64_t>(v.getIntValue());
}

std::optional<double> as_number(QPDFObjectHandle obj) {
  if (obj.isInteger()) return static_cast<double>(obj.getIntValue());
  if (obj.isReal()) {
    const double v = obj.getNumericValue();
    // `v == v` is false only for NaN, which is therefore rejected.
    if (v == v) return v;
  }
  return std::nullopt;
}

std::string name_or_empty(QPDFObjectHandle obj) {
  return obj.isName() ? obj.getName() : "";
}

}  // namespace ostrel

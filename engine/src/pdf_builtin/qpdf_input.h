// Reading PDF objects with qpdf for the road without PDFium: loading from
// bytes with a quiet console, and stream decoding through a sink that counts
// what the filters produce, so a small file cannot inflate without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>

#include "core/error.h"

namespace ostrel {

// Loads a document from bytes (kept by qpdf's own copy-free buffer, so they
// must outlive the document), trying the empty user password. Throws what
// qpdf throws.
std::unique_ptr<QPDF> load_qpdf(std::string_view bytes);

// The page tree's depth, walked without recursion: an error for a tree
// deeper than 256 levels. qpdf's own walks of the tree recurse once a
// level, and a tree of thousands of levels would overflow the stack of the
// thread that walks it; every reader checks this before asking qpdf for
// the pages.
Result<void> check_page_tree(QPDF& pdf);

// The page tree walked as check_page_tree walks it, each node once: the
// pages it reaches, and whether a node was reached twice (a tree that loops
// back on itself, which some readers lose pages to).
struct PageTreeShape {
  std::size_t pages = 0;
  bool loops = false;
};
PageTreeShape page_tree_shape(QPDF& pdf);

// "这个 PDF 的页面树绕成了圈（文件已损坏），读不出它的全部页面…"
Error page_tree_loop_error();

// Whether what was read of a damaged document since its warnings were last
// taken may depend on the order it was read in: qpdf rebuilt the
// cross-reference table (objects already read, or found missing, keep that
// reading) or met a loop of objects. Takes the warnings.
bool read_depends_on_order(QPDF& pdf);

// The decoded bytes that all decoding of one document may produce.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::size_t limit) : left_(limit) {}
  // Takes n bytes; false (and the budget marked spent) when they do not fit.
  bool take(std::size_t n);
  bool spent() const { return spent_; }

 private:
  std::size_t left_;
  bool spent_ = false;
};

// The end of a decoding chain: collects into a string, stops (by throwing,
// which qpdf turns into a failed decode) once `cap` bytes are held or the
// budget is spent.
class CappedSink : public Pipeline {
 public:
  CappedSink(std::string& out, std::size_t cap, DecodeBudget* budget);
  void write(unsigned char const* data, size_t len) override;
  void finish() override {}
  // The cap was reached: what was asked for is all there.
  bool full() const { return full_; }

 private:
  std::string& out_;
  std::size_t cap_;
  DecodeBudget* budget_;
  bool full_ = false;
};

enum class DecodeOutcome { Complete, Full, OverBudget, Failed };

// The stream's content through its standard filters (up to `decode_level`),
// at most `cap` bytes. On Failed `out` holds whatever came before the fault.
DecodeOutcome decode_stream(QPDFObjectHandle stream, std::string& out, std::size_t cap,
                            DecodeBudget* budget,
                            qpdf_stream_decode_level_e decode_level = qpdf_dl_specialized);

// Dictionary helpers that never throw on a wrong type.
std::optional<int64_t> dict_int(QPDFObjectHandle dict, const std::string& key);
std::optional<double> as_number(QPDFObjectHandle obj);
std::string name_or_empty(QPDFObjectHandle obj);

}  // namespace ostrel

#include "pdf/pdf_volume.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>

#include "core/job_control.h"
#include "pdf_builtin/qpdf_input.h"

namespace ostrel {
namespace {

constexpr int kMaxFormDepth = 32;
constexpr int kMaxContentParts = 10'000;

struct CountStop {};

// Counts what the filters produce and keeps nothing; stops them at `limit`.
class CountingSink : public Pipeline {
 public:
  explicit CountingSink(std::size_t limit) : Pipeline("counting sink", nullptr), limit_(limit) {}
  void write(unsigned char const*, size_t len) override {
    count_ += len;
    if (count_ > limit_) throw CountStop{};
  }
  void finish() override {}
  std::size_t count() const { return count_; }

 private:
  std::size_t limit_;
  std::size_t count_ = 0;
};

Error page_too_heavy_error(std::size_t page, std::size_t limit) {
  return Error::make("第 " + std::to_string(page + 1) + " 页的内容解压后超过 " +
                         std::to_string(limit >> 20) +
                         " MiB，超过了单页的上限，可能是异常文件。请用 PDF 阅读器「打印为 "
                         "PDF」后再试",
                     ErrorMarker::Limit);
}

Error document_too_heavy_error(std::size_t limit) {
  return Error::make("这个 PDF 的页面内容解压后超过 " + std::to_string(limit >> 20) +
                         " MiB，超过了每个文件的上限。请拆分后再试",
                     ErrorMarker::Limit);
}

class VolumeWalk {
 public:
  explicit VolumeWalk(const ContentLimits& limits) : limits_(limits) {}

  // The decoded size of one page's content and forms, up to just past the
  // page's bound.
  std::size_t page(QPDFPageObjectHelper& page) {
    std::size_t total = 0;
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isArray()) {
      const int n = std::min(contents.getArrayNItems(), kMaxContentParts);
      for (int i = 0; i < n && total <= limits_.page_bytes; ++i)
        total += stream_size(contents.getArrayItem(i), limits_.page_bytes - total);
    } else {
      total += stream_size(contents, limits_.page_bytes);
    }
    std::map<QPDFObjGen, bool> drawn;
    forms(page.getAttribute("/Resources", false), 0, drawn, total);
    return total;
  }

 private:
  // The forms a page's resources name, each counted once per page.
  void forms(QPDFObjectHandle resources, int depth, std::map<QPDFObjGen, bool>& drawn,
             std::size_t& total) {
    if (depth >= kMaxFormDepth || !resources.isDictionary()) return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (const std::string& key : xobjects.getKeys()) {
      if (total > limits_.page_bytes) return;
      QPDFObjectHandle form = xobjects.getKey(key);
      if (!form.isStream()) continue;
      QPDFObjectHandle dict = form.getDict();
      if (name_or_empty(dict.getKey("/Subtype")) != "/Form") continue;
      if (!drawn.emplace(form.getObjGen(), true).second) continue;
      total += form_size(form);
      forms(dict.getKey("/Resources"), depth + 1, drawn, total);
    }
  }

  std::size_t form_size(QPDFObjectHandle form) {
    const QPDFObjGen id = form.getObjGen();
    if (auto known = form_sizes_.find(id); known != form_sizes_.end()) return known->second;
    const std::size_t size = stream_size(form, limits_.page_bytes);
    form_sizes_.emplace(id, size);
    return size;
  }

  // The decoded size, or just past `limit`; a stream that fails to decode
  // counts what came before the fault.
  static std::size_t stream_size(QPDFObjectHandle stream, std::size_t limit) {
    if (!stream.isStream()) return 0;
    CountingSink sink(limit);
    try {
      stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_generalized, true, false);
    } catch (const CountStop&) {
    } catch (const std::exception&) {
    }
    return sink.count();
  }

  const ContentLimits& limits_;
  std::map<QPDFObjGen, std::size_t> form_sizes_;
};

}  // namespace

Result<void> check_pdf_volume(QPDF& pdf, bool& pages_unread, const ContentLimits& limits) {
  pages_unread = false;
  std::vector<QPDFPageObjectHelper> pages;
  try {
    pages = QPDFPageDocumentHelper(pdf).getAllPages();
  } catch (const std::exception&) {
    pages_unread = true;
    return {};
  }
  if (auto counted = check_page_count(pages.size()); !counted) return counted;
  VolumeWalk walk(limits);
  std::size_t total = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (auto stop = job_interrupted()) return std::move(*stop);
    std::size_t size = 0;
    try {
      size = walk.page(pages[i]);
    } catch (const std::exception&) {
      continue;  // a broken page is PDFium's to judge
    }
    if (size > limits.page_bytes) return page_too_heavy_error(i, limits.page_bytes);
    total += size;
    if (total > limits.document_bytes) return document_too_heavy_error(limits.document_bytes);
  }
  return {};
}

Result<void> check_pdf_volume(std::string_view bytes, const ContentLimits& limits) {
  std::unique_ptr<QPDF> pdf;
  try {
    pdf = load_qpdf(bytes);
  } catch (const std::exception&) {
    return {};
  }
  bool pages_unread = false;
  return check_pdf_volume(*pdf, pages_unread, limits);
}

}  // namespace ostrel

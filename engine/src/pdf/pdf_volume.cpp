#include "pdf/pdf_volume.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/job_control.h"
#include "pdf/content_draws.h"
#include "pdf_builtin/qpdf_input.h"

namespace ostrel {
namespace {

constexpr int kMaxDrawDepth = 32;
constexpr int kMaxContentParts = 10'000;
constexpr int kMaxAnnotations = 10'000;
// Evaluations of a form's drawing that could not be taken from those
// already made (a form drawn from inside itself leaves its drawers
// unremembered); far more than any real page needs.
constexpr std::size_t kMaxEvaluations = 100'000;
// What each draw of a form, pattern cell or glyph counts besides its
// content: PDFium builds a new form object and parser state for each,
// about 5 KB however small the form (measured on forms of a hundred bytes
// drawn 10^5 times: 550 MB). A page within its bound draws at most 16,384
// of them.
constexpr std::size_t kDrawOverhead = 2048;

// "第 N 页" + what passes the page's bound + the bound and what to do.
Error page_over_limit_error(std::size_t page, std::string_view what, std::size_t limit) {
  return Error::make("第 " + std::to_string(page + 1) + " 页" + std::string(what) +
                         std::to_string(limit >> 20) +
                         " MiB，超过了单页的上限，可能是异常文件。请用 PDF 阅读器「打印为 "
                         "PDF」后再试",
                     ErrorMarker::Limit);
}

Error page_too_heavy_error(std::size_t page, std::size_t limit) {
  return page_over_limit_error(page, "的内容解压后超过 ", limit);
}

Error page_draws_too_much_error(std::size_t page, std::size_t limit) {
  return page_over_limit_error(page, "反复绘制嵌套的表单或图案，展开后超过 ", limit);
}

Error document_too_heavy_error(std::size_t limit) {
  return Error::make("这个 PDF 的页面内容解压后超过 " + std::to_string(limit >> 20) +
                         " MiB，超过了每个文件的上限。请拆分后再试",
                     ErrorMarker::Limit);
}

// Whose resources a drawing reads: a form or pattern with its own, or the
// page (or the form) whose resources it inherits; and the cost of the
// pattern cell it may paint with from the start (its drawer's fill or
// stroke colour, which a form inherits).
struct DrawKey {
  QPDFObjGen drawn;
  QPDFObjGen resources_owner;
  std::size_t inherited_cell = 0;
  bool operator<(const DrawKey& other) const {
    return std::tie(drawn, resources_owner, inherited_cell) <
           std::tie(other.drawn, other.resources_owner, other.inherited_cell);
  }
};

// The bytes a page makes PDFium parse: its content, and every form,
// pattern cell and annotation appearance as many times as it is drawn (a
// Type 3 font's glyphs once, as PDFium keeps them with the font). PDFium parses a form afresh each
// time it is drawn, so a small form drawn ten times by a form drawn ten times … grows without
// bound; each stream is read once and its drawings are multiplied here.
class DrawWalk {
 public:
  explicit DrawWalk(const ContentLimits& limits) : limits_(limits), over_(limits.page_bytes + 1) {}

  // The drawn size of one page, up to just past the page's bound;
  // `multiplied` tells whether forms or patterns drawn more than once made
  // it pass.
  std::size_t page(QPDFPageObjectHelper& page, bool& multiplied) {
    multiplied_ = false;
    glyphs_ = 0;
    QPDFObjectHandle page_object = page.getObjectHandle();
    const QPDFObjGen owner = page_object.getObjGen();
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    std::size_t total = 0;
    QPDFObjectHandle contents = page_object.getKey("/Contents");
    std::vector<QPDFObjectHandle> parts;
    if (contents.isArray()) {
      const int n = std::min(contents.getArrayNItems(), kMaxContentParts);
      for (int i = 0; i < n; ++i) parts.push_back(contents.getArrayItem(i));
    } else {
      parts.push_back(contents);
    }
    std::size_t plain = 0;
    for (QPDFObjectHandle& part : parts) {
      if (total > limits_.page_bytes) break;
      const ContentDraws* draws = scan(part);
      if (!draws) continue;
      plain = add(plain, draws->bytes);
      total = add(total, drawing(*draws, resources, owner, 0));
    }
    total = add(total, annotations(page_object, resources, owner));
    total = add(total, glyphs_);
    multiplied = multiplied_ && plain <= limits_.page_bytes;
    return total;
  }

  // Bytes decoded so far for the whole document.
  std::size_t scanned() const { return scanned_; }

 private:
  std::size_t add(std::size_t a, std::size_t b) const { return std::min(over_, a + b); }
  std::size_t times(std::size_t n, std::size_t each) {
    if (n == 0 || each == 0) return 0;
    if (n > 1) multiplied_ = true;
    return each > over_ / n ? over_ : std::min(over_, n * each);
  }

  // What one content stream draws; read once per document. None for what
  // is no stream.
  const ContentDraws* scan(QPDFObjectHandle stream) {
    if (!stream.isStream()) return nullptr;
    const QPDFObjGen id = stream.getObjGen();
    if (id.isIndirect()) {
      if (auto known = scans_.find(id); known != scans_.end()) return &known->second;
    }
    ContentDrawsSink sink(limits_.page_bytes);
    try {
      stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_generalized, true, false);
    } catch (const ContentDrawsStop&) {
    } catch (const std::exception&) {
      // A stream that fails to decode counts what came before the fault.
    }
    sink.finish();
    scanned_ += sink.draws().bytes;
    if (!id.isIndirect()) {
      direct_.push_back(sink.draws());
      return &direct_.back();
    }
    return &scans_.emplace(id, sink.draws()).first->second;
  }

  // The bytes parsed for `draws` read with `resources`, the forms and
  // patterns it draws included. `inherited_cell` is what a cell of the
  // pattern current when the content starts costs each time it is painted
  // (0: none): a form starts with its drawer's colours.
  std::size_t drawing(const ContentDraws& draws, QPDFObjectHandle resources,
                      const QPDFObjGen& owner, int depth, std::size_t inherited_cell = 0) {
    std::size_t total = draws.bytes;
    if (total > limits_.page_bytes) return over_;
    const bool draws_something = !draws.forms.empty() || draws.unnamed_forms > 0 ||
                                 !draws.patterns.empty() ||
                                 (inherited_cell > 0 && draws.paints > 0);
    if (!resources.isDictionary()) return add(total, times(draws.paints, inherited_cell));
    if (depth >= kMaxDrawDepth) return draws_something ? over_ : total;

    // Every painting operator may fill or stroke with a pattern chosen
    // before it, here or by the drawer, whose cell PDFium parses for each;
    // and the forms drawn start with whichever of them is current.
    std::size_t cell = inherited_cell;
    std::size_t chosen = 0;
    QPDFObjectHandle patterns = resources.getKey("/Pattern");
    if (patterns.isDictionary() && !draws.patterns.empty()) {
      for (const auto& [name, count] : draws.patterns) {
        QPDFObjectHandle pattern = patterns.getKey("/" + name);
        if (!pattern.isStream() || !pattern.getDict().getKey("/PatternType").isInteger() ||
            pattern.getDict().getKey("/PatternType").getIntValue() != 1)
          continue;
        chosen += count;
        cell = std::max(cell, form_cost(pattern, resources, owner, depth + 1, 0, true));
      }
    }
    total = add(total, times(std::max(chosen, draws.paints), cell));

    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (xobjects.isDictionary()) {
      for (const auto& [name, count] : draws.forms) {
        if (total > limits_.page_bytes) return over_;
        QPDFObjectHandle form = xobjects.getKey("/" + name);
        if (!is_form(form)) continue;
        total = add(total, times(count, form_cost(form, resources, owner, depth + 1, cell)));
      }
      if (draws.unnamed_forms > 0) {
        // Any form of the resources could be the one drawn: the costliest.
        std::size_t costliest = 0;
        for (const std::string& key : xobjects.getKeys()) {
          if (costliest > limits_.page_bytes) break;
          QPDFObjectHandle form = xobjects.getKey(key);
          if (!is_form(form)) continue;
          costliest = std::max(costliest, form_cost(form, resources, owner, depth + 1, cell));
        }
        total = add(total, times(draws.unnamed_forms, costliest));
      }
    }

    // PDFium parses a Type 3 glyph once for its font, however often it is
    // shown: the glyphs count once, on the page that first shows the font,
    // and not in the cost of the form that shows it.
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (draws.shows > 0 && fonts.isDictionary()) {
      for (const std::string& key : fonts.getKeys()) {
        if (glyphs_ > limits_.page_bytes) break;
        QPDFObjectHandle font = fonts.getKey(key);
        if (font.isIndirect() && !type3_counted_.insert(font.getObjGen()).second) continue;
        glyphs_ = add(glyphs_, type3_glyphs(font, resources, owner, depth + 1));
      }
    }
    return total;
  }

  static bool is_form(QPDFObjectHandle object) {
    return object.isStream() && name_or_empty(object.getDict().getKey("/Subtype")) == "/Form";
  }

  // The bytes parsed each time `form` (a form or a pattern cell) is drawn
  // from content read with `parent` resources, starting with a pattern
  // whose cell costs `inherited_cell` (a pattern cell starts with its own).
  std::size_t form_cost(QPDFObjectHandle form, QPDFObjectHandle parent, const QPDFObjGen& owner,
                        int depth, std::size_t inherited_cell = 0, bool pattern = false) {
    const QPDFObjGen id = form.getObjGen();
    QPDFObjectHandle own = form.getDict().getKey("/Resources");
    const bool has_own = own.isDictionary();
    const DrawKey key{id, has_own ? id : owner, inherited_cell};
    if (auto known = costs_.find(key); known != costs_.end()) return known->second;
    const std::size_t level = drawing_.size();
    if (auto inside = drawing_.find(id); inside != drawing_.end()) {
      // PDFium does not parse a form again inside itself; a pattern cell
      // that fills with itself is drawn again until the renderer's depth
      // runs out.
      if (pattern) return over_;
      cut_level_ = std::min(cut_level_, inside->second);
      return 0;
    }
    if (++evaluations_ > kMaxEvaluations) return over_;
    drawing_.emplace(id, level);
    const std::size_t outer_cut = std::exchange(cut_level_, kNoCut);
    std::size_t cost = over_;
    if (const ContentDraws* draws = scan(form))
      cost = add(kDrawOverhead, drawing(*draws, has_own ? own : parent, key.resources_owner, depth,
                                        inherited_cell));
    drawing_.erase(id);
    // A cost that left out a form drawn further out holds only beneath
    // that form: it is not kept.
    const bool cut_outside = cut_level_ < level;
    if (!cut_outside && id.isIndirect()) costs_.emplace(key, cost);
    cut_level_ = std::min(outer_cut, cut_outside ? cut_level_ : kNoCut);
    return cost;
  }

  // The glyph procedures of a Type 3 font.
  std::size_t type3_glyphs(QPDFObjectHandle font, QPDFObjectHandle parent, const QPDFObjGen& owner,
                           int depth) {
    if (!font.isDictionary() || name_or_empty(font.getKey("/Subtype")) != "/Type3") return 0;
    QPDFObjectHandle procs = font.getKey("/CharProcs");
    if (!procs.isDictionary()) return 0;
    QPDFObjectHandle own = font.getKey("/Resources");
    const bool has_own = own.isDictionary();
    const QPDFObjGen glyph_owner =
        has_own && font.getObjGen().isIndirect() ? font.getObjGen() : owner;
    std::size_t total = 0;
    for (const std::string& key : procs.getKeys()) {
      if (total > limits_.page_bytes) return over_;
      QPDFObjectHandle proc = procs.getKey(key);
      const ContentDraws* draws = scan(proc);
      if (!draws) continue;
      total = add(total,
                  add(kDrawOverhead, drawing(*draws, has_own ? own : parent, glyph_owner, depth)));
    }
    return total;
  }

  // The appearances of the page's annotations, each drawn once.
  std::size_t annotations(QPDFObjectHandle page, QPDFObjectHandle resources,
                          const QPDFObjGen& owner) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return 0;
    std::size_t total = 0;
    const int n = std::min(annots.getArrayNItems(), kMaxAnnotations);
    for (int i = 0; i < n && total <= limits_.page_bytes; ++i) {
      QPDFObjectHandle annot = annots.getArrayItem(i);
      if (!annot.isDictionary()) continue;
      QPDFObjectHandle ap = annot.getKey("/AP");
      if (!ap.isDictionary()) continue;
      for (const std::string& mode : ap.getKeys()) {
        QPDFObjectHandle look = ap.getKey(mode);
        std::vector<QPDFObjectHandle> streams;
        if (look.isStream()) {
          streams.push_back(look);
        } else if (look.isDictionary()) {
          for (const std::string& state : look.getKeys()) streams.push_back(look.getKey(state));
        }
        for (QPDFObjectHandle& stream : streams) {
          if (!stream.isStream() || total > limits_.page_bytes) continue;
          total = add(total, form_cost(stream, resources, owner, 1));
        }
      }
    }
    return total;
  }

  const ContentLimits& limits_;
  const std::size_t over_;
  std::map<QPDFObjGen, ContentDraws> scans_;
  std::deque<ContentDraws> direct_;
  std::map<DrawKey, std::size_t> costs_;
  // The forms being drawn, with their place in the chain of drawers.
  std::map<QPDFObjGen, std::size_t> drawing_;
  static constexpr std::size_t kNoCut = SIZE_MAX;
  // The outermost place of a form left out of the cost being found.
  std::size_t cut_level_ = kNoCut;
  std::size_t evaluations_ = 0;
  std::size_t scanned_ = 0;
  // Type 3 fonts whose glyphs are counted, and their bytes on this page.
  std::set<QPDFObjGen> type3_counted_;
  std::size_t glyphs_ = 0;
  bool multiplied_ = false;
};

}  // namespace

Result<void> check_pdf_volume(QPDF& pdf, bool& pages_unread, const ContentLimits& limits) {
  pages_unread = false;
  if (auto tree = check_page_tree(pdf); !tree) return tree;
  std::vector<QPDFPageObjectHelper> pages;
  try {
    pages = QPDFPageDocumentHelper(pdf).getAllPages();
  } catch (const std::exception&) {
    pages_unread = true;
    return {};
  }
  if (auto counted = check_page_count(pages.size()); !counted) return counted;
  DrawWalk walk(limits);
  std::size_t total = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (auto stop = job_interrupted()) return std::move(*stop);
    std::size_t size = 0;
    bool multiplied = false;
    try {
      size = walk.page(pages[i], multiplied);
    } catch (const std::exception&) {
      continue;  // a broken page is PDFium's to judge
    }
    if (size > limits.page_bytes) {
      return multiplied ? page_draws_too_much_error(i, limits.page_bytes)
                        : page_too_heavy_error(i, limits.page_bytes);
    }
    total += size;
    if (total > limits.document_bytes || walk.scanned() > limits.document_bytes)
      return document_too_heavy_error(limits.document_bytes);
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

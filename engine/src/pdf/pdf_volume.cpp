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

Error page_shows_too_many_glyphs_error(std::size_t page, const ContentLimits& limits) {
  return Error::make("第 " + std::to_string(page + 1) +
                         " 页的 Type 3 字形层层嵌套地显示其他字形，展开后要绘制超过 " +
                         std::to_string(limits.page_glyphs) +
                         " 个字形，超过了单页的上限，可能是异常文件。请用 PDF 阅读器「打印为 "
                         "PDF」后再试",
                     ErrorMarker::Limit);
}

Error document_too_heavy_error(std::size_t limit) {
  return Error::make("这个 PDF 的页面内容解压后超过 " + std::to_string(limit >> 20) +
                         " MiB，超过了每个文件的上限。请拆分后再试",
                     ErrorMarker::Limit);
}

// What drawing something costs PDFium: the bytes it parses (see
// kDrawOverhead), and the Type 3 glyph procedures it runs, each time a glyph
// is shown.
struct Cost {
  std::size_t bytes = 0;
  std::size_t glyphs = 0;
  bool operator<(const Cost& other) const {
    return std::tie(bytes, glyphs) < std::tie(other.bytes, other.glyphs);
  }
};

Cost larger(const Cost& a, const Cost& b) {
  return {std::max(a.bytes, b.bytes), std::max(a.glyphs, b.glyphs)};
}

// Whose resources a drawing reads: a form or pattern with its own, or the
// page (or the form) whose resources it inherits; the cost of the pattern
// cell it may paint with from the start (its drawer's fill or stroke
// colour, which a form inherits), and of a glyph of the font it may show
// text in from the start (its drawer's).
struct DrawKey {
  QPDFObjGen drawn;
  QPDFObjGen resources_owner;
  Cost inherited_cell;
  Cost inherited_glyph;
  bool operator<(const DrawKey& other) const {
    return std::tie(drawn, resources_owner, inherited_cell, inherited_glyph) <
           std::tie(other.drawn, other.resources_owner, other.inherited_cell,
                    other.inherited_glyph);
  }
};

// What a page makes PDFium do. It parses the page's content, and every
// form, pattern cell and annotation appearance as many times as it is
// drawn; a Type 3 font's glyph procedures it parses once, as it keeps them
// with the font, but runs one each time a glyph is shown. So a small form
// drawn ten times by a form drawn ten times … grows without bound, and so
// does a glyph that shows ten glyphs of a font whose glyphs show ten …;
// each stream is read once and its drawings are multiplied here.
class DrawWalk {
 public:
  explicit DrawWalk(const ContentLimits& limits)
      : limits_(limits),
        over_{limits.page_bytes + 1, limits.page_glyphs + 1},
        too_much_{limits.page_bytes + 1, 0} {}

  // The drawn cost of one page, up to just past the page's bounds;
  // `multiplied` tells whether forms or patterns drawn more than once made
  // it pass.
  Cost page(QPDFPageObjectHelper& page, bool& multiplied) {
    multiplied_ = false;
    glyph_bytes_ = 0;
    QPDFObjectHandle page_object = page.getObjectHandle();
    const QPDFObjGen owner = page_object.getObjGen();
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    Cost total;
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
      if (over(total)) break;
      const ContentDraws* draws = scan(part);
      if (!draws) continue;
      plain = add(plain, draws->bytes);
      total = add(total, drawing(*draws, resources, owner, 0));
    }
    total = add(total, annotations(page_object, resources, owner));
    total = add(total, Cost{glyph_bytes_, 0});
    multiplied = multiplied_ && plain <= limits_.page_bytes;
    return total;
  }

  // Bytes decoded so far for the whole document.
  std::size_t scanned() const { return scanned_; }

 private:
  std::size_t add(std::size_t a, std::size_t b) const {
    return std::min(over_.bytes, b > SIZE_MAX - a ? SIZE_MAX : a + b);
  }
  Cost add(const Cost& a, const Cost& b) const {
    const auto sum = [](std::size_t x, std::size_t y, std::size_t cap) {
      return std::min(cap, y > SIZE_MAX - x ? SIZE_MAX : x + y);
    };
    return {sum(a.bytes, b.bytes, over_.bytes), sum(a.glyphs, b.glyphs, over_.glyphs)};
  }
  bool over(const Cost& c) const {
    return c.bytes > limits_.page_bytes || c.glyphs > limits_.page_glyphs;
  }
  std::size_t times(std::size_t n, std::size_t each, std::size_t cap) {
    if (n == 0 || each == 0) return 0;
    if (n > 1) multiplied_ = true;
    return each > cap / n ? cap : std::min(cap, n * each);
  }
  Cost times(std::size_t n, const Cost& each) {
    return {times(n, each.bytes, over_.bytes), times(n, each.glyphs, over_.glyphs)};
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

  // The cost of `draws` read with `resources`, the forms, patterns and
  // glyphs it draws included. `inherited_cell` is what a cell of the
  // pattern current when the content starts costs each time it is painted,
  // `inherited_glyph` what a glyph of the font current then costs each time
  // it is shown (zero: none): a form starts with its drawer's state.
  Cost drawing(const ContentDraws& draws, QPDFObjectHandle resources, const QPDFObjGen& owner,
               int depth, Cost inherited_cell = {}, Cost inherited_glyph = {}) {
    Cost total{draws.bytes, 0};
    if (over(total)) return total;
    QPDFObjectHandle fonts =
        resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
    // The text each font shows, and the costliest glyph of any font this
    // content chose or started with: the font its forms start with.
    Cost current_glyph = inherited_glyph;
    Cost any_glyph = inherited_glyph;
    for (const auto& [name, count] : draws.shown) {
      if (over(total)) return total;
      Cost glyph = inherited_glyph;
      if (!name.empty())
        glyph = fonts.isDictionary()
                    ? font_glyph(fonts.getKey("/" + name), resources, owner, depth + 1)
                    : Cost{};
      any_glyph = larger(any_glyph, glyph);
      current_glyph = larger(current_glyph, glyph);
      total = add(total, times(count, glyph));
    }
    total = add(total, times(draws.shown_in_any_font, any_glyph));

    const bool draws_something = !draws.forms.empty() || draws.unnamed_forms > 0 ||
                                 !draws.patterns.empty() ||
                                 (inherited_cell.bytes > 0 && draws.paints > 0);
    if (!resources.isDictionary()) return add(total, times(draws.paints, inherited_cell));
    if (depth >= kMaxDrawDepth) return draws_something ? too_much_ : total;

    // Every painting operator may fill or stroke with a pattern chosen
    // before it, here or by the drawer, whose cell PDFium parses for each;
    // and the forms drawn start with whichever of them is current.
    Cost cell = inherited_cell;
    std::size_t chosen = 0;
    QPDFObjectHandle patterns = resources.getKey("/Pattern");
    if (patterns.isDictionary() && !draws.patterns.empty()) {
      for (const auto& [name, count] : draws.patterns) {
        QPDFObjectHandle pattern = patterns.getKey("/" + name);
        if (!pattern.isStream() || !pattern.getDict().getKey("/PatternType").isInteger() ||
            pattern.getDict().getKey("/PatternType").getIntValue() != 1)
          continue;
        chosen += count;
        cell = larger(cell, form_cost(pattern, resources, owner, depth + 1, {}, {}, true));
      }
    }
    total = add(total, times(std::max(chosen, draws.paints), cell));

    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (xobjects.isDictionary()) {
      for (const auto& [name, count] : draws.forms) {
        if (over(total)) return total;
        QPDFObjectHandle form = xobjects.getKey("/" + name);
        if (!is_form(form)) continue;
        total = add(
            total, times(count, form_cost(form, resources, owner, depth + 1, cell, current_glyph)));
      }
      if (draws.unnamed_forms > 0) {
        // Any form of the resources could be the one drawn: the costliest.
        Cost costliest;
        for (const std::string& key : xobjects.getKeys()) {
          if (over(costliest)) break;
          QPDFObjectHandle form = xobjects.getKey(key);
          if (!is_form(form)) continue;
          costliest =
              larger(costliest, form_cost(form, resources, owner, depth + 1, cell, current_glyph));
        }
        total = add(total, times(draws.unnamed_forms, costliest));
      }
    }
    return total;
  }

  static bool is_form(QPDFObjectHandle object) {
    return object.isStream() && name_or_empty(object.getDict().getKey("/Subtype")) == "/Form";
  }

  // The cost of each drawing of `form` (a form or a pattern cell) from
  // content read with `parent` resources, starting with a pattern cell and
  // a glyph of the costs inherited (a pattern cell starts with its own).
  Cost form_cost(QPDFObjectHandle form, QPDFObjectHandle parent, const QPDFObjGen& owner, int depth,
                 Cost inherited_cell = {}, Cost inherited_glyph = {}, bool pattern = false) {
    const QPDFObjGen id = form.getObjGen();
    QPDFObjectHandle own = form.getDict().getKey("/Resources");
    const bool has_own = own.isDictionary();
    const DrawKey key{id, has_own ? id : owner, inherited_cell, inherited_glyph};
    if (auto known = costs_.find(key); known != costs_.end()) return known->second;
    const std::size_t level = drawing_.size();
    if (auto inside = drawing_.find(id); inside != drawing_.end()) {
      // PDFium does not parse a form again inside itself; a pattern cell
      // that fills with itself is drawn again until the renderer's depth
      // runs out.
      if (pattern) return too_much_;
      cut_level_ = std::min(cut_level_, inside->second);
      return {};
    }
    if (++evaluations_ > kMaxEvaluations) return too_much_;
    drawing_.emplace(id, level);
    const std::size_t outer_cut = std::exchange(cut_level_, kNoCut);
    Cost cost = too_much_;
    if (const ContentDraws* draws = scan(form))
      cost =
          add(Cost{kDrawOverhead, 0}, drawing(*draws, has_own ? own : parent, key.resources_owner,
                                              depth, inherited_cell, inherited_glyph));
    drawing_.erase(id);
    // A cost that left out a form drawn further out holds only beneath
    // that form: it is not kept.
    const bool cut_outside = cut_level_ < level;
    if (!cut_outside && id.isIndirect()) costs_.emplace(key, cost);
    cut_level_ = std::min(outer_cut, cut_outside ? cut_level_ : kNoCut);
    return cost;
  }

  // What showing one glyph of `font` costs when it is a Type 3 font: the
  // glyph procedure run, and the glyphs and forms that procedure draws
  // itself (the costliest of the font's procedures). Its procedures' bytes
  // are parsed once, and counted once, on the page that first shows the
  // font. A font shown inside one of its own glyphs draws nothing there.
  Cost font_glyph(QPDFObjectHandle font, QPDFObjectHandle parent, const QPDFObjGen& owner,
                  int depth) {
    if (!font.isDictionary() || name_or_empty(font.getKey("/Subtype")) != "/Type3") return {};
    QPDFObjectHandle procs = font.getKey("/CharProcs");
    if (!procs.isDictionary()) return {};
    QPDFObjectHandle own = font.getKey("/Resources");
    const bool has_own = own.isDictionary();
    const QPDFObjGen id = font.getObjGen();
    const QPDFObjGen glyph_owner = has_own && id.isIndirect() ? id : owner;
    const std::pair<QPDFObjGen, QPDFObjGen> key{id, glyph_owner};
    if (id.isIndirect()) {
      if (auto known = fonts_.find(key); known != fonts_.end()) return known->second;
      if (showing_.count(id) != 0) {
        ++fonts_cut_;
        return {};
      }
    }
    if (++evaluations_ > kMaxEvaluations) return too_much_;
    if (depth > kMaxDrawDepth) return {0, over_.glyphs};
    if (id.isIndirect()) showing_.insert(id);
    const std::size_t cuts_before = fonts_cut_;
    Cost glyph;
    std::size_t bytes = 0;
    for (const std::string& name : procs.getKeys()) {
      if (over(glyph) || bytes > limits_.page_bytes) break;
      const ContentDraws* draws = scan(procs.getKey(name));
      if (!draws) continue;
      const Cost proc = drawing(*draws, has_own ? own : parent, glyph_owner, depth);
      bytes = add(bytes, add(kDrawOverhead, proc.bytes));
      glyph = larger(glyph, Cost{0, proc.glyphs});
    }
    glyph = add(glyph, Cost{0, 1});
    if (!id.isIndirect() || counted_fonts_.insert(id).second)
      glyph_bytes_ = add(glyph_bytes_, bytes);
    if (id.isIndirect()) {
      showing_.erase(id);
      // A cost that left out a font being shown further out is not kept.
      if (fonts_cut_ == cuts_before) fonts_.emplace(key, glyph);
    }
    return glyph;
  }

  // The appearances of the page's annotations, each drawn once.
  Cost annotations(QPDFObjectHandle page, QPDFObjectHandle resources, const QPDFObjGen& owner) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return {};
    Cost total;
    const int n = std::min(annots.getArrayNItems(), kMaxAnnotations);
    for (int i = 0; i < n && !over(total); ++i) {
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
          if (!stream.isStream() || over(total)) continue;
          total = add(total, form_cost(stream, resources, owner, 1));
        }
      }
    }
    return total;
  }

  const ContentLimits& limits_;
  // Just past both bounds, the most a cost holds; and the cost of what is
  // not measured (too deep, too many evaluations), taken as past the bytes'.
  const Cost over_;
  const Cost too_much_;
  std::map<QPDFObjGen, ContentDraws> scans_;
  std::deque<ContentDraws> direct_;
  std::map<DrawKey, Cost> costs_;
  // The forms being drawn, with their place in the chain of drawers.
  std::map<QPDFObjGen, std::size_t> drawing_;
  static constexpr std::size_t kNoCut = SIZE_MAX;
  // The outermost place of a form left out of the cost being found.
  std::size_t cut_level_ = kNoCut;
  std::size_t evaluations_ = 0;
  std::size_t scanned_ = 0;
  // The cost of a glyph of each Type 3 font read with its resources' owner;
  // the fonts whose glyphs are being costed, and how often one of them was
  // shown inside itself.
  std::map<std::pair<QPDFObjGen, QPDFObjGen>, Cost> fonts_;
  std::set<QPDFObjGen> showing_;
  std::size_t fonts_cut_ = 0;
  // Type 3 fonts whose procedures' bytes are counted, and those bytes on
  // this page.
  std::set<QPDFObjGen> counted_fonts_;
  std::size_t glyph_bytes_ = 0;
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
    Cost cost;
    bool multiplied = false;
    try {
      cost = walk.page(pages[i], multiplied);
    } catch (const std::exception&) {
      continue;  // a broken page is PDFium's to judge
    }
    if (cost.glyphs > limits.page_glyphs) return page_shows_too_many_glyphs_error(i, limits);
    if (cost.bytes > limits.page_bytes) {
      return multiplied ? page_draws_too_much_error(i, limits.page_bytes)
                        : page_too_heavy_error(i, limits.page_bytes);
    }
    total += cost.bytes;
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

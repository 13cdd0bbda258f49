/*
 * Extracts plain text from every page of a qpdf document. Each page's content streams are decoded
 * under one shared byte budget, then qpdf parses them into operands and operators, and these are
 * interpreted just far enough to follow the text and transformation matrices. Extraction owns the
 * output, the font caches and the position of the last glyph. ContentRunner holds one stream's
 * operands, saved states and text matrices, and calls back into Extraction to show glyphs or draw
 * form XObjects, which recurse through `run`. The gap between consecutive glyphs decides whether a
 * line break or a space goes between them, and any limit passed ends extraction with an error.
 */
#include "pdf/plain_text.h"

#include <cmath>
#include <map>
#include <memory>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <vector>

#include "pdf/fallback_errors.h"
#include "pdf/plain_fonts.h"
#include "pdf/qpdf_input.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// Forms nested this deep are not drawn; past kMaxSavedStates a `q` saves nothing; operands past
// kMaxOperands are dropped before their operator sees them.
constexpr int kMaxFormDepth = 32;
constexpr std::size_t kMaxSavedStates = 1024;
constexpr std::size_t kMaxOperands = 64;
// Streams of one page's /Contents array.
constexpr int kMaxContentParts = 10000;

// Thrown from deep inside parsing and caught only by pdf_plain_text, where `what` becomes the
// error message.
struct LimitPassed {
  std::string what;
};

// Row-vector convention: `p.then(m)` applies p first. For example, translate(2, 0).then(a scale of
// 3) gives e = 2 × 3 = 6, so the point is moved before it is scaled.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // this × m: first this, then m.
  Matrix then(const Matrix& m) const {
    return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
            c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
  }
  static Matrix translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
};

// Copied whole on `q` and restored on `Q`; draw_form gives a form a copy, so the form's changes
// never reach its caller. The text matrices live in ContentRunner, not here.
struct GraphicsState {
  Matrix ctm;
  const PlainFont* font = nullptr;
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 1;
  double leading = 0;
  double rise = 0;
};

struct Point {
  double x = 0, y = 0;
};

// Everything one document's extraction shares: the output, the budget, the
// loaded fonts and the layout of the last glyph.
class Extraction {
 public:
  // `budget_` must be declared before `font_context_`, which is built over it; reordering the
  // members would hand FontContext an unconstructed budget.
  Extraction(QPDF& pdf, const PlainTextLimits& limits)
      : pdf_(pdf), limits_(limits), budget_(limits.content_bytes), font_context_(budget_) {}

  void page(QPDFPageObjectHelper page);
  std::string take() { return std::move(out_); }

  // The content of a stream, or of an array of streams, decoded and counted.
  std::string decode_contents(QPDFObjectHandle contents);
  void run(const std::string& content, QPDFObjectHandle resources, GraphicsState& gs, int depth);
  void draw_form(QPDFObjectHandle form, QPDFObjectHandle parent_resources, GraphicsState& gs,
                 int depth);
  const PlainFont* font(QPDFObjectHandle font_dict);
  void show(const std::string& bytes, GraphicsState& gs, Matrix& tm);
  void adjust(double amount, const GraphicsState& gs, Matrix& tm);

 private:
  void place(const std::u32string& text, Point start, Point end, Point axis, double size);
  void append(char32_t c);

  QPDF& pdf_;
  PlainTextLimits limits_;
  DecodeBudget budget_;
  FontContext font_context_;
  std::string out_;
  // These own every loaded font for the whole document; the raw pointers in GraphicsState and in
  // each runner's name cache point into them.
  std::map<QPDFObjGen, std::unique_ptr<PlainFont>> fonts_;
  std::map<std::string, std::unique_ptr<PlainFont>> direct_fonts_;
  std::vector<QPDFObjectHandle> holders_;  // one stream per form depth
  std::vector<QPDFObjGen> forms_;          // forms being drawn
  std::vector<ShownGlyph> glyphs_;
  bool has_last_ = false;
  bool pending_space_ = false;
  Point last_end_;
  double last_size_ = 0;
};

// Receives the objects of one content stream from qpdf's parser.
class ContentRunner : public QPDFObjectHandle::ParserCallbacks {
 public:
  // One runner per `run` call. `gs` is the caller's state by reference: a page's own state, or a
  // form's copy.
  ContentRunner(Extraction& ex, QPDFObjectHandle resources, GraphicsState& gs, int depth)
      : ex_(ex), resources_(resources), gs_(gs), depth_(depth) {}

  // Operands pile up until an operator consumes them and are then cleared, so stray operands never
  // carry over to the next operator.
  void handleObject(QPDFObjectHandle obj) override {
    if (obj.isOperator()) {
      op(obj.getOperatorValue());
      operands_.clear();
    } else if (operands_.size() < kMaxOperands) {
      operands_.push_back(obj);
    }
  }
  void handleEOF() override {}

 private:
  // Rejects non-numbers and NaN or infinite values, so these never reach a matrix.
  std::optional<double> num(std::size_t i) {
    if (i >= operands_.size()) return std::nullopt;
    auto v = as_number(operands_[i]);
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
  }
  // Takes the last n operands, so extra leading ones are ignored: in "1 2 3 Td" only 2 and 3 are
  // used.
  bool nums(std::size_t n, double* v) {
    if (operands_.size() < n) return false;
    const std::size_t base = operands_.size() - n;
    for (std::size_t i = 0; i < n; ++i) {
      auto x = num(base + i);
      if (!x) return false;
      v[i] = *x;
    }
    return true;
  }
  QPDFObjectHandle last() {
    return operands_.empty() ? QPDFObjectHandle::newNull() : operands_.back();
  }
  QPDFObjectHandle resource(const char* category, QPDFObjectHandle name) {
    if (!name.isName() || !resources_.isDictionary()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle group = resources_.getKey(category);
    return group.isDictionary() ? group.getKey(name.getName()) : QPDFObjectHandle::newNull();
  }

  void move_line(double tx, double ty) {
    tlm_ = Matrix::translate(tx, ty).then(tlm_);
    tm_ = tlm_;
  }
  void next_line() { move_line(0, -gs_.leading); }
  void show_string(QPDFObjectHandle s) {
    if (s.isString()) ex_.show(s.getStringValue(), gs_, tm_);
  }

  // Only text, matrix, state and form operators are followed; any other operator is ignored.
  void op(const std::string& name) {
    double v[6];
    if (name == "BT") {
      tm_ = tlm_ = Matrix{};
    } else if (name == "Tf") {
      QPDFObjectHandle font_name =
          operands_.size() >= 2 ? operands_[operands_.size() - 2] : QPDFObjectHandle::newNull();
      if (font_name.isName() && nums(1, v)) {
        // Misses are cached as null too, so a font missing from the resources is looked up only
        // once per stream.
        auto [it, fresh] = font_by_name_.try_emplace(font_name.getName(), nullptr);
        if (fresh) it->second = ex_.font(resource("/Font", font_name));
        gs_.font = it->second;
        gs_.font_size = v[0];
      }
    } else if (name == "Tc") {
      if (nums(1, v)) gs_.char_spacing = v[0];
    } else if (name == "Tw") {
      if (nums(1, v)) gs_.word_spacing = v[0];
    } else if (name == "Tz") {
      // Tz is a percentage: 100 becomes a scale of 1.
      if (nums(1, v)) gs_.horizontal_scale = v[0] / 100;
    } else if (name == "TL") {
      if (nums(1, v)) gs_.leading = v[0];
    } else if (name == "Ts") {
      if (nums(1, v)) gs_.rise = v[0];
    } else if (name == "Td") {
      if (nums(2, v)) move_line(v[0], v[1]);
    } else if (name == "TD") {
      if (nums(2, v)) {
        // "0 -14 TD" sets the leading to 14, so a later T* moves down 14 units.
        gs_.leading = -v[1];
        move_line(v[0], v[1]);
      }
    } else if (name == "Tm") {
      if (nums(6, v)) tm_ = tlm_ = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "T*") {
      next_line();
    } else if (name == "Tj") {
      show_string(last());
    } else if (name == "'") {
      next_line();
      show_string(last());
    } else if (name == "\"") {
      if (operands_.size() >= 3) {
        auto aw = num(operands_.size() - 3), ac = num(operands_.size() - 2);
        if (aw && ac) {
          gs_.word_spacing = *aw;
          gs_.char_spacing = *ac;
        }
      }
      next_line();
      show_string(last());
    } else if (name == "TJ") {
      // In TJ, strings are shown and numbers shift the text matrix between them.
      QPDFObjectHandle parts = last();
      if (!parts.isArray()) return;
      const int n = parts.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle item = parts.getArrayItem(i);
        if (item.isString()) {
          ex_.show(item.getStringValue(), gs_, tm_);
        } else if (auto amount = as_number(item); amount && std::isfinite(*amount)) {
          ex_.adjust(*amount, gs_, tm_);
        }
      }
    } else if (name == "cm") {
      // The new matrix is applied before the current CTM, as the cm operator requires.
      if (nums(6, v)) gs_.ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.then(gs_.ctm);
    } else if (name == "q") {
      if (saved_.size() < kMaxSavedStates) saved_.push_back(gs_);
    } else if (name == "Q") {
      if (!saved_.empty()) {
        gs_ = saved_.back();
        saved_.pop_back();
      }
    } else if (name == "Do") {
      // Only form XObjects carry text here; images and other subtypes are skipped.
      QPDFObjectHandle xobject = resource("/XObject", last());
      if (xobject.isStream() && name_or_empty(xobject.getDict().getKey("/Subtype")) == "/Form") {
        ex_.draw_form(xobject, resources_, gs_, depth_);
      }
    }
  }

  Extraction& ex_;
  QPDFObjectHandle resources_;
  GraphicsState& gs_;
  int depth_;
  std::vector<QPDFObjectHandle> operands_;
  std::vector<GraphicsState> saved_;
  std::map<std::string, const PlainFont*> font_by_name_;
  Matrix tm_, tlm_;
};

// Arrays are cut at kMaxContentParts and non-stream parts are skipped. A newline after each part
// keeps tokens at a boundary from joining.
std::string Extraction::decode_contents(QPDFObjectHandle contents) {
  std::string all;
  std::vector<QPDFObjectHandle> parts;
  if (contents.isArray()) {
    const int n = std::min(contents.getArrayNItems(), kMaxContentParts);
    for (int i = 0; i < n; ++i) parts.push_back(contents.getArrayItem(i));
  } else {
    parts.push_back(contents);
  }
  std::string data;
  for (QPDFObjectHandle& part : parts) {
    if (!part.isStream()) continue;
    // A stream that fails half-way gives what was decoded before the fault.
    if (decode_stream(part, data, limits_.content_bytes, &budget_) == DecodeOutcome::OverBudget) {
      throw LimitPassed{content_limit_text()};
    }
    all += data;
    all += '\n';
  }
  return all;
}

void Extraction::run(const std::string& content, QPDFObjectHandle resources, GraphicsState& gs,
                     int depth) {
  if (content.empty()) return;
  // qpdf parses content from a stream object: a plain one per form depth
  // holds the bytes decoded (and counted) above, and is emptied once read.
  while (holders_.size() <= static_cast<std::size_t>(depth)) holders_.push_back(pdf_.newStream());
  QPDFObjectHandle holder = holders_[static_cast<std::size_t>(depth)];
  holder.replaceStreamData(content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  ContentRunner runner(*this, resources, gs, depth);
  holder.parseAsContents(&runner);
  // Emptying the holder releases the decoded bytes before the next page or form.
  holder.replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

// The cycle check looks only at forms currently open, so one form drawn twice in sequence is
// allowed, but a form that draws itself is not. A form without resources uses its parent's, and
// its /Matrix is applied before the caller's CTM.
void Extraction::draw_form(QPDFObjectHandle form, QPDFObjectHandle parent_resources,
                           GraphicsState& gs, int depth) {
  const QPDFObjGen id = form.getObjGen();
  if (depth >= kMaxFormDepth) return;
  for (const QPDFObjGen& open : forms_) {
    if (open == id) return;
  }
  QPDFObjectHandle dict = form.getDict();
  QPDFObjectHandle resources = dict.getKey("/Resources");
  if (!resources.isDictionary()) resources = parent_resources;
  GraphicsState inner = gs;
  QPDFObjectHandle m = dict.getKey("/Matrix");
  if (m.isArray() && m.getArrayNItems() == 6) {
    double v[6];
    bool ok = true;
    for (int i = 0; i < 6 && ok; ++i) {
      auto x = as_number(m.getArrayItem(i));
      ok = x && std::isfinite(*x);
      if (ok) v[i] = *x;
    }
    if (ok) inner.ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.then(gs.ctm);
  }
  const std::string content = decode_contents(form);
  // Each drawing costs something, so an empty form drawn over and over is
  // bounded like any other content.
  if (!budget_.take(256)) throw LimitPassed{content_limit_text()};
  forms_.push_back(id);
  run(content, resources, inner, depth + 1);
  forms_.pop_back();
}

// Fonts are cached by object number, or by their unparsed text when written inline. The budget
// check runs on cache hits too, so a load that spent the shared budget stops extraction.
const PlainFont* Extraction::font(QPDFObjectHandle font_dict) {
  if (!font_dict.isDictionary()) return nullptr;
  std::unique_ptr<PlainFont>* slot;
  if (font_dict.isIndirect()) {
    slot = &fonts_[font_dict.getObjGen()];
  } else {
    // A font written into its resources has no number: known by its text.
    slot = &direct_fonts_[font_dict.unparse()];
  }
  if (!*slot) *slot = std::make_unique<PlainFont>(PlainFont::load(font_dict, font_context_));
  if (budget_.spent()) throw LimitPassed{content_limit_text()};
  return slot->get();
}

// Text shown before any usable Tf is dropped. The horizontal advance is (width × size + spacing) ×
// scale: a width of 0.5 at size 12 with no spacing and scale 1 moves 6 units. `size` passed to
// place is the device length of the glyph's y axis, so a size of 12 under a CTM scale of 2 gives
// 24.
void Extraction::show(const std::string& bytes, GraphicsState& gs, Matrix& tm) {
  if (!gs.font) return;
  gs.font->decode(bytes, glyphs_);
  const bool vertical = gs.font->vertical();
  const Matrix size{gs.font_size * gs.horizontal_scale, 0, 0, gs.font_size, 0, gs.rise};
  for (const ShownGlyph& g : glyphs_) {
    const Matrix start = size.then(tm).then(gs.ctm);
    const double spacing = gs.char_spacing + (g.word_space ? gs.word_spacing : 0);
    if (vertical) {
      tm = Matrix::translate(0, -gs.font_size + spacing).then(tm);
    } else {
      tm = Matrix::translate((g.width * gs.font_size + spacing) * gs.horizontal_scale, 0).then(tm);
    }
    const Matrix end = size.then(tm).then(gs.ctm);
    // The writing direction in device space: the glyph's x axis, or its
    // downward y axis for vertical fonts.
    const Point axis = vertical ? Point{-start.c, -start.d} : Point{start.a, start.b};
    place(g.text, {start.e, start.f}, {end.e, end.f}, axis, std::hypot(start.c, start.d));
  }
}

// TJ numbers are thousandths of the font size and are subtracted: −250 at size 10 moves the text
// 2.5 units forward. Anything below −200 also forces a space before the next glyph.
void Extraction::adjust(double amount, const GraphicsState& gs, Matrix& tm) {
  if (amount < -200) pending_space_ = true;
  const double shift = -amount / 1000 * gs.font_size;
  if (gs.font && gs.font->vertical()) {
    tm = Matrix::translate(0, shift).then(tm);
  } else {
    tm = Matrix::translate(shift * gs.horizontal_scale, 0).then(tm);
  }
}

// The gap from the last glyph's end is split along and across the writing direction. For example,
// at size 10 a last end of (100, 700) and a start of (104, 700) on axis (10, 0) give along = 4 >
// 2.5, so a space is added. A zero axis counts as the x direction, and a backward or overlapping
// gap adds nothing.
void Extraction::place(const std::u32string& text, Point start, Point end, Point axis,
                       double size) {
  if (has_last_) {
    const double len = std::hypot(axis.x, axis.y);
    const double ux = len > 0 ? axis.x / len : 1, uy = len > 0 ? axis.y / len : 0;
    const double dx = start.x - last_end_.x, dy = start.y - last_end_.y;
    const double along = dx * ux + dy * uy;
    const double across = std::abs(dx * uy - dy * ux);
    const double em = size > 0 ? size : last_size_;
    if (across > 0.5 * em) {
      append(U'\n');
    } else if (along > 0.25 * em || pending_space_) {
      append(U' ');
    }
  }
  pending_space_ = false;
  for (char32_t c : text) append(c);
  has_last_ = true;
  last_end_ = end;
  last_size_ = size;
}

// Tabs become spaces, other control characters are dropped, and the text limit is checked after
// each character.
void Extraction::append(char32_t c) {
  if (c == U'\t') c = U' ';
  if (c < 0x20 && c != U'\n') return;
  if (c == U'\n' || c == U' ') {
    // No break or space at the start of a line, and none twice.
    if (out_.empty() || out_.back() == '\n' || (c == U' ' && out_.back() == ' ')) return;
  }
  append_utf8(out_, c);
  if (out_.size() > limits_.text_bytes) throw LimitPassed{text_limit_text()};
}

// Resetting the layout state keeps the first glyph of a page from getting a separator measured
// against the last page. Resources are looked up with inheritance from the page tree. Every page
// ends with a line break, an empty one included.
void Extraction::page(QPDFPageObjectHelper page) {
  has_last_ = false;
  pending_space_ = false;
  QPDFObjectHandle resources = page.getAttribute("/Resources", false);
  const std::string content = decode_contents(page.getObjectHandle().getKey("/Contents"));
  GraphicsState gs;
  run(content, resources, gs, 0);
  if (out_.empty() || out_.back() != '\n') out_ += '\n';
}

}  // namespace

// Only LimitPassed is caught: partial text is then discarded, and other exceptions pass to the
// caller.
Result<std::string> pdf_plain_text(QPDF& pdf, const PlainTextLimits& limits) {
  Extraction ex(pdf, limits);
  try {
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) ex.page(page);
  } catch (const LimitPassed& limit) {
    return error_from_message(limit.what);
  }
  return ex.take();
}

}  // namespace ostrel

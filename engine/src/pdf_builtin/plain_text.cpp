#include "pdf_builtin/plain_text.h"

#include <cmath>
#include <map>
#include <memory>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <vector>

#include "core/job_control.h"
#include "pattern/layout_patterns.h"
#include "pdf_builtin/content_lexer.h"
#include "pdf_builtin/fallback_errors.h"
#include "pdf_builtin/plain_fonts.h"
#include "pdf_builtin/qpdf_input.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

constexpr int kMaxFormDepth = 32;
constexpr std::size_t kMaxSavedStates = 1024;
// Streams of one page's /Contents array.
constexpr int kMaxContentParts = 10000;
// A gap of this many ems or more between two runs of one line parts table
// cells rather than words.
constexpr double kColumnGap = 0.6;
// Font and form dictionaries looked at to tell whether a file has fonts
// whose code runs are wanted.
constexpr std::size_t kMaxFontLookups = 1 << 16;

constexpr bool is_han(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}

struct LimitPassed {
  std::string what;
};

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // this × m: first this, then m.
  Matrix then(const Matrix& m) const {
    return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
            c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
  }
  static Matrix translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
};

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
  Extraction(QPDF& pdf, const PlainTextLimits& limits)
      : pdf_(pdf), limits_(limits), budget_(limits.content_bytes), font_context_(budget_) {}

  void page(QPDFPageObjectHelper page);
  std::string take() { return std::move(out_); }

  // Code runs of the pages read from now on go to `runs`.
  void record_code_runs(std::vector<CodeRun>* runs) { runs_ = runs; }
  // Around each show operation.
  void begin_show() { run_open_ = false; }
  void saw_images() { facts_.images = true; }
  const PlainTextFacts& facts() const { return facts_; }

  // The content of a stream, or of an array of streams, decoded and counted.
  std::string decode_contents(QPDFObjectHandle contents);
  void run(const std::string& content, QPDFObjectHandle resources, GraphicsState& gs, int depth);
  void draw_form(QPDFObjectHandle form, QPDFObjectHandle parent_resources, GraphicsState& gs,
                 int depth);
  const PlainFont* font(QPDFObjectHandle font_dict);
  void show(std::string_view bytes, GraphicsState& gs, Matrix& tm);
  void adjust(double amount, const GraphicsState& gs, Matrix& tm);

 private:
  void place(const std::u32string& text, Point start, Point end, Point axis, double size);
  void record(const ShownGlyph& g, double x, double y, double size, bool vertical);
  // A gap under half an em between a Chinese character and a digit or Latin
  // letter: layout, not a space the writer typed ("京0105民初").
  bool narrow_seam(const std::u32string& text, double along, double em) const;
  // A letter followed by the first letter of a subscript or superscript
  // (m_Knuth): clearly smaller or larger, off the baseline. The page shows
  // two words there.
  bool other_script(const std::u32string& text, double across, double size) const;
  char32_t last_char() const;
  void append(char32_t c);
  // Joins the lines of the page that began at byte `page_begin` where a
  // Chinese word runs over the right edge of a paragraph's line.
  void join_wrapped_words(std::size_t page_begin);

  // A line of the current page as drawn: where its text begins in out_, its
  // left and right ends and baseline (upright text, device space), its
  // largest glyph size.
  struct DrawnLine {
    std::size_t begin = 0;
    double x0 = 0, x1 = 0, y = 0;
    double size = 0;
    bool upright = false;
  };

  QPDF& pdf_;
  PlainTextLimits limits_;
  DecodeBudget budget_;
  FontContext font_context_;
  std::string out_;
  std::map<QPDFObjGen, std::unique_ptr<PlainFont>> fonts_;
  std::map<std::string, std::unique_ptr<PlainFont>> direct_fonts_;
  std::vector<QPDFObjGen> forms_;  // forms being drawn
  std::vector<ShownGlyph> glyphs_;
  std::vector<CodeRun>* runs_ = nullptr;
  std::vector<DrawnLine> lines_;  // of the current page
  PlainTextFacts facts_;
  bool run_open_ = false;
  bool has_last_ = false;
  bool pending_space_ = false;
  Point last_end_;
  double last_size_ = 0;
};

// Runs the operators of one content stream.
class ContentRunner {
 public:
  ContentRunner(Extraction& ex, QPDFObjectHandle resources, GraphicsState& gs, int depth)
      : ex_(ex), resources_(resources), gs_(gs), depth_(depth) {}

  void run(ContentLexer& lex) {
    lex_ = &lex;
    while (lex.next()) op(lex.op());
  }

 private:
  using Kind = ContentOperand::Kind;

  std::size_t count() const { return lex_->operand_count(); }
  static std::optional<double> finite_number(const ContentOperand& o) {
    if (o.kind != Kind::Number || !std::isfinite(o.number)) return std::nullopt;
    return o.number;
  }
  std::optional<double> num(std::size_t i) {
    if (i >= count()) return std::nullopt;
    return finite_number(lex_->operand(i));
  }
  bool nums(std::size_t n, double* v) {
    if (count() < n) return false;
    const std::size_t base = count() - n;
    for (std::size_t i = 0; i < n; ++i) {
      auto x = num(base + i);
      if (!x) return false;
      v[i] = *x;
    }
    return true;
  }
  const ContentOperand* last() const {
    return count() == 0 ? nullptr : &lex_->operand(count() - 1);
  }
  QPDFObjectHandle resource(const char* category, const ContentOperand* name) {
    if (!name || name->kind != Kind::Name || !resources_.isDictionary()) {
      return QPDFObjectHandle::newNull();
    }
    QPDFObjectHandle group = resources_.getKey(category);
    return group.isDictionary() ? group.getKey(name->text) : QPDFObjectHandle::newNull();
  }

  void move_line(double tx, double ty) {
    tlm_ = Matrix::translate(tx, ty).then(tlm_);
    tm_ = tlm_;
  }
  void next_line() { move_line(0, -gs_.leading); }
  void show_string(const ContentOperand* s) {
    ex_.begin_show();
    if (s && s->kind == Kind::String) ex_.show(s->text, gs_, tm_);
  }

  void op(std::string_view name) {
    double v[6];
    if (name == "BT") {
      tm_ = tlm_ = Matrix{};
    } else if (name == "Tf") {
      const ContentOperand* font_name = count() >= 2 ? &lex_->operand(count() - 2) : nullptr;
      if (font_name && font_name->kind == Kind::Name && nums(1, v)) {
        auto [it, fresh] = font_by_name_.try_emplace(font_name->text, nullptr);
        if (fresh) it->second = ex_.font(resource("/Font", font_name));
        gs_.font = it->second;
        gs_.font_size = v[0];
      }
    } else if (name == "Tc") {
      if (nums(1, v)) gs_.char_spacing = v[0];
    } else if (name == "Tw") {
      if (nums(1, v)) gs_.word_spacing = v[0];
    } else if (name == "Tz") {
      if (nums(1, v)) gs_.horizontal_scale = v[0] / 100;
    } else if (name == "TL") {
      if (nums(1, v)) gs_.leading = v[0];
    } else if (name == "Ts") {
      if (nums(1, v)) gs_.rise = v[0];
    } else if (name == "Td") {
      if (nums(2, v)) move_line(v[0], v[1]);
    } else if (name == "TD") {
      if (nums(2, v)) {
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
      if (count() >= 3) {
        auto aw = num(count() - 3), ac = num(count() - 2);
        if (aw && ac) {
          gs_.word_spacing = *aw;
          gs_.char_spacing = *ac;
        }
      }
      next_line();
      show_string(last());
    } else if (name == "TJ") {
      const ContentOperand* parts = last();
      if (!parts || parts->kind != Kind::Array) return;
      ex_.begin_show();
      for (std::size_t i = 0; i < parts->count; ++i) {
        const ContentOperand& item = lex_->array_item(parts->first + i);
        if (item.kind == Kind::String) {
          ex_.show(item.text, gs_, tm_);
        } else if (auto amount = finite_number(item)) {
          ex_.adjust(*amount, gs_, tm_);
        }
      }
    } else if (name == "cm") {
      if (nums(6, v)) gs_.ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.then(gs_.ctm);
    } else if (name == "q") {
      if (saved_.size() < kMaxSavedStates) saved_.push_back(gs_);
    } else if (name == "Q") {
      if (!saved_.empty()) {
        gs_ = saved_.back();
        saved_.pop_back();
      }
    } else if (name == "Do") {
      QPDFObjectHandle xobject = resource("/XObject", last());
      if (!xobject.isStream()) return;
      const std::string subtype = name_or_empty(xobject.getDict().getKey("/Subtype"));
      if (subtype == "/Form") {
        ex_.draw_form(xobject, resources_, gs_, depth_);
      } else if (subtype == "/Image") {
        ex_.saw_images();
      }
    }
  }

  Extraction& ex_;
  QPDFObjectHandle resources_;
  GraphicsState& gs_;
  int depth_;
  ContentLexer* lex_ = nullptr;
  std::vector<GraphicsState> saved_;
  std::map<std::string, const PlainFont*, std::less<>> font_by_name_;
  Matrix tm_, tlm_;
};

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
  ContentLexer lex(content);
  ContentRunner runner(*this, resources, gs, depth);
  runner.run(lex);
  if (lex.inline_images() > 0) saw_images();
}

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

void Extraction::show(std::string_view bytes, GraphicsState& gs, Matrix& tm) {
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
    const double size = std::hypot(start.c, start.d);
    if (runs_ && gs.font->codes_over_map()) record(g, start.e, start.f, size, vertical);
    if (gs.font->unicode_codes()) {
      for (char32_t c : g.text) facts_.unicode_code_chars += is_cjk(c) || is_ascii_alnum(c);
    }
    place(g.text, {start.e, start.f}, {end.e, end.f}, axis, size);
  }
}

void Extraction::record(const ShownGlyph& g, double x, double y, double size, bool vertical) {
  if (!run_open_) {
    runs_->push_back(CodeRun{x, y, size, vertical, {}, {}});
    run_open_ = true;
  }
  CodeRun& run = runs_->back();
  // The code's own text is one character, or none for a lone surrogate.
  run.chars.push_back(g.text.size() == 1 ? g.text.front() : 0);
  run.mapped.push_back(g.mapped_chars);
}

void Extraction::adjust(double amount, const GraphicsState& gs, Matrix& tm) {
  if (amount < -200) pending_space_ = true;
  const double shift = -amount / 1000 * gs.font_size;
  if (gs.font && gs.font->vertical()) {
    tm = Matrix::translate(0, shift).then(tm);
  } else {
    tm = Matrix::translate(shift * gs.horizontal_scale, 0).then(tm);
  }
}

void Extraction::place(const std::u32string& text, Point start, Point end, Point axis,
                       double size) {
  const bool upright = axis.x > 0 && std::abs(axis.y) <= 0.01 * axis.x;
  bool new_line = !has_last_;
  if (has_last_) {
    const double len = std::hypot(axis.x, axis.y);
    const double ux = len > 0 ? axis.x / len : 1, uy = len > 0 ? axis.y / len : 0;
    const double dx = start.x - last_end_.x, dy = start.y - last_end_.y;
    const double along = dx * ux + dy * uy;
    const double across = std::abs(dx * uy - dy * ux);
    const double em = size > 0 ? size : last_size_;
    if (across > 0.5 * em) {
      append(U'\n');
      new_line = true;
    } else if (other_script(text, across, size)) {
      append(U' ');
    } else if ((along > 0.25 * em || pending_space_) && !narrow_seam(text, along, em)) {
      // A gap wide enough to part table cells is marked by two spaces,
      // which the reflow takes for a table row.
      const std::size_t before = out_.size();
      append(U' ');
      if (out_.size() > before && along >= kColumnGap * em) out_ += ' ';
    }
  }
  pending_space_ = false;
  if (new_line) {
    lines_.push_back({out_.size(), start.x, end.x, start.y, size, upright});
  } else if (!lines_.empty()) {
    DrawnLine& line = lines_.back();
    line.x1 = std::max(line.x1, end.x);
    line.size = std::max(line.size, size);
    line.upright = line.upright && upright;
  }
  for (char32_t c : text) append(c);
  has_last_ = true;
  last_end_ = end;
  last_size_ = size;
}

char32_t Extraction::last_char() const {
  if (out_.empty()) return 0;
  std::size_t at = out_.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(out_[at]) & 0xC0) == 0x80) --at;
  return decode_utf8(out_, at);
}

bool Extraction::narrow_seam(const std::u32string& text, double along, double em) const {
  if (text.empty() || out_.empty() || along >= 0.5 * em) return false;
  const char32_t before = last_char();
  const char32_t after = text.front();
  return (is_han(before) && is_ascii_alnum(after)) || (is_ascii_alnum(before) && is_han(after));
}

bool Extraction::other_script(const std::u32string& text, double across, double size) const {
  if (text.empty() || !is_ascii_alpha(text.front()) || !is_ascii_alpha(last_char())) return false;
  const double larger = std::max(size, last_size_);
  return larger > 0 && std::min(size, last_size_) < 0.85 * larger && across > 0.15 * larger;
}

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

void Extraction::page(QPDFPageObjectHelper page) {
  has_last_ = false;
  pending_space_ = false;
  lines_.clear();
  const std::size_t page_begin = out_.size();
  QPDFObjectHandle resources = page.getAttribute("/Resources", false);
  const std::string content = decode_contents(page.getObjectHandle().getKey("/Contents"));
  GraphicsState gs;
  run(content, resources, gs, 0);
  if (out_.empty() || out_.back() != '\n') out_ += '\n';
  join_wrapped_words(page_begin);
}

// As the reflow of text with boxes does: line k ends in a Han character and
// runs to the right edge of its column (the furthest right any line of the
// page that starts about where it starts reaches), and line k + 1 starts
// with a Han character on the next baseline down, in the same size, where
// line k starts (give or take an indent). Lines with a column gap (two
// spaces), and next lines that start a numbered item or a field label,
// keep their breaks.
void Extraction::join_wrapped_words(std::size_t page_begin) {
  const std::size_t n = lines_.size();
  if (n < 2) return;
  const auto text_of = [&](std::size_t k) {
    const std::size_t begin = lines_[k].begin;
    const std::size_t end = k + 1 < n ? lines_[k + 1].begin - 1 : out_.size() - 1;
    return end > begin ? std::string_view(out_).substr(begin, end - begin) : std::string_view();
  };
  std::vector<std::size_t> drop;  // bytes of line breaks to drop
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const DrawnLine& a = lines_[k];
    const DrawnLine& b = lines_[k + 1];
    // A line that drew nothing shares its beginning with the next.
    if (!a.upright || !b.upright || b.begin <= a.begin || out_[b.begin - 1] != '\n') continue;
    const double h = std::max(a.size, b.size);
    if (!(h > 0) || std::min(a.size, b.size) < 0.8 * h) continue;
    const double drop_y = a.y - b.y;
    if (drop_y < 0.5 * h || drop_y > 2.0 * h) continue;
    if (b.x0 < a.x0 - 3 * h || b.x0 > a.x0 + 3 * h) continue;
    double right = a.x1;
    for (const DrawnLine& g : lines_)
      if (g.upright && std::abs(g.x0 - a.x0) <= 3 * h) right = std::max(right, g.x1);
    if (a.x1 < right - h) continue;
    const std::string_view line = text_of(k);
    const std::string_view next = text_of(k + 1);
    if (line.empty() || next.empty() || line.find("  ") != std::string_view::npos ||
        next.find("  ") != std::string_view::npos)
      continue;
    std::size_t at = line.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) --at;
    const char32_t last = decode_utf8(line, at);
    at = 0;
    const char32_t first = decode_utf8(next, at);
    if (!is_cjk(last) || !is_cjk(first)) continue;
    if (list_item_start_regex().is_match(next) || field_label_regex().is_match(next)) continue;
    drop.push_back(b.begin - 1);
  }
  if (drop.empty()) return;
  std::string page(out_, page_begin);
  out_.resize(page_begin);
  std::size_t from = 0;
  for (std::size_t byte : drop) {
    out_.append(page, from, byte - page_begin - from);
    from = byte - page_begin + 1;
  }
  out_.append(page, from, std::string::npos);
}

// Whether the fonts of a resources dictionary, or of the forms it holds
// (each form looked at once), have code runs. `budget` bounds the
// dictionaries read over the whole file.
bool resources_have_code_run_fonts(QPDFObjectHandle resources, std::set<QPDFObjGen>& seen,
                                   std::size_t& budget) {
  std::vector<QPDFObjectHandle> todo{resources};
  while (!todo.empty()) {
    QPDFObjectHandle res = todo.back();
    todo.pop_back();
    // Pages mostly share their resources or font lists: each is read once.
    if (!res.isDictionary() || (res.isIndirect() && !seen.insert(res.getObjGen()).second)) {
      continue;
    }
    QPDFObjectHandle fonts = res.getKey("/Font");
    if (fonts.isDictionary() && (!fonts.isIndirect() || seen.insert(fonts.getObjGen()).second)) {
      for (const std::string& key : fonts.getKeys()) {
        if (budget == 0) return false;
        --budget;
        QPDFObjectHandle font = fonts.getKey(key);
        if (!font.isDictionary() || name_or_empty(font.getKey("/Subtype")) != "/Type0") continue;
        const std::string encoding = name_or_empty(font.getKey("/Encoding"));
        if (!encoding.empty() && is_unicode_cmap_name(encoding.substr(1)) &&
            font.getKey("/ToUnicode").isStream()) {
          return true;
        }
      }
    }
    QPDFObjectHandle xobjects = res.getKey("/XObject");
    if (!xobjects.isDictionary()) continue;
    for (const std::string& key : xobjects.getKeys()) {
      if (budget == 0) return false;
      --budget;
      QPDFObjectHandle x = xobjects.getKey(key);
      if (!x.isStream() || !seen.insert(x.getObjGen()).second) continue;
      if (name_or_empty(x.getDict().getKey("/Subtype")) == "/Form") {
        todo.push_back(x.getDict().getKey("/Resources"));
      }
    }
  }
  return false;
}

}  // namespace

bool pdf_has_code_run_fonts(QPDF& pdf) {
  try {
    std::set<QPDFObjGen> seen;
    std::size_t budget = kMaxFontLookups;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      if (resources_have_code_run_fonts(page.getAttribute("/Resources", false), seen, budget)) {
        return true;
      }
      if (budget == 0) return false;
    }
  } catch (const std::exception&) {
  }
  return false;
}

Result<std::vector<std::vector<CodeRun>>> pdf_code_runs(QPDF& pdf, const PlainTextLimits& limits) {
  Extraction ex(pdf, limits);
  std::vector<std::vector<CodeRun>> pages;
  try {
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      pages.emplace_back();
      ex.record_code_runs(&pages.back());
      ex.page(page);
      // Only the runs are wanted: the text need not grow across pages.
      ex.take();
    }
  } catch (const LimitPassed& limit) {
    return error_from_message(limit.what);
  }
  return pages;
}

Result<std::string> pdf_plain_text(QPDF& pdf, const PlainTextLimits& limits,
                                   PlainTextFacts* facts) {
  Extraction ex(pdf, limits);
  try {
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      if (auto stop = job_interrupted()) return std::move(*stop);
      ex.page(page);
    }
  } catch (const LimitPassed& limit) {
    return error_from_message(limit.what);
  }
  if (facts) *facts = ex.facts();
  return ex.take();
}

bool thin_text_is_whole(const PlainTextFacts& facts) {
  return !facts.images && facts.unicode_code_chars > 0;
}

}  // namespace ostrel

/*
 * Reads the text of a binary PowerPoint file, slide by slide. read_ppt opens the compound file,
 * refuses an encrypted one and hands the "PowerPoint Document" stream to walk_ppt_records. That
 * walk steps through records with 8-byte headers and descends into containers, carrying a PptMode
 * that sends each text atom to the current slide, to the notes or nowhere. A group whose shapes
 * line up as a grid is read as one table text. finish_ppt_slides then drops blank and repeated
 * texts and appends the notes as a last slide.
 */
#include "formats/ppt_reader.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "formats/compound_file.h"
#include "formats/little_endian.h"
#include "text/codecs.h"
#include "text/text_helpers.h"

namespace ostrel {

namespace {

// Nesting beyond this depth is not read, which bounds the recursion when containers nest without
// end.
constexpr int kMaxDepth = 64;
constexpr uint16_t kSlide = 1006;
constexpr uint16_t kNotes = 1008;
constexpr uint16_t kSlidePersistAtom = 1011;
constexpr uint16_t kMainMaster = 1016;
constexpr uint16_t kHandout = 4041;
constexpr uint16_t kGroupContainer = 0xF003;
constexpr uint16_t kShapeContainer = 0xF004;
constexpr uint16_t kChildAnchor = 0xF00F;
constexpr uint16_t kTextCharsAtom = 4000;
constexpr uint16_t kTextBytesAtom = 4008;
constexpr uint16_t kSlideListWithText = 4080;
// Bytes 12 to 15 of "Current User" in an encrypted presentation.
constexpr std::string_view kEncryptedToken = "\xDF\xC4\xD1\xF3";

// Line breaks stored as a vertical tab or a carriage return become "\n". Text met before any slide
// record opens a slide so that it is kept, and Ignore mode drops it.
void add_text(std::string text, PptMode mode, PptTexts& out) {
  for (char& c : text) {
    if (c == '\v' || c == '\r') c = '\n';
  }
  if (mode == PptMode::Notes) {
    out.notes.push_back(std::move(text));
  } else if (mode != PptMode::Ignore) {
    if (out.slides.empty()) out.slides.emplace_back();
    out.slides.back().push_back(std::move(text));
  }
}

bool blank_or_bullet(std::string_view text) {
  const std::string_view t = trim_whitespace(text);
  return t.empty() || t == "*";
}

// Keeps each text once per slide, compared by its exact untrimmed bytes, in the order it first
// appears; blank texts and a lone "*" are dropped.
std::vector<std::string> dedupe_slide_texts(std::vector<std::string> texts) {
  std::vector<std::string> kept;
  kept.reserve(texts.size());  // no reallocation: `seen` views the kept texts
  std::unordered_set<std::string_view> seen;
  for (std::string& t : texts) {
    if (blank_or_bullet(t) || seen.contains(t)) continue;
    kept.push_back(std::move(t));
    seen.insert(kept.back());
  }
  return kept;
}

std::vector<std::string> drop_blank_notes(std::vector<std::string> notes) {
  std::erase_if(notes, [](const std::string& n) { return blank_or_bullet(n); });
  return notes;
}

// One record's place in the stream.
struct Record {
  uint16_t ver_instance = 0;
  uint16_t type = 0;
  std::size_t body = 0;
  // The end of the body, cut to the enclosing range when the stored length runs past it.
  std::size_t end = 0;
};

// The records directly in [start, end), each cut to the range.
std::vector<Record> child_records(std::string_view stream, std::size_t start, std::size_t end) {
  std::vector<Record> out;
  std::size_t at = start;
  // Stops once fewer than a header's 8 bytes remain; a zero length still moves 8 bytes on, so the
  // loop always ends.
  while (end - at >= 8 && at < end) {
    const uint32_t length = u32_at(stream, at + 4);
    const std::size_t body = at + 8;
    const std::size_t body_end = length > end - body ? end : body + length;
    out.push_back({u16_at(stream, at), u16_at(stream, at + 2), body, body_end});
    at = body_end;
  }
  return out;
}

// A table cell: a shape of a group with its place in the group and its text.
struct Cell {
  int32_t left = 0;
  int32_t top = 0;
  std::string text;
};

int32_t i32_at(std::string_view b, std::size_t at) {
  return static_cast<int32_t>(u32_at(b, at));
}

// The shapes of a group as table cells, when every shape with text has a
// place in the group and the places make rows of two cells or more;
// otherwise nothing. PowerPoint 97-2003 keeps a table as such a group, one
// text box a cell.
std::optional<std::vector<Cell>> group_cells(std::string_view stream, std::size_t start,
                                             std::size_t end, PptMode mode, int depth) {
  std::vector<Cell> cells;
  for (const Record& shape : child_records(stream, start, end)) {
    if (shape.type != kShapeContainer) continue;
    PptTexts texts;
    // The shape's text is gathered apart from the caller's output, in the caller's mode; in Ignore
    // mode it stays empty and the shape is skipped.
    walk_ppt_records(stream, shape.body, shape.end, mode, texts, depth + 1);
    std::string text;
    for (const SlideTexts& slide : texts.slides) {
      for (const std::string& t : slide) text += (text.empty() ? "" : " ") + t;
    }
    for (const std::string& t : texts.notes) text += (text.empty() ? "" : " ") + t;
    if (text.empty()) continue;
    std::optional<Cell> cell;
    for (const Record& r : child_records(stream, shape.body, shape.end)) {
      // The anchor's first two 32-bit values are taken as left and top; with several anchors, the
      // last one wins.
      if (r.type == kChildAnchor && r.end - r.body >= 16) {
        cell = Cell{i32_at(stream, r.body), i32_at(stream, r.body + 4), {}};
      }
    }
    // One shape that has text but no place makes the whole group an ordinary group.
    if (!cell) return std::nullopt;
    // A cell's own line breaks would read as rows.
    for (char& c : text) {
      if (c == '\n') c = ' ';
    }
    cell->text = std::move(text);
    cells.push_back(std::move(*cell));
  }
  std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  std::size_t rows = 0;
  std::size_t widest = 0;
  // Rows are runs of equal top. Tops 0, 0, 50, 50 give 2 rows of 2, which is a table; tops 0, 50,
  // 100 give rows of 1 and no table, as does a group with no text.
  for (std::size_t i = 0; i < cells.size();) {
    std::size_t j = i;
    while (j < cells.size() && cells[j].top == cells[i].top) ++j;
    ++rows;
    widest = std::max(widest, j - i);
    i = j;
  }
  if (rows < 2 || widest < 2) return std::nullopt;
  return cells;
}

// A table's rows as the .pptx reader gives them: cells apart by TABs, one
// row a line.
std::string table_text(const std::vector<Cell>& cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Cells A and B at top 0 and C at top 50 give "A\tB\nC".
    if (i > 0) out += cells[i].top == cells[i - 1].top ? '\t' : '\n';
    out += cells[i].text;
  }
  return out;
}

}  // namespace

void walk_ppt_records(std::string_view stream, std::size_t start, std::size_t end, PptMode mode,
                      PptTexts& out, int depth) {
  if (depth > kMaxDepth) return;
  std::size_t at = start;
  while (end - at >= 8 && at < end) {
    const uint16_t ver_instance = u16_at(stream, at);
    const uint16_t type = u16_at(stream, at + 2);
    const uint32_t length = u32_at(stream, at + 4);
    const std::size_t body = at + 8;
    const std::size_t body_end = length > end - body ? end : body + length;
    // A version nibble of 0xF marks a container; the upper twelve bits are the instance.
    const bool container = (ver_instance & 0xF) == 0xF;
    const uint16_t instance = ver_instance >> 4;
    const std::string_view bytes = stream.substr(body, body_end - body);
    switch (type) {
      case kSlide:
        // Each slide record opens a new slide, and its contents are read in Slide mode whatever
        // the outer mode is.
        out.slides.emplace_back();
        walk_ppt_records(stream, body, body_end, PptMode::Slide, out, depth + 1);
        break;
      case kNotes:
        walk_ppt_records(stream, body, body_end, PptMode::Notes, out, depth + 1);
        break;
      // Master and handout records are skipped whole, so their text is never read.
      case kMainMaster:
      case kHandout:
        break;
      case kGroupContainer:
        // A group read as a table adds one text in the outer mode; otherwise its shapes are walked
        // one by one.
        if (auto cells = group_cells(stream, body, body_end, mode, depth)) {
          add_text(table_text(*cells), mode, out);
        } else {
          walk_ppt_records(stream, body, body_end, mode, out, depth + 1);
        }
        break;
      case kTextCharsAtom:
        add_text(decode_utf16_lossy(collect_u16_units_le(bytes)), mode, out);
        break;
      case kTextBytesAtom:
        add_text(decode_windows_1252(bytes), mode, out);
        break;
      case kSlideListWithText: {
        // Under instance 0 each slide persist atom opens a slide; instance 2 is read as notes, and
        // any other instance is ignored.
        const PptMode inner = instance == 0   ? PptMode::SlideList
                              : instance == 2 ? PptMode::Notes
                                              : PptMode::Ignore;
        walk_ppt_records(stream, body, body_end, inner, out, depth + 1);
        break;
      }
      default:
        if (type == kSlidePersistAtom && mode == PptMode::SlideList) {
          out.slides.emplace_back();
        } else if (container) {
          walk_ppt_records(stream, body, body_end, mode, out, depth + 1);
        }
    }
    at = body_end;
  }
}

std::vector<SlideTexts> finish_ppt_slides(PptTexts texts) {
  std::vector<SlideTexts> slides;
  // Slides left with no text are dropped, so the slides after them move up in the list.
  for (SlideTexts& s : texts.slides) {
    SlideTexts kept = dedupe_slide_texts(std::move(s));
    if (!kept.empty()) slides.push_back(std::move(kept));
  }
  std::vector<std::string> notes = drop_blank_notes(std::move(texts.notes));
  if (!notes.empty()) {
    // All the notes go into one final entry after this heading line, not beside their slides.
    SlideTexts last{"【演讲者备注】"};
    for (std::string& n : notes) last.push_back(std::move(n));
    slides.push_back(std::move(last));
  }
  return slides;
}

Result<std::vector<SlideTexts>> read_ppt(std::string_view bytes) {
  auto file = open_compound_file(bytes);
  if (!file) return std::move(file).error();
  // Without this check the record walk would read ciphertext and give an
  // empty or garbled copy.
  if (has_stream(*file, "Current User")) {
    auto user = read_stream(*file, "Current User");
    // A Current User stream that fails to read or is shorter than 16 bytes does not refuse the
    // file.
    if (user && user->size() >= 16 && std::string_view(*user).substr(12, 4) == kEncryptedToken) {
      return error_from_message("文件设置了打开密码，请先在 PowerPoint 里取消密码");
    }
  }
  auto stream = read_stream(*file, "PowerPoint Document");
  if (!stream) return std::move(stream).error();
  PptTexts texts;
  // Walked in Document mode, so text outside any slide record still lands in a slide.
  walk_ppt_records(*stream, 0, stream->size(), PptMode::Document, texts, 0);
  return finish_ppt_slides(std::move(texts));
}

}  // namespace ostrel

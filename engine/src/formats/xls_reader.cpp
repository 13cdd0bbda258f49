/*
 * Reads the cell values of an Excel 97-2003 workbook from the Workbook stream of a compound file.
 * read_xls first walks the globals substream (sheet list, shared strings, XF formats, custom
 * formats, 1904 mode) with a RecordCursor, gathering records split by CONTINUE into Segments. It
 * then reads each worksheet substream at its BOUNDSHEET offset through SheetCells, which turns
 * records into text, numbers, booleans, errors or dates. Claims holds the byte spans already read
 * so no two substreams share bytes, and one text budget limits shared-string copies across all
 * sheets. The cells are finally laid out as rows per sheet, bounded by the workbook's cell limit.
 */
#include "formats/xls_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "formats/compound_file.h"
#include "formats/little_endian.h"
#include "text/codecs.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// Record type numbers the reader recognises; any record type not handled below is passed over.
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kMulBlank = 0x00BE;
constexpr uint16_t kRString = 0x00D6;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kBof = 0x0809;
// Days from 1 January 1904 back to the 1900 system's day 0.
constexpr double k1904Offset = 1462;

// One record as read by RecordCursor: body is a view into the stream, so the stream must outlive
// it.
struct Record {
  uint16_t type = 0;
  std::string_view body;
  std::size_t offset = 0;  // of the header
  std::size_t end = 0;     // past the body
};

// Records from `at` up to `end`; a body cut by the end is kept short.
class RecordCursor {
 public:
  RecordCursor(std::string_view stream, std::size_t at, std::size_t end)
      : s_(stream), at_(at), end_(std::min(end, stream.size())) {}
  // Reads the 4-byte header (type, then length) and advances past the body; false when fewer than
  // 4 bytes remain before end. A length past end is cut: with 10 bytes left and a declared length
  // of 20, the body is 6 bytes and the cursor then stops at end.
  bool next(Record& r) {
    if (at_ >= end_ || end_ - at_ < 4) return false;
    r.offset = at_;
    r.type = u16_at(s_, at_);
    const std::size_t len = std::min<std::size_t>(u16_at(s_, at_ + 2), end_ - at_ - 4);
    r.body = s_.substr(at_ + 4, len);
    r.end = at_ + 4 + len;
    at_ = r.end;
    return true;
  }
  // Reads the next record from a copy, leaving this cursor where it is; with_continues uses it to
  // look ahead for CONTINUE.
  bool peek(Record& r) const {
    RecordCursor copy = *this;
    return copy.next(r);
  }
  std::size_t at() const { return at_; }

 private:
  std::string_view s_;
  std::size_t at_;
  std::size_t end_;
};

// A record body with its CONTINUE records: strings run across them, and
// characters carry on after a fresh flag byte at each continuation.
class Segments {
 public:
  // Views are kept, not bytes: the record bodies must stay alive while reading.
  void add(std::string_view body) { segs_.push_back(body); }
  // Multi-byte values are built byte by byte through u8, so a count may straddle a CONTINUE
  // boundary with no flag byte in between, unlike characters.
  bool u8(uint8_t& v) {
    if (!settle()) return false;
    v = static_cast<uint8_t>(segs_[seg_][pos_++]);
    return true;
  }
  bool u16(uint16_t& v) {
    uint8_t a, b;
    if (!u8(a) || !u8(b)) return false;
    v = static_cast<uint16_t>(a | (b << 8));
    return true;
  }
  bool u32(uint32_t& v) {
    uint16_t a, b;
    if (!u16(a) || !u16(b)) return false;
    v = a | (static_cast<uint32_t>(b) << 16);
    return true;
  }
  // Skips n bytes across segments; false if the segments end first. Used for rich-run and phonetic
  // data whose sizes come from the file.
  bool skip(uint64_t n) {
    while (n > 0) {
      if (!settle()) return false;
      const std::size_t take =
          static_cast<std::size_t>(std::min<uint64_t>(n, segs_[seg_].size() - pos_));
      pos_ += take;
      n -= take;
    }
    return true;
  }
  // `count` characters, one or two bytes each by the flag's bit 0.
  bool chars(std::size_t count, bool wide, std::string& out) {
    // When the current segment is used up, the next begins with a fresh flag byte whose bit 0 sets
    // the width from then on, so a string may switch between one-byte and two-byte characters
    // midway. One-byte characters are code points 0 to 255 written as UTF-8; two-byte ones are
    // UTF-16LE.
    while (count > 0) {
      if (pos_ >= segs_[seg_].size()) {
        if (seg_ + 1 >= segs_.size()) return false;
        ++seg_;
        pos_ = 0;
        uint8_t flags;
        if (!u8(flags)) return false;
        wide = flags & 1;
      }
      const std::string_view s = segs_[seg_];
      const std::size_t width = wide ? 2 : 1;
      // Only whole characters in this segment: 5 bytes left of wide text give 2 characters,
      // leaving one byte.
      const std::size_t fit = std::min(count, (s.size() - pos_) / width);
      if (fit == 0) return false;  // half a character before the boundary
      const std::string_view bytes = s.substr(pos_, fit * width);
      if (wide) {
        append_utf16_lossy(out, collect_u16_units_le(bytes));
      } else {
        for (char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
      }
      pos_ += fit * width;
      count -= fit;
    }
    return true;
  }
  bool empty() const { return segs_.empty(); }

 private:
  // Moves past used-up segments; false when no bytes remain in any segment, which ends every read.
  bool settle() {
    while (seg_ < segs_.size() && pos_ >= segs_[seg_].size()) {
      if (seg_ + 1 >= segs_.size()) return false;
      ++seg_;
      pos_ = 0;
    }
    return seg_ < segs_.size();
  }
  std::vector<std::string_view> segs_;
  std::size_t seg_ = 0;
  std::size_t pos_ = 0;
};

// Gathers the CONTINUE records right after `first` into one Segments, advancing the cursor past
// them so the caller's loop does not see them again.
Segments with_continues(const Record& first, RecordCursor& cursor) {
  Segments s;
  s.add(first.body);
  Record r;
  while (cursor.peek(r) && r.type == kContinue) {
    cursor.next(r);
    s.add(r.body);
  }
  return s;
}

// XLUnicodeRichExtendedString (SST items): rich runs and phonetic data are
// skipped.
bool read_rich_string(Segments& in, std::string& out) {
  // Layout: count, flags, a run count if bit 3 is set, an extension size if bit 2 is set, the
  // characters, then 4 bytes per run and the extension bytes, both skipped. Any short read fails
  // the item.
  uint16_t cch;
  uint8_t flags;
  if (!in.u16(cch) || !in.u8(flags)) return false;
  uint16_t runs = 0;
  uint32_t ext = 0;
  if ((flags & 0x08) && !in.u16(runs)) return false;
  if ((flags & 0x04) && !in.u32(ext)) return false;
  if (!in.chars(cch, flags & 1, out)) return false;
  return in.skip(4ull * runs) && in.skip(ext);
}

// XLUnicodeString: 16-bit count, flags, characters.
std::string plain_string(std::string_view body) {
  // One segment only: characters cut off by the body end are dropped and what was read is
  // returned; a body too short for the header gives an empty string.
  Segments s;
  s.add(body);
  std::string out;
  uint16_t cch;
  uint8_t flags;
  if (s.u16(cch) && s.u8(flags)) s.chars(cch, flags & 1, out);
  return out;
}

// A sheet entry of the globals: offset is the stream position of its BOF; type 0 is a worksheet,
// and read_xls skips every other type.
struct BoundSheet {
  uint32_t offset = 0;
  uint8_t type = 0;  // 0 worksheet
  std::string name;
};

// What read_globals collects: sst by index for LABELSST, xf_formats mapping an XF index to its
// format index, custom_date marking FORMAT indices whose code is a date, and end, the stream
// position after the globals.
struct Globals {
  std::vector<BoundSheet> sheets;
  std::vector<std::string> sst;
  std::vector<uint16_t> xf_formats;
  std::unordered_map<uint16_t, bool> custom_date;
  bool date1904 = false;
  std::size_t end = 0;
};

// Layout: 4-byte offset, a byte at 4 not read here, type at 5, then an 8-bit character count and
// flags. A body under 8 bytes gives the default entry.
BoundSheet read_bound_sheet(std::string_view body) {
  BoundSheet b;
  if (body.size() < 8) return b;
  b.offset = u32_at(body, 0);
  b.type = static_cast<uint8_t>(body[5]);
  Segments s;
  s.add(body.substr(6));
  uint8_t cch, flags;
  if (s.u8(cch) && s.u8(flags)) s.chars(cch, flags & 1, b.name);
  return b;
}

// The stream must open with BOF. Records are read until the globals' EOF; a FILEPASS record stops
// with an error, as does a BOUNDSHEET beyond max_sheets. Without EOF, end is wherever the cursor
// stopped.
Result<Globals> read_globals(std::string_view stream, const XlsLimits& limits) {
  RecordCursor cursor(stream, 0, stream.size());
  Record r;
  if (!cursor.next(r) || r.type != kBof) return xls_open_error("不是有效的 Excel 97-2003 工作簿");
  Globals g;
  while (cursor.next(r)) {
    switch (r.type) {
      case kEof:
        g.end = r.end;
        return g;
      case kFilePass:
        return xls_open_error("文件设置了打开密码，请先在 Excel 里取消密码");
      case kBoundSheet:
        if (g.sheets.size() >= limits.max_sheets) {
          return xls_open_error("工作表超过 " + std::to_string(limits.max_sheets) + " 个");
        }
        g.sheets.push_back(read_bound_sheet(r.body));
        break;
      case kDateMode:
        // Only a value of 1 selects the 1904 system; a later DATEMODE record replaces an earlier
        // one.
        g.date1904 = r.body.size() >= 2 && u16_at(r.body, 0) == 1;
        break;
      case kXf:
        // XF records are numbered by their order, so one is pushed even for a short body to keep
        // later indices right.
        g.xf_formats.push_back(r.body.size() >= 4 ? u16_at(r.body, 2) : 0);
        break;
      case kFormat:
        if (r.body.size() >= 2) {
          // A later FORMAT with the same index replaces the earlier entry.
          g.custom_date[u16_at(r.body, 0)] = format_has_date_codes(plain_string(r.body.substr(2)));
        }
        break;
      case kSst: {
        Segments s = with_continues(r, cursor);
        uint32_t total, unique;
        // An SST too short for its two counts leaves the table empty; LABELSST cells then find no
        // string and add nothing.
        if (!s.u32(total) || !s.u32(unique)) break;
        // The count comes from the file: nothing is reserved from it, and
        // the items end with the bytes.
        for (uint32_t i = 0; i < unique; ++i) {
          std::string item;
          if (!read_rich_string(s, item)) break;
          g.sst.push_back(std::move(item));
        }
        break;
      }
      default:
        break;
    }
  }
  g.end = cursor.at();
  return g;
}

struct RawCell {
  uint32_t row = 0;
  uint32_t col = 0;
  SheetCell value;
};

// Turns the cell records of one sheet into values. The text budget is a reference to the
// workbook-wide counter, so shared strings copied in one sheet reduce what later sheets may copy.
class SheetCells {
 public:
  // `text_budget`: what shared strings may still be copied into cells.
  SheetCells(const Globals& g, uint64_t& text_budget) : g_(g), text_budget_(text_budget) {}

  // A shared string is stored once but may be named by every cell: the
  // copies are counted against the workbook's budget.
  void shared(uint32_t row, uint32_t col, uint32_t index) {
    // An index past the table adds no cell. Example: a budget of 10 and a 4-byte string leave 6; a
    // later 7-byte string sets over_budget and adds nothing.
    if (index >= g_.sst.size()) return;
    const std::string& text = g_.sst[index];
    if (text.size() > text_budget_) {
      over_budget_ = true;
      return;
    }
    text_budget_ -= text.size();
    add(row, col, SheetText{text});
  }
  bool over_budget() const { return over_budget_; }

  void number(uint32_t row, uint32_t col, uint16_t xf, double v) {
    // Numbers whose XF format is a date become date text; in 1904 mode a value of 0 becomes serial
    // 1462, written 1904-01-01. A serial that serial_date_text refuses stays a number.
    if (is_date_xf(xf)) {
      const double serial = g_.date1904 ? v + k1904Offset : v;
      if (auto text = serial_date_text(serial)) {
        add(row, col, SheetText{std::move(*text)});
        return;
      }
    }
    add(row, col, SheetNumber{v});
  }
  void add(uint32_t row, uint32_t col, SheetCell value) {
    cells_.push_back(RawCell{row, col, std::move(value)});
  }
  std::vector<RawCell>& cells() { return cells_; }

 private:
  // An XF index past the table is not a date. A FORMAT record's verdict takes precedence over the
  // built-in list for the same format index.
  bool is_date_xf(uint16_t xf) const {
    if (xf >= g_.xf_formats.size()) return false;
    const uint16_t format = g_.xf_formats[xf];
    if (auto it = g_.custom_date.find(format); it != g_.custom_date.end()) return it->second;
    return is_date_format(format);
  }
  const Globals& g_;
  uint64_t& text_budget_;
  bool over_budget_ = false;
  std::vector<RawCell> cells_;
};

// Bit 1 set: the upper 30 bits are a signed integer. Otherwise they are the high 30 bits of a
// double whose low 32 bits are zero. Bit 0 divides by 100: rk 403 has both bits set, gives integer
// 100, then 1.0.
double rk_value(uint32_t rk) {
  double v;
  if (rk & 2) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 1) ? v / 100 : v;
}

// Names for the error bytes of BOOLERR and formula results; any code not listed comes out as
// Value.
std::string error_name(uint8_t code) {
  switch (code) {
    case 0x00:
      return "Null";
    case 0x07:
      return "Div0";
    case 0x17:
      return "Ref";
    case 0x1D:
      return "Name";
    case 0x24:
      return "Num";
    case 0x2A:
      return "NA";
    case 0x2B:
      return "GettingData";
    default:
      return "Value";
  }
}

// One record of a worksheet substream; a formula whose cached value is a
// string leaves its position for the STRING record that follows.
void read_cell_record(const Record& r, RecordCursor& cursor, SheetCells& cells,
                      std::optional<std::pair<uint32_t, uint32_t>>& pending_string) {
  // STRING carries the cached text of the formula just before it; one with no formula waiting is
  // ignored. Its text may run on into CONTINUE records.
  const std::string_view b = r.body;
  if (r.type == kString) {
    if (pending_string) {
      Segments s = with_continues(r, cursor);
      std::string text;
      uint16_t cch;
      uint8_t flags;
      if (s.u16(cch) && s.u8(flags)) s.chars(cch, flags & 1, text);
      cells.add(pending_string->first, pending_string->second, SheetText{std::move(text)});
      pending_string.reset();
    }
    return;
  }
  // Every other cell record starts with row, column and XF index; shorter bodies are ignored, and
  // each case below checks its own size so a short body adds no cell.
  if (b.size() < 6) return;
  const uint32_t row = u16_at(b, 0), col = u16_at(b, 2);
  const uint16_t xf = u16_at(b, 4);
  switch (r.type) {
    case kLabelSst:
      if (b.size() >= 10) cells.shared(row, col, u32_at(b, 6));
      break;
    case kLabel:
    case kRString:
      // LABEL and RSTRING hold an XLUnicodeString at offset 6; RSTRING's formatting runs after it
      // are not read.
      cells.add(row, col, SheetText{plain_string(b.substr(6))});
      break;
    case kNumber:
      if (b.size() >= 14) cells.number(row, col, xf, f64_at(b, 6));
      break;
    case kRk:
      if (b.size() >= 10) cells.number(row, col, xf, rk_value(u32_at(b, 6)));
      break;
    case kMulRk:
      // Pairs of (XF, RK) from the first column; the last column closes it.
      for (std::size_t at = 4, c = col; at + 6 + 2 <= b.size(); at += 6, ++c) {
        cells.number(row, static_cast<uint32_t>(c), u16_at(b, at), rk_value(u32_at(b, at + 2)));
      }
      break;
    case kBoolErr:
      if (b.size() >= 8) {
        const uint8_t value = static_cast<uint8_t>(b[6]);
        // Byte 7 tells an error (non-zero) from a boolean; byte 6 is the value.
        if (b[7]) {
          cells.add(row, col, SheetText{error_name(value)});
        } else {
          cells.add(row, col, SheetText{value ? "TRUE" : "FALSE"});
        }
      }
      break;
    case kFormula:
      if (b.size() >= 14) {
        // The 8-byte cached result at offset 6 is a double unless its last two bytes are 0xFFFF;
        // then byte 6 gives the kind and byte 8 the boolean or error value. A string result waits
        // for the STRING record; an unknown kind gives an empty cell.
        if (u16_at(b, 12) != 0xFFFF) {
          cells.number(row, col, xf, f64_at(b, 6));
          break;
        }
        switch (static_cast<uint8_t>(b[6])) {
          case 0:
            pending_string = std::pair(row, col);
            break;
          case 1:
            cells.add(row, col, SheetText{b[8] ? "TRUE" : "FALSE"});
            break;
          case 2:
            cells.add(row, col, SheetText{error_name(static_cast<uint8_t>(b[8]))});
            break;
          default:
            cells.add(row, col, SheetEmpty{});
        }
      }
      break;
    default:
      // BLANK and MULBLANK carry no value and do not widen the range.
      break;
  }
}

// Byte spans of the stream already read, keyed by start; read_xls claims the globals first, and
// each sheet adds its own span after it is read.
struct Claims {
  std::map<std::size_t, std::size_t> spans;  // start → end of what was read
  // Whether `at` lies in a span already read; else the start of the next
  // one (or `limit`).
  bool taken(std::size_t at, std::size_t& next, std::size_t limit) const {
    // Example with spans 0→100 and 500→700: at 200 is free and next is 500; at 550 is taken.
    auto it = spans.upper_bound(at);
    next = it == spans.end() ? limit : it->first;
    if (it == spans.begin()) return false;
    --it;
    return at < it->second;
  }
};

// The cells of the worksheet whose BOF is at `sheet.offset`. Embedded charts
// nest their own BOF and EOF. Each byte of the stream is read for one
// substream at most.
Result<std::vector<RawCell>> read_sheet_cells(std::string_view stream, const Globals& g,
                                              const BoundSheet& sheet, Claims& claims,
                                              uint64_t& text_budget) {
  // A sheet may read only up to the start of the next claimed span, so its cursor cannot run into
  // records another substream already used.
  std::size_t limit = 0;
  if (sheet.offset >= stream.size() || claims.taken(sheet.offset, limit, stream.size())) {
    return xls_sheet_error(sheet.name, sheet.offset >= stream.size()
                                           ? "找不到工作表的数据"
                                           : "工作表的数据和别的工作表重叠");
  }
  RecordCursor cursor(stream, sheet.offset, limit);
  Record r;
  if (!cursor.next(r) || r.type != kBof) return xls_sheet_error(sheet.name, "找不到工作表的数据");
  SheetCells cells(g, text_budget);
  std::optional<std::pair<uint32_t, uint32_t>> pending_string;
  // BOF/EOF depth: records above depth 1 belong to embedded substreams and are skipped; the EOF
  // that brings depth to 0 ends the sheet.
  int depth = 1;
  bool closed = false;
  while (cursor.next(r)) {
    if (r.type == kBof) {
      ++depth;
    } else if (r.type == kEof) {
      if (--depth == 0) {
        closed = true;
        break;
      }
    } else if (depth == 1) {
      read_cell_record(r, cursor, cells, pending_string);
      // Checked after each record, so the first shared string past the budget fails the whole
      // workbook.
      if (cells.over_budget()) return xls_sheet_error(sheet.name, "单元格里的文字太多");
    }
  }
  // Running out of stream without EOF is accepted; stopping short of the stream end means the next
  // claimed span was reached without EOF, and the sheet is refused.
  if (!closed && limit < stream.size()) {
    return xls_sheet_error(sheet.name, "工作表的数据和别的工作表重叠");
  }
  // The claim covers BOF through the closing EOF, or up to where reading stopped.
  claims.spans[sheet.offset] = cursor.at();
  return std::move(cells.cells());
}

}  // namespace

Error xls_open_error(std::string_view description) {
  return error_from_message("Excel 97-2003 文件读取失败：" + std::string(description));
}

Error xls_sheet_error(std::string_view sheet, std::string_view description) {
  return error_from_message("工作表 " + std::string(sheet) + " 读取失败：" +
                            std::string(description));
}

// Built-in format indices read as dates; a FORMAT record with the same index overrides this
// through custom_date.
bool is_date_format(uint16_t i) {
  return (i >= 14 && i <= 22) || (i >= 27 && i <= 36) || (i >= 45 && i <= 47) ||
         (i >= 50 && i <= 58);
}

bool format_has_date_codes(std::string_view format) {
  // Quoted text and bracketed sections are passed over, and escape, padding and fill characters
  // hide the character after them; any d, m, y, h or s left is a date code. "General" and
  // "[Red]0.00" give false, "yyyy-mm-dd" and "[h]:mm" true. An unclosed quote or bracket ends with
  // false.
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '"') {
      const std::size_t close = format.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '[') {
      const std::size_t close = format.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown or measured, not a code
    } else {
      switch (c) {
        case 'd':
        case 'D':
        case 'm':
        case 'M':
        case 'y':
        case 'Y':
        case 'h':
        case 'H':
        case 's':
        case 'S':
          return true;
        default:
          break;
      }
    }
  }
  return false;
}

std::optional<std::string> serial_date_text(double serial) {
  // Non-finite or out-of-range serials give nullopt, and the caller keeps the number. The fraction
  // of the day is rounded to whole seconds and shown only when not zero: a fraction of 0.5 adds
  // 12:00:00 after the date.
  if (!std::isfinite(serial)) return std::nullopt;
  const double day = std::floor(serial);
  // Far outside years 1 to 9999 whatever the calendar says.
  if (day < -700'000 || day > 3'000'000) return std::nullopt;
  const int64_t seconds = std::llround((serial - day) * 86400);
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  int64_t z = static_cast<int64_t>(day) - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  if (y < 1 || y > 9999) return std::nullopt;
  char buffer[40];
  int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                        static_cast<long long>(m), static_cast<long long>(d));
  if (seconds != 0) {
    std::snprintf(buffer + n, sizeof buffer - n, " %02lld:%02lld:%02lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
  }
  return std::string(buffer);
}

// The workbook must be a compound file with a Workbook stream; a Book stream alone gets its own
// refusal for an older format.
Result<std::vector<Sheet>> read_xls(std::string_view bytes, const XlsLimits& limits) {
  auto file = open_compound_file(bytes);
  if (!file) return xls_open_error(file.error().plain());
  if (!has_stream(*file, "Workbook")) {
    if (has_stream(*file, "Book")) {
      return xls_open_error("文件版本太旧（Excel 95 或更早），请先另存为 Excel 97-2003 格式");
    }
    return xls_open_error(missing_stream_error("Workbook").plain());
  }
  auto stream = read_stream(*file, "Workbook");
  if (!stream) return xls_open_error(stream.error().plain());
  auto globals = read_globals(*stream, limits);
  if (!globals) return std::move(globals).error();

  Claims claims;
  // Claiming the globals first keeps any sheet offset inside them from being read as a sheet.
  claims.spans[0] = globals->end;
  // The budget grows with the stream: with text_per_stream_byte 4, a 1 MiB stream allows 4 MiB
  // plus 16 MiB, capped by max_text_bytes.
  uint64_t text_budget = std::min<uint64_t>(
      limits.max_text_bytes, limits.text_per_stream_byte * stream->size() + (16 << 20));
  std::vector<Sheet> sheets;
  uint64_t area = 0;
  for (const BoundSheet& bound : globals->sheets) {
    if (bound.type != 0) continue;  // chart, macro and module sheets
    auto cells = read_sheet_cells(*stream, *globals, bound, claims, text_budget);
    if (!cells) return std::move(cells).error();
    Sheet sheet;
    sheet.name = bound.name;
    std::vector<RawCell>& raw = *cells;
    if (!raw.empty()) {
      uint32_t top = UINT32_MAX, left = UINT32_MAX, bottom = 0, right = 0;
      for (const RawCell& c : raw) {
        top = std::min(top, c.row);
        left = std::min(left, c.col);
        bottom = std::max(bottom, c.row);
        right = std::max(right, c.col);
      }
      // Example: cells at (5,2) and (9,7) give height 5 and width 8, so 40 cells count toward
      // max_cells, which is summed over all sheets.
      const uint64_t height = bottom - top + 1;
      // The limit counts the sheet as laid out, leading empty columns
      // included.
      const uint64_t width = right + 1;
      area += height * width;
      if (area > limits.max_cells) {
        return xls_sheet_error(
            bound.name, "单元格太多（整个文件最多 " + std::to_string(limits.max_cells) + " 个）");
      }
      // Each row is only as long as its last cell: a few cells far apart
      // would otherwise fill memory with a grid of empty cells the file
      // never wrote.
      sheet.rows.resize(bottom + 1);
      for (RawCell& c : raw) {
        std::vector<SheetCell>& row = sheet.rows[c.row];
        // Gaps before a cell are filled with SheetEmpty; when two records name the same position,
        // the later one replaces the earlier.
        if (row.size() <= c.col) row.resize(std::size_t{c.col} + 1, SheetEmpty{});
        row[c.col] = std::move(c.value);
      }
    }
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

}  // namespace ostrel

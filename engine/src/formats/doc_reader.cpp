#include "formats/doc_reader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "formats/compound_file.h"
#include "formats/little_endian.h"
#include "text/codecs.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

constexpr uint32_t kPlainPieceFlag = 0x40000000;

// The file information block at the start of the WordDocument stream: a
// fixed base, then three arrays, each after its own count (16-bit words,
// 32-bit words, then offset and length pairs, where the piece table's lies).
constexpr uint16_t kWordIdent = 0xA5EC;
constexpr std::size_t kFlagsAt = 10;
constexpr uint16_t kEncryptedFlag = 0x0100;
constexpr uint16_t kTableStream1Flag = 0x0200;  // the tables are in "1Table", else "0Table"
constexpr std::size_t kFibBaseSize = 32;
// From the count of the offset and length pairs: those of the piece table.
constexpr std::size_t kClxOffsetAt = 2 + 0x108;
constexpr std::size_t kClxLengthAt = kClxOffsetAt + 4;

Error incomplete() {
  return error_from_message("文件结构不完整");
}
Error unknown_piece_table() {
  return error_from_message("Word 文件的片段表无法识别");
}

// The PlcPcd inside the CLX: Prc entries are skipped up to the Pcdt.
Result<std::string_view> find_plc_pcd(std::string_view clx) {
  if (clx.empty()) return unknown_piece_table();
  std::size_t at = 0;
  for (;;) {
    if (at >= clx.size()) return unknown_piece_table();
    const auto type = static_cast<unsigned char>(clx[at]);
    if (type == 1) {
      if (clx.size() - at < 3) return incomplete();
      at += 3 + u16_at(clx, at + 1);
      if (at >= clx.size()) return unknown_piece_table();
    } else if (type == 2) {
      if (clx.size() - at < 5) return incomplete();
      const uint32_t lcb = u32_at(clx, at + 1);
      return clx.substr(at + 5, lcb);
    } else {
      return unknown_piece_table();
    }
  }
}

// An 8-bit piece: windows-1252, or the encoding its byte-order mark names.
template <typename Put>
void for_each_plain_char(std::string_view bytes, std::string& scratch, Put& put) {
  if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
      bytes.starts_with("\xFE\xFF")) {
    scratch.clear();
    append_windows_1252(scratch, bytes);
    for (std::size_t i = 0; i < scratch.size();) put(decode_utf8(scratch, i));
    return;
  }
  for (char c : bytes) put(windows_1252_char(static_cast<unsigned char>(c)));
}

bool is_high_surrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// A 16-bit piece: pairs joined, every unpaired surrogate U+FFFD.
template <typename Put>
void for_each_wide_char(std::string_view bytes, Put& put) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t count = bytes.size() / 2;
  const auto unit = [p](std::size_t i) -> char32_t { return p[2 * i] | (p[2 * i + 1] << 8); };
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t u = unit(i);
    if (is_high_surrogate(u) && i + 1 < count && is_low_surrogate(unit(i + 1))) {
      put(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      put(kReplacementChar);
    } else {
      put(u);
    }
  }
}

// Hands the joined characters of the pieces to `put`. Overlapping pieces
// could grow the text quadratically, so together they may cover at most
// twice the stream. The pieces are all checked before the first character
// goes out.
template <typename Put>
Result<void> for_each_piece_char(std::string_view doc, std::string_view plc, Put&& put) {
  const std::size_t s = plc.size();
  if (s >= 4 && s < 16) return {};
  if (s < 4) return incomplete();
  const std::size_t n = (s - 4) / 12;
  struct Piece {
    std::string_view bytes;
    bool plain;
  };
  const auto piece_at = [&](std::size_t k) -> std::optional<Piece> {
    const std::size_t cp_at = 4 * k, pcd_fc_at = 4 * (n + 1) + 8 * k + 2;
    if (cp_at + 8 > s || pcd_fc_at + 4 > s) return std::nullopt;
    const uint32_t cp0 = u32_at(plc, cp_at), cp1 = u32_at(plc, cp_at + 4);
    const uint64_t count = cp1 > cp0 ? cp1 - cp0 : 0;
    const uint32_t fc = u32_at(plc, pcd_fc_at);
    const bool plain = fc & kPlainPieceFlag;
    const uint64_t start = plain ? (fc >> 1) & 0x1FFFFFFF : fc;
    const uint64_t length = plain ? count : 2 * count;
    if (start + length > doc.size()) return std::nullopt;
    return Piece{doc.substr(start, length), plain};
  };
  const uint64_t budget = 2 * static_cast<uint64_t>(doc.size());
  uint64_t covered = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto piece = piece_at(k);
    if (!piece) return incomplete();
    covered += piece->bytes.size();
    if (covered > budget) return incomplete();
  }
  std::string scratch;
  for (std::size_t k = 0; k < n; ++k) {
    const Piece piece = *piece_at(k);
    if (piece.plain) {
      for_each_plain_char(piece.bytes, scratch, put);
    } else {
      for_each_wide_char(piece.bytes, put);
    }
  }
  return {};
}

// Field codes and special characters dropped or replaced, one character at
// a time.
class DocCleaner {
 public:
  template <typename Keep>
  void put(char32_t c, Keep&& keep) {
    if (c == 0x13) {
      in_code_.push_back(true);
      return;
    }
    if (c == 0x14) {
      if (!in_code_.empty()) in_code_.back() = false;
      return;
    }
    if (c == 0x15) {
      if (!in_code_.empty()) in_code_.pop_back();
      return;
    }
    if (!in_code_.empty() && in_code_.back()) return;
    switch (c) {
      case 0x01:
      case 0x02:
      case 0x03:
      case 0x04:
      case 0x05:
      case 0x08:
      case 0x1F:
        break;
      case 0x0B:
      case 0x0C:
      case 0x0E:
        keep(U'\r');
        break;
      case 0x1E:
        keep(U'-');
        break;
      case 0xA0:
        keep(U' ');
        break;
      default:
        keep(c);
    }
  }

 private:
  std::vector<bool> in_code_;  // one per open field: true in its code part
};

// Cleaned characters cut into paragraphs and tables as they come.
class DocBlockCutter {
 public:
  void put(char32_t c) {
    ++chars_;
    if (c == 0x07) {
      if (after_cell_mark_ && current_.empty()) {
        table_.rows.push_back(std::move(cells_));
        cells_.clear();
        // A row end is no cell mark: an empty first cell of the next row
        // must not end that row at once.
        after_cell_mark_ = false;
      } else {
        cells_.emplace_back(trim_end_whitespace(utf8_from_chars(current_)));
        current_.clear();
        after_cell_mark_ = true;
      }
      return;
    }
    after_cell_mark_ = false;
    if (c == U'\r') {
      if (!cells_.empty()) {
        current_.push_back(U'\n');
      } else {
        flush_table();
        blocks_.emplace_back(Paragraph{utf8_from_chars(current_)});
        current_.clear();
      }
      return;
    }
    current_.push_back(c);
  }

  Result<std::vector<Block>> finish() {
    if (!cells_.empty()) table_.rows.push_back(std::move(cells_));
    flush_table();
    // The writer pads every row to the table's widest: one row of many
    // cells over many rows of one would grow the package quadratically.
    // Real tables are near rectangles, far below this.
    const uint64_t padded_limit = 4 * chars_ + 1'000'000;
    if (padded_ > padded_limit) return incomplete();
    const std::string last = utf8_from_chars(current_);
    if (!trim_whitespace(last).empty()) blocks_.emplace_back(Paragraph{last});
    return std::move(blocks_);
  }

 private:
  void flush_table() {
    if (table_.rows.empty()) return;
    std::size_t width = 1;
    for (const auto& row : table_.rows) width = std::max(width, row.size());
    padded_ += static_cast<uint64_t>(width) * table_.rows.size();
    blocks_.emplace_back(std::move(table_));
    table_ = Table{};
  }

  std::vector<Block> blocks_;
  std::u32string current_;
  std::vector<std::string> cells_;
  Table table_;
  bool after_cell_mark_ = false;
  uint64_t chars_ = 0;
  uint64_t padded_ = 0;
};

}  // namespace

std::u32string clean_doc_text(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  DocCleaner cleaner;
  for (char32_t c : text) cleaner.put(c, [&](char32_t kept) { out.push_back(kept); });
  return out;
}

Result<std::vector<Block>> doc_blocks(std::u32string_view cleaned) {
  DocBlockCutter cutter;
  for (char32_t c : cleaned) cutter.put(c);
  return cutter.finish();
}

Result<std::vector<Block>> read_doc(std::string_view bytes) {
  auto file = open_compound_file(bytes);
  if (!file) return std::move(file).error();
  auto doc = read_stream(*file, "WordDocument");
  if (!doc) return std::move(doc).error();
  const std::string_view d = *doc;
  if (d.size() < 2) return incomplete();
  if (u16_at(d, 0) != kWordIdent) return error_from_message("不是有效的 Word 97-2003 文件");
  if (d.size() < kFlagsAt + 2) return incomplete();
  const uint16_t flags = u16_at(d, kFlagsAt);
  if (flags & kEncryptedFlag)
    return error_from_message("文件设置了打开密码，请先在 Word 里取消密码");
  auto table = read_stream(*file, (flags & kTableStream1Flag) ? "1Table" : "0Table");
  if (!table) return std::move(table).error();

  if (d.size() < kFibBaseSize + 2) return incomplete();
  const uint64_t csw = u16_at(d, kFibBaseSize);
  const uint64_t cslw_at = kFibBaseSize + 2 + 2 * csw;
  if (d.size() < cslw_at + 2) return incomplete();
  const uint64_t cslw = u16_at(d, cslw_at);
  const uint64_t pairs_at = cslw_at + 2 + 4 * cslw;
  if (d.size() < pairs_at + kClxLengthAt + 4) return incomplete();
  const uint64_t fc_clx = u32_at(d, pairs_at + kClxOffsetAt);
  const uint64_t lcb_clx = u32_at(d, pairs_at + kClxLengthAt);
  if (fc_clx + lcb_clx > table->size()) return incomplete();
  auto plc = find_plc_pcd(std::string_view(*table).substr(fc_clx, lcb_clx));
  if (!plc) return std::move(plc).error();
  // Straight from the pieces to the blocks: the whole text in UTF-32, four
  // bytes a character, would be the largest list of the conversion.
  DocCleaner cleaner;
  DocBlockCutter cutter;
  const auto keep = [&](char32_t c) { cutter.put(c); };
  auto joined = for_each_piece_char(d, *plc, [&](char32_t c) { cleaner.put(c, keep); });
  if (!joined) return std::move(joined).error();
  return cutter.finish();
}

}  // namespace ostrel

#include "web/word_preview.h"

#include <algorithm>
#include <array>
#include <compare>
#include <mutex>
#include <optional>
#include <string_view>

#include "files/output_files.h"
#include "formats/find.h"
#include "formats/masking.h"
#include "formats/ooxml_reader.h"
#include "formats/part_names.h"
#include "mask/mapping.h"
#include "pattern/multi_matcher.h"
#include "records/reader_text_zh.h"
#include "text/text_view.h"
#include "text/unicode.h"
#include "web/command_args.h"

namespace ostrel {

namespace {

using json = nlohmann::json;

struct PartKind {
  std::string_view prefix;  // of the entry name, before its number
  std::string_view label;
};

// Reading order of a printed page: what stands above the body, the body,
// what stands below it, then the margin's comments.
constexpr std::array<PartKind, 6> kPartKinds = {{
    {"word/header", "页眉"},
    {"word/document", "正文"},
    {"word/footnotes", "脚注"},
    {"word/endnotes", "尾注"},
    {"word/footer", "页脚"},
    {"word/comments", "批注"},
}};

struct PartRank {
  std::size_t kind = kPartKinds.size();
  uint32_t number = 0;
  auto operator<=>(const PartRank&) const = default;
};

PartRank part_rank(std::string_view name) {
  for (std::size_t k = 0; k < kPartKinds.size(); ++k) {
    const std::string_view prefix = kPartKinds[k].prefix;
    if (!name.starts_with(prefix) || !name.ends_with(".xml")) continue;
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - std::string_view(".xml").size());
    return {k, part_number(digits)};
  }
  return {};
}

std::string_view part_label(const PartRank& rank) {
  return rank.kind < kPartKinds.size() ? kPartKinds[rank.kind].label : std::string_view("其他");
}

// Cuts `text` into plain stretches and occurrences of the marks, longest
// mark first where several start at one place: found by the scanner that
// restoring finds the user's replacements with.
class Marker {
 public:
  explicit Marker(const std::vector<std::string>& marks) : matcher_(marks) {}

  json segments(std::string_view text) const {
    json out = json::array();
    std::size_t plain = 0;
    auto push = [&out](bool mark, std::string_view piece) {
      if (piece.empty()) return;
      json seg = json::object();
      seg["mark"] = mark;
      seg["text"] = std::string(piece);
      out.push_back(std::move(seg));
    };
    matcher_.for_each(text, [&](const LiteralMatch& m) {
      push(false, text.substr(plain, m.start - plain));
      push(true, text.substr(m.start, m.end - m.start));
      plain = m.end;
    });
    push(false, text.substr(plain));
    return out;
  }

 private:
  MultiMatcher matcher_;
};

}  // namespace

json word_preview_sections(const Document& doc, const std::vector<std::string>& marks,
                           std::size_t max_chars, bool& truncated) {
  truncated = false;
  // Each part's text is one stretch of the document's text (the reader
  // appends part after part): from its first run to the end of its last.
  struct Stretch {
    PartRank rank;
    std::size_t part = 0;
    std::size_t start = 0;
    std::size_t end = 0;
  };
  std::vector<Stretch> stretches;
  for (const TextAnchor& a : doc.package().anchors) {
    if (a.char_len == 0) continue;
    if (stretches.empty() || stretches.back().part != a.part) {
      const std::string_view name = a.part < doc.package().entry_names.size()
                                        ? std::string_view(doc.package().entry_names[a.part])
                                        : "";
      stretches.push_back({part_rank(name), a.part, a.char_start, a.char_end()});
    } else {
      stretches.back().end = std::max(stretches.back().end, a.char_end());
    }
  }
  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const Stretch& x, const Stretch& y) { return x.rank < y.rank; });
  const TextView view = build_text_view(doc.text);
  const Marker marker(marks);
  std::size_t left = max_chars;
  json out = json::array();
  for (const Stretch& s : stretches) {
    if (left == 0) {
      truncated = true;
      break;
    }
    const std::size_t end = std::min({s.end, view.size(), s.start + left});
    if (s.start >= end) continue;
    if (end < s.end) truncated = true;
    left -= end - s.start;
    json section = json::object();
    section["label"] = std::string(part_label(s.rank));
    section["part"] = s.part < doc.package().entry_names.size() ? doc.package().entry_names[s.part]
                                                                : std::string();
    section["segments"] = marker.segments(view.slice(s.start, end));
    out.push_back(std::move(section));
  }
  return out;
}

CommandResult cmd_preview_file(Session& session, const json& args) {
  auto spans = read_spans_arg(args);
  if (!spans) return std::move(spans).error();
  std::vector<std::string> marks;
  MaskDraft draft;
  std::string name;
  {
    std::lock_guard lock(session.mutex);
    if (!session.state.open_file) return command_error(no_open_file_text(session.state));
    const OpenFile& open = *session.state.open_file;
    if (open.document.kind != FileKind::Word) {
      return command_error("只有 Word 文件可以预览脱敏后的文档");
    }
    const TextView view = build_text_view(open.document.text);
    if (auto inside = check_spans_within(*spans, view.size()); !inside) {
      return std::move(inside).error();
    }
    drop_number_tail_spans(open.document, *spans);
    // Copies: the preview gives the placeholders the download will have,
    // and adds nothing to the table.
    Mapping for_marks = session.state.mapping;
    for (const Replacement& r : mask_replacements(view, *spans, for_marks)) {
      marks.push_back(r.text);
    }
    Mapping for_copy = session.state.mapping;
    draft = draft_masking(open.document, *spans, open.link_spans, for_copy);
    name = output_file_name(open.name, kTagMasked, output_extension(open.name, open.document));
  }
  auto masked = finish_masking(std::move(draft));
  if (!masked) return command_error(readable_text(masked.error()));
  // Read back as any Word file is read: nothing of the package but its text
  // reaches the page.
  auto read = read_ooxml(FileKind::Word, std::move(masked->bytes));
  if (!read) return command_error(readable_text(read.error()));
  std::sort(marks.begin(), marks.end());
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  bool truncated = false;
  json out = json::object();
  out["name"] = name;
  out["sections"] = word_preview_sections(*read, marks, kWordPreviewMaxChars, truncated);
  out["truncated"] = truncated;
  return out;
}

}  // namespace ostrel

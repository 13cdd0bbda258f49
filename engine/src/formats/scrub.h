// Cleaning what a package says besides its visible text: authors, editors,
// document properties and dates are emptied or fixed, and every external
// link target, field code and tooltip passes through a LinkRewriter, which
// masks in the same way as the body (or restores). All of it works on the
// raw XML text of one entry.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detect/link_spans.h"
#include "mask/mapping.h"
#include "pattern/multi_matcher.h"

namespace ostrel {

// A replaced text and the placeholder that took its place in the body.
struct LinkPair {
  std::string original;
  std::string placeholder;
  friend bool operator==(const LinkPair&, const LinkPair&) = default;
};

class LinkRewriter {
 public:
  // Puts the body's placeholders into links (pairs longest original first),
  // then masks the spans detection found in each link text as read (a span
  // that an original of a pair touches gives way to the pair); new
  // placeholders go into `mapping`.
  static LinkRewriter masking(const std::vector<LinkPair>& pairs, const LinkSpans& link_spans,
                              Mapping& mapping);
  // Puts the replaced texts back, overrides included.
  static LinkRewriter restoring(const Mapping& mapping);
  // Changes nothing and keeps every text it is given: the link texts of a
  // package, as the masking form will meet them.
  static LinkRewriter collecting(std::vector<std::string>& texts);

  std::string rewrite(std::string_view text);
  // When masking with placeholders: one placeholder of `kind` for the whole
  // of `text`, for a place too small for the text masked piece by piece.
  std::optional<std::string> whole_placeholder(std::string_view text, Kind kind);
  // Whether this is the restore form: the writer then turns cells that
  // masking took out of a number back into numbers.
  bool restores() const { return restore_mapping_ != nullptr; }
  // How many texts the restore form has changed: placeholders given back
  // outside the body (links, properties, titles).
  std::size_t restored_texts() const { return restored_texts_; }

 private:
  LinkRewriter() = default;
  std::string mask_link_text(std::string_view text);
  bool holds_an_original(std::string_view text);
  std::string with_pairs(std::string_view text);
  bool touches_an_original(std::string_view text, std::size_t from, std::size_t to) const;

  const std::vector<LinkPair>* pairs_ = nullptr;
  const LinkSpans* link_spans_ = nullptr;
  std::vector<std::string>* collected_ = nullptr;
  Mapping* mask_mapping_ = nullptr;
  const Mapping* restore_mapping_ = nullptr;
  std::size_t restored_texts_ = 0;
  // Over the originals, built on first use: most values hold none of them,
  // and one look tells so.
  std::unique_ptr<MultiMatcher> originals_;
};

std::string scrub_metadata(std::string_view entry_name, std::string_view xml);
std::string scrub_links(std::string_view entry_name, std::string_view xml, LinkRewriter& rewriter);
// Both in turn, as scrub_links(name, scrub_metadata(name, xml)); an entry
// that neither changes comes back as it went in, without a copy.
std::string scrub_entry(std::string_view entry_name, std::string xml, LinkRewriter& rewriter);
// An entry of a package embedded in the one being written (a chart's
// workbook): scrub_entry, and every run and cell string through the
// rewriter too, since no reader takes any of them.
std::string scrub_embedded_entry(std::string_view entry_name, std::string xml,
                                 LinkRewriter& rewriter);

// One still-escaped value: `attribute` for attribute values (the double
// quote is escaped too), false for element content. An unchanged value
// comes back byte for byte.
std::string rewrite_attribute_value(LinkRewriter& rewriter, std::string_view raw, bool attribute);

// "%XX" decoded; nothing when there is no "%" or the bytes are not UTF-8.
std::optional<std::string> percent_decode_utf8(std::string_view text);

}  // namespace ostrel

#include "rules/rule_pass.h"

#include <algorithm>
#include <memory>

#include "rules/addresses.h"
#include "rules/blocks.h"
#include "rules/brands_domains.h"
#include "rules/contacts.h"
#include "rules/digit_runs.h"
#include "rules/english_text.h"
#include "rules/identifiers_labelled.h"
#include "rules/later_blocks.h"
#include "rules/part_blocks.h"
#include "rules/person_names.h"
#include "rules/places.h"
#include "rules/quantities_text.h"
#include "rules/reference_numbers.h"
#include "rules/special_names.h"
#include "rules/start_index.h"
#include "rules/start_set_table.h"
#include "rules/table_columns.h"
#include "rules/table_rosters.h"

namespace ostrel {

namespace {

// A block, and its part-wise form where it has one.
struct PassBlock {
  RuleBlock* whole;
  std::unique_ptr<PartBlock> (*parts)();
};

// The order is part of the behaviour: resolution sorts stably, so among
// candidates of equal priority and length the earlier block wins.
constexpr PassBlock kBlocks[] = {
    {detect_digit_runs, digit_run_part_block},
    {detect_bracketed_landlines, bracketed_landline_part_block},
    {detect_emails, email_part_block},
    {detect_credit_codes, credit_code_part_block},
    {detect_passports, passport_part_block},
    {detect_plates, plate_part_block},
    {detect_association_plates, association_plate_part_block},
    {detect_ipv4, ipv4_part_block},
    {detect_wechat_ids, wechat_id_part_block},
    {detect_qq_numbers, qq_number_part_block},
    {detect_addresses, nullptr},
    {detect_labelled_names, labelled_name_part_block},
    {detect_role_names, role_name_part_block},
    {detect_possessive_names, possessive_name_part_block},
    {detect_courtesy_names, courtesy_name_part_block},
    {detect_titled_names, titled_name_part_block},
    {detect_reference_numbers, reference_number_part_block},
    {detect_masked_values, masked_value_part_block},
    {detect_table_columns, table_column_part_block},
    {detect_rosters, roster_part_block},
    {detect_number_lists, number_list_part_block},
    {detect_estates, estate_part_block},
    {detect_masked_names, nullptr},
    {detect_dotted_names, nullptr},
    {detect_bank_branches, bank_branch_part_block},
    {detect_tribunals, tribunal_part_block},
    {detect_village_groups, village_group_part_block},
    {detect_labelled_addresses, labelled_address_part_block},
    {detect_street_communities, street_community_part_block},
    {detect_attendance_names, nullptr},
    {detect_identifiers, identifier_part_block},
    {detect_brands_and_domains, nullptr},
    {detect_english, nullptr},
    {detect_quantities, quantity_part_block},
    {extend_landlines, nullptr},
};
constexpr std::size_t kBlockCount = std::size(kBlocks);

// A part of about 64K characters: its characters, bytes and start lists
// (some 1.5 MB) stay in a core's share of the last-level cache while every
// part-wise block runs over it.
constexpr std::size_t kPartSize = std::size_t{1} << 16;
constexpr std::size_t kPartsAbove = std::size_t{1} << 20;

// How far past a part the index is listed before the part's blocks run:
// a block reads a list as far past its part as a match may begin before
// the listed character (31 characters for the document numbers), and the
// runs of digits and capitals that begin a few characters past it.
constexpr std::size_t kListedAhead = 256;

// Every block but the last, extend_landlines, which is applied to each
// block's candidates as they come. The part-wise blocks go first, part by
// part, each part just after the index has listed it, each block into its
// own list. Then, block after block, a part-wise block's list and what its
// finish gives, or a whole-text block's candidates, go to the end of `out`,
// in the blocks' order.
void run_in_parts(const TextView& view, StartIndex& index, std::size_t part_size,
                  PassCompanion* beside, Candidates& out) {
  constexpr std::size_t kFinders = kBlockCount - 1;
  auto extend_from = [&](Candidates& list, std::size_t first) {
    extend_landlines(view, list, first);
  };
  std::vector<Candidates> found(kFinders);
  std::unique_ptr<PartBlock> part_blocks[kFinders];
  for (std::size_t b = 0; b < kFinders; ++b)
    if (kBlocks[b].parts) part_blocks[b] = kBlocks[b].parts();
  // The first block's list is `out` itself, with the room reserved for all.
  found[0] = std::move(out);
  const std::size_t n = view.size();
  const std::size_t part_count = (n + part_size - 1) / part_size;
  for (std::size_t from = 0, done = 0; from < n; from += part_size) {
    const TextPart part{from, std::min(n, from + part_size)};
    index.extend_to(part.to + kListedAhead);
    for (std::size_t b = 0; b < kFinders; ++b) {
      if (!part_blocks[b]) continue;
      const std::size_t before = found[b].size();
      part_blocks[b]->run(view, index, part, found[b]);
      extend_from(found[b], before);
    }
    if (beside) beside->run_to(part.to);
    ++done;
    // A list left to grow by doubling writes its candidates some twice over
    // into memory no cache holds; sized from the parts so far, it writes
    // them about once. Sizing only reserves: a guess too high costs address
    // space, not cache; a guess beyond a candidate per four characters for
    // all lists (dense first parts) is not taken, and the lists double.
    if (done == 1 || done == 4) {
      std::size_t projected[kFinders] = {};
      std::size_t total = 0;
      for (std::size_t b = 0; b < kFinders; ++b) {
        if (!part_blocks[b]) continue;
        const std::size_t size = found[b].size();
        projected[b] = size + size / done * (part_count - done) * 5 / 4 + 64;
        total += projected[b];
      }
      if (total <= n / 4 + 64 * kFinders) {
        for (std::size_t b = 0; b < kFinders; ++b)
          if (part_blocks[b]) found[b].reserve(projected[b]);
      }
    }
  }
  index.extend_to(n);
  out = std::move(found[0]);
  // The output is sized once for the part-wise lists (and some more for
  // the whole-text blocks), so that joining copies each list just once.
  std::size_t joined = out.size();
  for (std::size_t b = 1; b < kFinders; ++b) joined += found[b].size();
  out.reserve(joined + joined / 8);
  for (std::size_t b = 0; b < kFinders; ++b) {
    if (b > 0) {
      out.insert(out.end(), found[b].begin(), found[b].end());
      Candidates().swap(found[b]);
    }
    const std::size_t before = out.size();
    if (part_blocks[b])
      part_blocks[b]->finish(view, index, out);
    else
      kBlocks[b].whole(view, index, out);
    extend_from(out, before);
  }
}

std::vector<Span> run_pass(const TextView& view, std::size_t expected, std::size_t part_size,
                           bool list_dense, PassCompanion* beside) {
  Candidates out;
  if (view.size() == 0) {
    if (beside) beside->run_to(0);
    return out;
  }
  out.reserve(expected);
  // One walk lists where the blocks' label, anchor and province sets stand.
  if (view.size() <= part_size) {
    const StartIndex starts(view, start_set_table(), list_dense);
    for (const PassBlock& block : kBlocks) block.whole(view, starts, out);
    if (beside) beside->run_to(view.size());
    return out;
  }
  StartIndex starts(view, start_set_table(), list_dense, StartIndex::Walk::InStretches);
  run_in_parts(view, starts, part_size, beside, out);
  return out;
}

}  // namespace

std::vector<Span> detect_by_rules(const TextView& view, std::size_t expected,
                                  PassCompanion* beside) {
  // Up to about a million characters a text's characters, bytes and lists
  // stay in the last-level cache from block to block: parts would only add
  // their own work.
  const std::size_t part_size = view.size() > kPartsAbove ? kPartSize : view.size();
  return run_pass(view, expected, part_size, view.size() <= kDenseListLimit, beside);
}

std::vector<Span> detect_by_rules_in_parts(const TextView& view, std::size_t part_size,
                                           bool list_dense, PassCompanion* beside) {
  return run_pass(view, 0, std::max<std::size_t>(part_size, 1), list_dense, beside);
}

}  // namespace ostrel

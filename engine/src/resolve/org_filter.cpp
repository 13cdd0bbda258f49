/*
 * Decides which organisation spans survive filtering. Spans of other kinds and spans outside the
 * text are kept. A known platform name is kept when the words around it show someone working
 * there. Otherwise state body names, college names built wholly from discipline words, provincial
 * government bodies and platform names without that context are dropped. Platform names are
 * matched with ASCII capitals folded to lower case.
 */
#include "resolve/org_filter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "pattern/regex.h"
#include "resolve/word_match.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

constexpr auto kJoinVerbsBefore =
    std::to_array<std::string_view>({"跳槽到", "跳槽去", "入职", "就职于", "就职", "供职于",
                                     "加入了", "加入", "任职于", "调到", "去了"});
constexpr auto kWorkWordsAfter =
    std::to_array<std::string_view>({"工作", "上班", "任职", "实习", "离职", "的同事", "的员工",
                                     "的工程师", "的产品经理", "的总监", "的经理", "的HR"});
constexpr auto kWorkAtWords = std::to_array<std::string_view>({"工作", "上班", "实习"});
constexpr auto kDoWords = std::to_array<std::string_view>({"当", "做", "干"});
constexpr auto kServiceRolesAfter = std::to_array<std::string_view>(
    {"的配送员", "的快递员", "的快递小哥", "的骑手", "的司机", "的客服", "的销售", "的业务员"});

const Regex& provincial_body_regex() {
  static RegexCell cell;
  return cell.get(
      "^(?:北京|天津|上海|重庆|河北|山西|辽宁|吉林|黑龙江|江苏|浙江|安徽|福建|江西|山东|河南|湖北|"
      "湖南|广东|海南|四川|贵州|云南|陕西|甘肃|青海|台湾|内蒙古|广西|西藏|宁夏|新疆)"
      "(?:省|市|自治区|壮族自治区|回族自治区|维吾尔自治区)?"
      "(?:人民政府|人大常委会|政府|[\\p{Han}]{1,10}厅|省委[\\p{Han}]{0,4}部)$");
}

// Every name the provincial pattern takes ends in 府, 会, 厅 or 部 (or a
// final newline, which its $ lets through): others skip the pattern.
bool may_be_provincial_body(std::string_view text) {
  return text.ends_with("府") || text.ends_with("会") || text.ends_with("厅") ||
         text.ends_with("部") || text.ends_with('\n');
}

bool has_ascii_upper(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string ascii_folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The platform names folded to lower case, for one hash lookup per span.
const WordSet& folded_platform_names() {
  // The folded strings live as long as the set, so the views the WordSet holds stay valid; they
  // are built in the order folded, views, set.
  static const std::vector<std::string> folded = [] {
    std::vector<std::string> out;
    for (std::string_view name : KNOWN_PLATFORM_NAMES) out.push_back(ascii_folded(name));
    return out;
  }();
  static const std::vector<std::string_view> views(folded.begin(), folded.end());
  static const WordSet set(views);
  return set;
}

bool starts_with_work_word(std::string_view after) {
  if (starts_with_listed(after, kWorkWordsAfter)) return true;
  constexpr std::string_view kAs = "当";
  // Lets a single 当 stand between the name and the work word.
  return after.starts_with(kAs) && starts_with_listed(after.substr(kAs.size()), kWorkWordsAfter);
}

}  // namespace

bool is_state_body_name(std::string_view text) {
  static const WordSet names(STATE_BODY_NAMES);
  return names.contains(text);
}

bool is_known_platform_name(std::string_view text) {
  const WordSet& names = folded_platform_names();
  // A text longer than every name cannot match, so it is never folded.
  if (text.size() > names.longest()) return false;
  // Folding copies the text, so it happens only when a capital letter is present.
  return has_ascii_upper(text) ? names.contains(ascii_folded(text)) : names.contains(text);
}

bool is_college_name(std::string_view text) {
  constexpr std::string_view kCollege = "学院";
  if (!text.ends_with(kCollege)) return false;
  std::string_view rest = text.substr(0, text.size() - kCollege.size());
  while (!rest.empty()) {
    std::size_t longest = 0;
    for (std::string_view word : DISCIPLINE_WORDS) {
      // Takes the longest discipline word starting the rest.
      if (word.size() > longest && rest.starts_with(word)) longest = word.size();
    }
    // No backtracking to a shorter word: the greedy cut decides.
    if (longest == 0) return false;
    rest.remove_prefix(longest);
  }
  return true;
}

bool is_college_name_loose(std::string_view text) {
  if (is_college_name(text)) return true;
  std::size_t first = 0;
  // A second try drops the first character, so one character in front of a college name still
  // counts.
  if (text.empty()) return false;
  decode_utf8(text, first);
  return first < text.size() && is_college_name(text.substr(first));
}

bool has_workplace_context(const Span& span, const TextView& view,
                           std::span<const std::size_t> person_starts) {
  const std::size_t s = span.start;
  const std::size_t e = span.end;
  // Five characters before and eight after, clipped at both ends of the text so the start never
  // underflows.
  std::string_view before = view.slice(s - std::min<std::size_t>(s, 5), s);
  std::string_view after = view.slice(e, std::min(view.size(), e + 8));
  // The name, then 的, then a person span starting right after it; person_starts must be sorted for
  // the binary search.
  if (view.at(e) == U'的' &&
      std::binary_search(person_starts.begin(), person_starts.end(), e + 1)) {
    return true;
  }
  if (ends_with_listed(before, kJoinVerbsBefore)) return true;
  if (starts_with_work_word(after)) return true;
  // Unlike the tests before it, 在 lets the work word fall anywhere in the window after the name,
  // not just at its start.
  if (before.ends_with("在") && contains_listed(after, kWorkAtWords)) return true;
  // 去 or 到 before the name with 当, 做 or 干 right after it.
  if ((before.ends_with("去") || before.ends_with("到")) && starts_with_listed(after, kDoWords)) {
    return true;
  }
  return starts_with_listed(after, kServiceRolesAfter);
}

bool keep_org_span(const Span& span, const TextView& view,
                   std::span<const std::size_t> person_starts) {
  if (span.kind != Kind::Org) return true;
  if (span.start > span.end || span.end > view.size()) return true;  // nothing to judge
  std::string_view text = view.slice(span.start, span.end);
  const bool platform = is_known_platform_name(text);
  // A platform name in workplace context is kept before the state body, college and provincial
  // tests can drop it.
  if (platform && has_workplace_context(span, view, person_starts)) return true;
  if (is_state_body_name(text)) return false;
  if (is_college_name_loose(text)) return false;
  // The suffix check skips the regex for most names.
  if (may_be_provincial_body(text) && provincial_body_regex().is_match(text)) return false;
  // A platform name without workplace context is dropped; any other name that passed every test is
  // kept.
  return !platform;
}

}  // namespace ostrel

#include "detect/model_names.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "rules/common_words.h"
#include "rules/english_text.h"
#include "rules/english_words.h"
#include "rules/letter_names.h"
#include "rules/person_words.h"
#include "rules/rule_context.h"
#include "rules/word_lists.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// Words that mark a name right after them, besides the rules' labels, role
// and addressing words.
constexpr std::string_view kMoreNameLabels =
    "审判长|审判员|书记员|辩护人|陪审员|人民陪审员|法官|检察官|记录人|经手人|制表人|审核人|"
    "批准人|发言人|主讲人|作者|译者|翻译|编者|主编|签收人|领款人|收款人|付款人|报告人|举报人|"
    "投诉人|嫌疑人|被害人|受害人|被保险人|投保人|受益人|被告人|罪犯|法定代理人|联系人";

// Characters between a label and the name it marks.
bool is_label_gap(char32_t c) {
  return c == U':' || c == U'：' || c == U' ' || c == U'\u3000' || c == U'\t';
}

const std::vector<std::u32string>& name_labels() {
  static const std::vector<std::u32string> labels = [] {
    std::vector<std::u32string> out;
    for (std::string_view list : {NAME_LABELS, ROLE_WORDS, ADDRESSING_WORDS, kMoreNameLabels}) {
      for (std::string_view word : split_bar_list(list)) {
        std::u32string label = chars_from_utf8(word);
        // One character (叫, 找) comes before too many ordinary words.
        if (label.size() >= 2 && std::all_of(label.begin(), label.end(), is_cjk)) {
          out.push_back(std::move(label));
        }
      }
    }
    return out;
  }();
  return labels;
}

// Titles of two or more characters: a one-character title (总, 工, 姐)
// begins too many ordinary words to mark a name.
const std::vector<std::u32string>& name_titles() {
  static const std::vector<std::u32string> titles = [] {
    std::vector<std::u32string> out;
    for (std::string_view list : {COMMON_SURNAME_TITLES, SURNAME_TITLES, FULL_NAME_TITLES}) {
      for (std::string_view word : split_bar_list(list)) {
        std::u32string title = chars_from_utf8(word);
        if (title.size() >= 2) out.push_back(std::move(title));
      }
    }
    return out;
  }();
  return titles;
}

// ---- Latin-script names.

bool is_latin_upper(char32_t c) {
  return is_latin_capital(c);
}

bool is_latin_lower(char32_t c) {
  return is_latin_small(c) || (c >= 0x180 && c <= 0x24F);
}

bool is_latin_letter(char32_t c) {
  return is_latin_upper(c) || is_latin_lower(c);
}

// Lower-case particles inside a name (Ludwig van Beethoven).
bool is_particle(std::u32string_view word) {
  static constexpr std::array<std::u32string_view, 10> kParticles = {
      U"van", U"von", U"de", U"der", U"da", U"di", U"du", U"la", U"le", U"bin"};
  return std::find(kParticles.begin(), kParticles.end(), word) != kParticles.end();
}

// An initial: one capital, with or without its period.
bool is_initial(std::u32string_view word) {
  return (word.size() == 1 && is_latin_upper(word[0])) ||
         (word.size() == 2 && is_latin_upper(word[0]) && word[1] == U'.');
}

// One capital and small letters; after a prefix of a surname (McDonald,
// MacKenzie, DeVito, O'Brien) one more capital.
bool is_capitalised_part(std::u32string_view part) {
  if (part.size() < 2 || !is_latin_upper(part[0])) return false;
  std::size_t i = 1;
  for (std::u32string_view prefix : {U"Mc", U"Mac", U"De", U"Di", U"La", U"Le", U"O'", U"D'"}) {
    if (part.size() > prefix.size() + 1 && part.starts_with(prefix) &&
        is_latin_upper(part[prefix.size()])) {
      i = prefix.size() + 1;
      break;
    }
  }
  for (; i < part.size(); ++i) {
    if (!is_latin_lower(part[i])) return false;
  }
  return true;
}

// A name word: capitalised parts joined by hyphens (Jean-Luc).
bool is_name_word(std::u32string_view word) {
  std::size_t from = 0;
  while (true) {
    const std::size_t dash = word.find(U'-', from);
    if (!is_capitalised_part(word.substr(from, dash - from))) return false;
    if (dash == std::u32string_view::npos) return true;
    from = dash + 1;
  }
}

// Given names that are English words as well, which the rules' list leaves
// out (a rule would read "Mark the box" as a name); beside a name or alone
// where the model reads a name, they are names.
constexpr std::array<std::string_view, 34> kGivenNamesThatAreWords = {
    "Bob",   "Grace", "Victor", "Mark", "Martin", "Claire", "Chris", "Diana", "Rose",
    "Bill",  "Frank", "Ruby",   "Iris", "Lily",   "Daisy",  "Holly", "Carol", "Sandy",
    "Penny", "Rob",   "Pat",    "Sue",  "Ray",    "Dean",   "Drew",  "Ben",   "Dan",
    "Tim",   "Ted",   "Max",    "Sam",  "Jack",   "Tom",    "Will"};

bool is_known_name_word(std::u32string_view word) {
  const std::string utf8 = utf8_from_chars(word);
  return std::find(std::begin(GIVEN_NAMES), std::end(GIVEN_NAMES), utf8) != std::end(GIVEN_NAMES) ||
         std::find(kGivenNamesThatAreWords.begin(), kGivenNamesThatAreWords.end(), utf8) !=
             kGivenNamesThatAreWords.end() ||
         std::find(std::begin(PINYIN_SURNAMES), std::end(PINYIN_SURNAMES), utf8) !=
             std::end(PINYIN_SURNAMES);
}

// Words of a document's furniture that the model reads as names next to a
// name or alone (Copyright 2008 …, License, Author).
bool is_label_word(std::u32string_view word) {
  static constexpr std::array<std::string_view, 14> kLabels = {
      "copyright", "license", "licence", "author", "authors", "version", "page",
      "chapter",   "section", "figure",  "table",  "name",    "title",   "heading"};
  const std::string lower = ascii_lower_word(word);
  return std::find(kLabels.begin(), kLabels.end(), lower) != kLabels.end();
}

bool looks_like_latin_name(std::u32string_view text) {
  std::vector<std::u32string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_white_space(text[i])) ++i;
    const std::size_t from = i;
    while (i < text.size() && !is_white_space(text[i])) {
      const char32_t c = text[i];
      if (!is_latin_letter(c) && c != U'.' && c != U'-' && c != U'\'') return false;
      ++i;
    }
    if (i > from) words.push_back(text.substr(from, i - from));
  }
  if (words.empty() || words.size() > 4) return false;
  std::size_t name_words = 0;
  bool known = false;
  bool uncommon = false;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::u32string_view w = words[k];
    if (is_initial(w)) continue;
    if (k > 0 && k + 1 < words.size() && is_particle(w)) continue;
    if (!is_name_word(w) || is_label_word(w)) return false;
    ++name_words;
    known = known || is_known_name_word(w);
    uncommon = uncommon || !is_common_english_word(w);
  }
  if (name_words == 0) return false;
  // One word alone is a name only when it is a known given name (Alice);
  // with a second word or an initial, a word that is no English word
  // makes a name (Alpha Huang, L. Schwartz), while Row Labels and Times
  // New Roman do not.
  if (words.size() == 1) return known;
  return known || uncommon;
}

// Whether a name word of the text is an English word and no known name
// (Ticket, Bishop), or the text holds no name word at all.
bool has_common_name_word(std::u32string_view text) {
  bool any = false;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_white_space(text[i])) ++i;
    const std::size_t from = i;
    while (i < text.size() && !is_white_space(text[i])) ++i;
    const std::u32string_view w = text.substr(from, i - from);
    if (w.empty() || is_initial(w) || is_particle(w)) continue;
    if (!is_name_word(w)) return true;
    if (is_common_english_word(w) && !is_known_name_word(w)) return true;
    any = true;
  }
  return !any;
}

bool is_greeting(std::u32string_view word) {
  static constexpr std::array<std::u32string_view, 6> kGreetings = {U"Dear", U"Hi",     U"Hello",
                                                                    U"Hey",  U"Thanks", U"To"};
  return std::find(kGreetings.begin(), kGreetings.end(), word) != kGreetings.end();
}

bool has_cjk_char(std::u32string_view text) {
  return std::any_of(text.begin(), text.end(), is_cjk);
}

bool is_english_title(std::u32string_view word) {
  if (!word.empty() && word.back() == U'.') word.remove_suffix(1);
  static constexpr std::array<std::u32string_view, 9> kTitles = {
      U"Mr", U"Mrs", U"Ms", U"Miss", U"Dr", U"Prof", U"Sir", U"Madam", U"Mx"};
  return std::find(kTitles.begin(), kTitles.end(), word) != kTitles.end();
}

// The model reads a title together with the name after it (Mr. Johnson),
// runs on into the next word (Prof. Knuth wrote) and stops inside a word
// at a letter outside its vocabulary (Lef|èvre) or at the hyphen of a
// double surname: a Latin name is fitted to its own words. An empty span
// is what is left of a title alone.
Span fit_latin_model_name(const TextView& view, Span s) {
  const std::u32string_view chars = view.chars;
  const std::u32string_view text = chars.substr(s.start, s.end - s.start);
  if (has_cjk_char(text) || std::none_of(text.begin(), text.end(), is_latin_letter)) return s;
  s.end = latin_name_word_end(view, s.end);
  for (std::size_t back = 0; back < 40 && s.start > 0 && is_latin_letter(chars[s.start]) &&
                             is_latin_letter(chars[s.start - 1]);
       ++back)
    --s.start;
  auto word_end = [&](std::size_t i) {
    while (i < s.end && !is_white_space(chars[i])) ++i;
    return i;
  };
  auto skip_word = [&]() {
    s.start = word_end(s.start);
    while (s.start < s.end && is_white_space(chars[s.start])) ++s.start;
  };
  // A name stands on one line (From: Senna Løvås⏎To).
  for (std::size_t i = s.start; i < s.end; ++i) {
    if (chars[i] != U'\n' && chars[i] != U'\r') continue;
    s.end = i;
    while (s.end > s.start && is_white_space(chars[s.end - 1])) --s.end;
    break;
  }
  auto strip_titles = [&]() {
    while (s.start < s.end) {
      const std::u32string_view w = chars.substr(s.start, word_end(s.start) - s.start);
      if (!is_english_title(w) && !is_greeting(w)) break;
      skip_word();
    }
  };
  // A title or a greeting in front.
  strip_titles();
  // A sentence ends inside the span (Kilbride. Kilbride opened): the name
  // is the part before it, without its full stop.
  for (std::size_t i = s.start; i < s.end; ++i) {
    if (chars[i] != U'.' || (i + 1 < s.end && !is_white_space(chars[i + 1]))) continue;
    std::size_t from = i;
    while (from > s.start && !is_white_space(chars[from - 1])) --from;
    if (is_initial(chars.substr(from, i + 1 - from)) || i == from) continue;
    s.end = i;
    break;
  }
  // Words in small letters after the name (wrote, called), particles
  // aside only inside a name.
  while (s.end > s.start) {
    std::size_t from = s.end;
    while (from > s.start && !is_white_space(chars[from - 1])) --from;
    if (from == s.start || !is_latin_lower(chars[from])) break;
    s.end = from;
    while (s.end > s.start && is_white_space(chars[s.end - 1])) --s.end;
  }
  // All up to a word that leads to a name (Written by, Thanks to), then a
  // title after it (by Dr. Wolf). Other words in small letters are left for
  // the shape test to refuse (a Kerberos Ticket).
  static constexpr std::array<std::u32string_view, 6> kLeads = {U"by",   U"to",      U"from",
                                                                U"with", U"contact", U"cc"};
  for (std::size_t i = s.start; i < s.end;) {
    const std::size_t e = word_end(i);
    const std::u32string_view w = chars.substr(i, e - i);
    if (std::find(kLeads.begin(), kLeads.end(), w) != kLeads.end()) {
      while (s.start < e) skip_word();
    }
    i = e;
    while (i < s.end && is_white_space(chars[i])) ++i;
  }
  strip_titles();
  // A word in small letters after a name word ends the name: the model
  // runs on over the verb into the sentence (Donald E. Knuth wrote TeX).
  bool named = false;
  for (std::size_t i = s.start; i < s.end;) {
    const std::size_t e = word_end(i);
    if (is_latin_upper(chars[i])) {
      named = true;
    } else if (named && is_latin_lower(chars[i]) && !is_particle(chars.substr(i, e - i))) {
      s.end = i;
      while (s.end > s.start && is_white_space(chars[s.end - 1])) --s.end;
      break;
    }
    i = e;
    while (i < s.end && is_white_space(chars[i])) ++i;
  }
  // Words in small letters before the name (we thank, and): the model sees
  // no capitals and takes them now and then. What is left has to be a name
  // by its words alone, or a Kerberos Ticket would stay once its "a" went.
  const std::size_t before_small = s.start;
  while (s.start < s.end && is_latin_lower(chars[s.start]) &&
         !is_particle(chars.substr(s.start, word_end(s.start) - s.start)))
    skip_word();
  if (s.start > before_small && s.start < s.end &&
      has_common_name_word(chars.substr(s.start, s.end - s.start)))
    s.start = s.end;
  if (s.start < s.end && copyright_holder_is_a_thing(view, s.start, s.end)) s.start = s.end;
  return s;
}

// A given name that is an English word as well, alone at the start of a
// sentence and followed by a word in small letters, is that word (Mark
// the box, Grace period ends).
bool opens_sentence_as_word(const TextView& view, std::size_t start, std::size_t end) {
  const std::u32string_view chars = view.chars;
  const std::u32string_view word = chars.substr(start, end - start);
  if (!std::all_of(word.begin(), word.end(), is_latin_letter) || !is_common_english_word(word))
    return false;
  if (end + 1 >= chars.size() || chars[end] != U' ' || !is_latin_lower(chars[end + 1]))
    return false;
  std::size_t before = start;
  while (before > 0 && (chars[before - 1] == U' ' || chars[before - 1] == U'\t')) --before;
  if (before == 0 || in_char_set(U"\n\r.?!:\"“", chars[before - 1])) return true;
  // Or after a word that comes before a verb (Will you Bill the client).
  std::size_t from = before;
  while (from > 0 && is_latin_letter(chars[from - 1])) --from;
  static constexpr std::array<std::string_view, 12> kBeforeVerbs = {
      "you", "we", "they", "to", "will", "can", "must", "should", "please", "not", "shall", "may"};
  const std::string previous = ascii_lower_word(chars.substr(from, before - from));
  return std::find(kBeforeVerbs.begin(), kBeforeVerbs.end(), previous) != kBeforeVerbs.end();
}

// ---- Chinese names.

// The span's characters without white space (王　芳 is spaced out in forms).
std::u32string visible_chars(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text) {
    if (!is_white_space(c)) out.push_back(c);
  }
  return out;
}

bool is_name_dot(char32_t c) {
  return c == U'·' || c == U'•' || c == U'‧' || c == U'・';
}

// Whether a word of the text ends right at `at` (takes the characters
// just before it): then the character before a span belongs to that word,
// not to one that runs into the span (业主|公孙欣, 收货人|马显家).
bool word_ends_at(const std::u32string_view chars, std::size_t at) {
  for (std::size_t k = 2; k <= 3 && k <= at; ++k) {
    if (is_common_chinese_word(chars.substr(at - k, k))) return true;
  }
  return false;
}

// Whether a word of the text begins right at `at`.
bool word_starts_at(const std::u32string_view chars, std::size_t at) {
  for (std::size_t k = 2; k <= 3 && at + k <= chars.size(); ++k) {
    if (is_common_chinese_word(chars.substr(at, k))) return true;
  }
  return false;
}

// Words of manuals that the word list lacks and whose last character is a
// surname: a name does not begin at that character (字段名, 通配符模板).
constexpr std::u32string_view kTechnicalWords[] = {
    U"字段",   U"通配符", U"制表符", U"操作符", U"修饰符", U"换行符", U"分隔符",
    U"标识符", U"描述符", U"占位符", U"转义符", U"空白符", U"提示符", U"字符",
};

// Whether one of kTechnicalWords ends with the character at `at`.
bool ends_technical_word(std::u32string_view chars, std::size_t at) {
  for (std::u32string_view w : kTechnicalWords) {
    if (at + 1 >= w.size() && chars.substr(at + 1 - w.size(), w.size()) == w) return true;
  }
  return false;
}

constexpr std::u32string_view kPlaceEndings = U"村站厂店馆";

constexpr std::u32string_view kPrepositions = U"于和与及或在对为将把被给从向由";

// Whether the span begins inside a word: the character before it and its
// first character form a frequent word (分钟 of 6分钟前, 支付 of
// 支付乙方), or any common word when the rest of the span is a word too
// (乙方 of 乙方亦可).
bool cuts_word_at_start(std::u32string_view chars, std::size_t start, std::u32string_view name) {
  if (start == 0 || !is_cjk(chars[start - 1]) || !is_cjk(chars[start])) return false;
  const std::u32string pair{chars[start - 1], chars[start]};
  const bool frequent = is_frequent_chinese_word(pair);
  if (!frequent && !(is_common_chinese_word(pair) && is_common_chinese_word(name.substr(1)))) {
    return false;
  }
  // A span that begins with a preposition ending a word (出生于德都) cuts
  // it whatever word comes before.
  if (in_char_set(kPrepositions, chars[start])) return true;
  return !word_ends_at(chars, start);
}

// Characters that follow a name as words of their own far more often than
// they end a word with its last character (王大平和郎祺川, 张三的).
constexpr std::u32string_view kWordsAfterNames =
    U"的是在和与及或说给了把被让从到至往来去于向对为由经将等跟同";

// Whether the span ends inside a word: its last character and the one
// after it form a frequent word (保证 of 甲方保证).
bool cuts_word_at_end(std::u32string_view chars, std::size_t end) {
  if (end == 0 || end >= chars.size() || !is_cjk(chars[end - 1]) || !is_cjk(chars[end]) ||
      in_char_set(kWordsAfterNames, chars[end]))
    return false;
  const std::u32string pair{chars[end - 1], chars[end]};
  return is_frequent_chinese_word(pair) && !word_starts_at(chars, end);
}

bool is_common_surname(char32_t c) {
  static const std::u32string surnames = [] {
    std::u32string out;
    for (std::string_view s : split_bar_list(COMMON_SURNAMES)) out += chars_from_utf8(s);
    return out;
  }();
  return surnames.find(c) != std::u32string::npos;
}

// Surnames of the rules' list that are no everyday word, the frequent ones,
// and some the list lacks.
bool is_likely_surname(char32_t c) {
  if (is_common_surname(c) || in_char_set(U"岳肖麦苟涂丛芦牟兰阎闫覃庞谭邝黎詹粟冼甘佘伍乔隋", c))
    return true;
  return is_single_surname(c) && !in_char_set(AMBIGUOUS_SURNAME_CHARS, c);
}

// Three characters that are a frequent word and one character more, with
// no likely surname in front (时失败, 和口令, 那部分, 路径中): a piece of
// a sentence. After a frequent surname the two may be a given name
// (王建国, 许多多).
bool is_word_with_a_character(std::u32string_view name) {
  if (name.size() != 3 || is_likely_surname(name[0])) return false;
  // A surname and a title (明先生) is the rules' reading of a form of
  // address.
  const std::vector<std::u32string>& titles = name_titles();
  if (std::find(titles.begin(), titles.end(), name.substr(1)) != titles.end()) return false;
  return is_frequent_chinese_word(name.substr(0, 2)) || is_frequent_chinese_word(name.substr(1));
}

// Four characters with no likely surname in front, a frequent word among
// them (组段命令, a command group in a table): two words, not a name.
bool is_two_words(std::u32string_view name) {
  static const std::vector<std::u32string> double_surnames = [] {
    std::vector<std::u32string> out;
    for (std::string_view s : split_bar_list(SURNAMES)) {
      std::u32string chars = chars_from_utf8(s);
      if (chars.size() == 2) out.push_back(std::move(chars));
    }
    return out;
  }();
  if (name.size() != 4 || is_likely_surname(name[0])) return false;
  // 公孙欣叔: a surname of two characters.
  if (std::find(double_surnames.begin(), double_surnames.end(), name.substr(0, 2)) !=
      double_surnames.end())
    return false;
  return is_frequent_chinese_word(name.substr(0, 2)) || is_frequent_chinese_word(name.substr(2));
}

// A frequent surname and two characters that the word list holds only as a
// rare word (梁建国, 江建国: full names the dictionary files as places): a
// name, unless it ends as a place does (梁山县, 江宁县).
bool is_surname_and_given_name(std::u32string_view name) {
  return name.size() == 3 && is_common_surname(name[0]) && !is_frequent_chinese_word(name) &&
         !in_char_set(kPlaceEndings, name.back()) &&
         !in_char_set(U"县市省区镇乡州山河湖江岛", name.back());
}

// Words the word list leaves out because its source files them as names
// as well, though in documents they are things: the names of typefaces
// (设定基本字体为宋体), of colours (薑黃, 蔚藍) and everyday words
// (索引, 吉祥).
constexpr std::u32string_view kThingNames[] = {
    U"宋体",     U"黑体",     U"楷体",     U"仿宋",     U"隶书",     U"幼圆",     U"雅黑",
    U"魏碑",     U"行楷",     U"新宋体",   U"中宋",     U"细黑",     U"标楷体",   U"明体",
    U"圆体",     U"等线",     U"微软雅黑", U"华文宋体", U"华文楷体", U"华文仿宋", U"华文中宋",
    U"华文细黑", U"华文行楷", U"华文隶书", U"方正书宋", U"方正黑体", U"方正楷体", U"思源宋体",
    U"思源黑体", U"宋體",     U"黑體",     U"楷體",     U"細明體",   U"新細明體", U"標楷體",
    U"姜黄",     U"薑黃",     U"蔚蓝",     U"蔚藍",     U"金黄",     U"杏黄",     U"藤黄",
    U"鹅黄",     U"湛蓝",     U"靛蓝",     U"天蓝",     U"藏青",     U"胭脂",     U"绯红",
    U"翠绿",     U"墨绿",     U"索引",     U"吉祥",     U"殷红",     U"絳紫",     U"绛紫",
    U"宝蓝",     U"杏红",     U"靛青",     U"绛红",     U"枣红",     U"桃红",     U"嫣红",
    U"品红",     U"洋红",     U"紫红",     U"黛青",     U"石青",     U"群青",     U"碧绿",
    U"葱绿",     U"橘黄",     U"米黄",     U"土黄",     U"银灰",     U"铅灰",     U"乌黑",
    U"范畴",     U"古老",     U"孤儿",     U"明白",     U"文明",     U"道德",     U"荣誉",
    U"言语",     U"冷笑",     U"光荣",     U"权威",     U"智慧",     U"友谊",     U"英勇",
    U"公正",     U"辛勤",     U"寻思",     U"光辉",     U"安静",     U"保健",     U"谢谢",
    U"宝贵",     U"康复",     U"诸如",     U"修正",     U"关怀",     U"林立",     U"呼唤",
    U"布满",     U"通达",     U"养老",     U"安抚",     U"原谅",     U"容纳",     U"封锁",
    U"宣言",     U"齐声",     U"白领",     U"周转",     U"陈述",     U"陈列",     U"许可",
    U"向后",     U"向前",     U"孔雀蓝",
};

bool is_thing_name(std::u32string_view name) {
  return std::find(std::begin(kThingNames), std::end(kThingNames), name) != std::end(kThingNames);
}

// Whether the span begins with the counter of a number before it: 章 of
// 第5章 索引, 节 of 3节.
bool begins_with_counter(std::u32string_view chars, std::size_t start) {
  if (start == 0 || start >= chars.size() || !in_char_set(U"章节条款页篇卷回集", chars[start]))
    return false;
  const char32_t before = chars[start - 1];
  return is_ascii_digit(before) || in_char_set(U"一二三四五六七八九十百零", before);
}

bool looks_like_chinese_name(const TextView& view, std::size_t start, std::size_t end) {
  const std::u32string_view chars = view.chars;
  std::u32string name;
  for (char32_t c : visible_chars(chars.substr(start, end - start))) {
    if (is_name_dot(c)) continue;
    if (!is_cjk(c)) return false;
    name.push_back(c);
  }
  if (name.size() < 2) return true;  // the plausibility filter judges those
  if (is_thing_name(name) || begins_with_counter(chars, start)) return false;
  // 老张, 小王: a surname with a form of address.
  if (name.size() == 2 && in_char_set(U"老小阿", name[0]) && is_common_surname(name[1]))
    return true;
  if (is_common_chinese_word(name) && !is_surname_and_given_name(name)) return false;
  // A place the model read as a name (吴窑村, 沈阳站): given names do not
  // end with these characters.
  if (name.size() >= 3 && in_char_set(kPlaceEndings, name.back())) return false;
  if (is_word_with_a_character(name) || is_two_words(name)) return false;
  // A sentence's last particle (也许有吧) or a place in a thing (章节中,
  // 路径中; 段中 of a configuration's [global] 段中的选项) ends no name
  // unless a label or title says so; two characters only where the
  // sentence goes on after them (a name the line's end cut, 甲中|乙, stays).
  if (in_char_set(U"吧呢吗嘛啊呀", name.back())) return false;
  const bool sentence_goes_on =
      end < chars.size() && (is_cjk(chars[end]) || in_char_set(U"，。、；：,.;:", chars[end]));
  if (name.back() == U'中' && ((name.size() == 2 && sentence_goes_on) ||
                               (name.size() == 3 && is_common_chinese_word(name.substr(0, 2)))))
    return false;
  if (cuts_word_at_start(chars, start, name) || ends_technical_word(chars, start)) return false;
  return !cuts_word_at_end(chars, end);
}

bool has_cjk(std::u32string_view text) {
  return std::any_of(text.begin(), text.end(), is_cjk);
}

bool has_latin_letter(std::u32string_view text) {
  return std::any_of(text.begin(), text.end(), is_latin_letter);
}

bool is_model_person(const Span& s) {
  return s.kind == Kind::Person && (s.source == Source::Ner || s.source == Source::Unsure);
}

}  // namespace

namespace {

// The table cells of a model's name: the model never sees white space and
// reads on over a tab, or a run of two or more white-space characters
// after two characters of the name, into the next cell (张雍  基本工资,
// 龙英田\t忠君爱国). Span resolution cuts a name there in the same way.
std::vector<std::pair<std::size_t, std::size_t>> cells_of(std::u32string_view chars,
                                                          std::size_t start, std::size_t end) {
  std::vector<std::pair<std::size_t, std::size_t>> cells;
  std::size_t from = start;
  std::size_t visible = 0;
  for (std::size_t i = start; i < end; ++i) {
    const char32_t c = chars[i];
    if (c == U'\t') {
      if (i > from) cells.emplace_back(from, i);
      from = i + 1;
      visible = 0;
      continue;
    }
    if (!is_white_space(c)) {
      ++visible;
      continue;
    }
    std::size_t gap_end = i;
    while (gap_end < end && chars[gap_end] != U'\t' && is_white_space(chars[gap_end])) ++gap_end;
    if (gap_end - i >= 2 && visible >= 2) {
      cells.emplace_back(from, i);
      from = gap_end;
      visible = 0;
    }
    i = gap_end - 1;
  }
  if (end > from) cells.emplace_back(from, end);
  return cells;
}

}  // namespace

bool looks_like_name_here(const TextView& view, std::size_t start, std::size_t end) {
  if (start >= end || end > view.size()) return false;
  const std::u32string_view text = std::u32string_view(view.chars).substr(start, end - start);
  const bool cjk = has_cjk(text);
  const bool latin = has_latin_letter(text);
  if (cjk && latin) return false;  // 丁 Q, 和 basename
  if (latin) return looks_like_latin_name(text) && !opens_sentence_as_word(view, start, end);
  if (cjk) return looks_like_chinese_name(view, start, end);
  return false;
}

bool name_marked_here(const TextView& view, std::size_t start, std::size_t end) {
  const std::u32string_view chars = view.chars;
  if (follows_english_title(view, start)) return true;
  std::size_t before = start;
  while (before > 0 && start - before < 2 && is_label_gap(chars[before - 1])) --before;
  // A word right after a label, with nothing between, is as often the
  // label's own next word (客户连接, 客户连接建立) as a name.
  const std::u32string_view name = chars.substr(start, std::min(end, chars.size()) - start);
  const bool glued_word =
      before == start && !is_surname_and_given_name(name) &&
      is_frequent_chinese_word(name.substr(0, std::min<std::size_t>(name.size(), 2)));
  for (const std::u32string& label : name_labels()) {
    if (before < label.size() || chars.substr(before - label.size(), label.size()) != label)
      continue;
    if (glued_word) continue;
    // A label at the end of a longer word (户名 of 用户名和口令) marks a
    // name only when a colon or a blank sets it off.
    const std::size_t at = before - label.size();
    if (before == start && at > 0 && is_cjk(chars[at - 1]) &&
        is_frequent_chinese_word(std::u32string{chars[at - 1], label[0]}))
      continue;
    return true;
  }
  const std::u32string_view after = chars.substr(std::min(end, chars.size()));
  for (const std::u32string& title : name_titles()) {
    if (after.starts_with(title)) return true;
  }
  return false;
}

// Whether a rule's name is an ordinary word: Chinese that does not look
// like a name where it stands and that no label or title marks (程式,
// 通常, 单元文 of 单元文件), or Latin words that are all ordinary
// English words with no known given name among them (SEE ALSO, RETURN
// VALUE, CREATE VIEW: the headings of manual pages and the commands of a
// database).
bool is_ordinary_word_here(const TextView& view, std::size_t start, std::size_t end) {
  if (start >= end || end > view.size()) return false;
  const std::u32string_view text = std::u32string_view(view.chars).substr(start, end - start);
  if (has_cjk(text)) {
    // Only Han characters are judged: 王** is a name masked by hand.
    for (char32_t c : text) {
      if (!is_cjk(c) && !is_name_dot(c) && !is_white_space(c)) return false;
    }
    return !looks_like_chinese_name(view, start, end) && !name_marked_here(view, start, end);
  }
  // A title makes the word after it a name, English word or not (Mr.
  // Smith, Dr. Wolf), and so do a greeting, a sign-off or a credit before
  // an initial (Sincerely, E. Moss).
  if (follows_english_title(view, start) || letter_marks_name(view, start, end) ||
      initial_name_marked(view, start, end))
    return false;
  // Words joined to the text by an underscore are pieces of an identifier
  // (PASS_MAX_DAYS, SYS_GID_MIN).
  if (text.find(U'_') != std::u32string_view::npos ||
      (start > 0 && view.chars[start - 1] == U'_') ||
      (end < view.size() && view.chars[end] == U'_')) {
    return true;
  }
  // No label makes English words a name: after 姓名 in a table's header
  // row stand the other headers (Profession, Age).
  // Capitals alone: a heading, a command or acronyms (CREATE SCHEMA, DHCP
  // DUID, MSDOS EOF) unless a word is a known name (JOHN SMITH) or every
  // word is romanised Chinese (ZHANG WEI, OUYANG XIAOMING).
  bool all_capitals = true;
  for (char32_t c : text) {
    if (is_latin_lower(c)) all_capitals = false;
  }
  std::size_t words = 0;
  bool uncommon = false;
  bool ordinary_capitals = false;
  bool known_pinyin = false;
  bool english_capitals = false;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !is_latin_letter(text[i])) ++i;
    const std::size_t from = i;
    while (i < text.size() && is_latin_letter(text[i])) ++i;
    if (i == from) break;
    const std::u32string_view word = text.substr(from, i - from);
    std::u32string capitalised(word);
    for (std::size_t k = 1; k < capitalised.size(); ++k) {
      if (capitalised[k] >= U'A' && capitalised[k] <= U'Z') capitalised[k] += U'a' - U'A';
    }
    // In capitals, a name that is an English word as well is that word,
    // and a romanised surname beside an English word is a word too (LEFT
    // SINGLE QUOTATION MARK, DONG SIGN: the names of characters).
    if (is_known_name_word(capitalised)) {
      if (!all_capitals) return false;
      if (!is_common_english_word(word)) {
        if (!is_pinyin_word(utf8_from_chars(word))) return false;
        known_pinyin = true;
      }
    }
    const bool no_vowel = word.find_first_of(U"AEIOUY") == std::u32string_view::npos;
    if (all_capitals &&
        (no_vowel || is_common_english_word(word) || !is_pinyin_word(utf8_from_chars(word)))) {
      ordinary_capitals = true;
    }
    if (all_capitals && is_common_english_word(word) && !is_pinyin_word(utf8_from_chars(word)))
      english_capitals = true;
    // An initial alone says nothing of the words beside it (Figure A.
    // Results, suffix is G. Use); two initials first make a name (H.F.
    // Bird).
    const bool leading_initials = from == 0 && word.size() == 1 && i + 2 < text.size() &&
                                  text[i] == U'.' && is_latin_upper(text[i + 1]) &&
                                  text[i + 2] == U'.';
    if (!is_common_english_word(word) && (word.size() > 1 || leading_initials)) uncommon = true;
    ++words;
  }
  if (known_pinyin && !english_capitals) return false;
  return words > 0 && (!uncommon || (all_capitals && ordinary_capitals));
}

void drop_ordinary_word_names(std::vector<Span>& spans, const TextView& view) {
  auto judged = [&](const Span& s) {
    return s.kind == Kind::Person && (s.source == Source::Rule || s.source == Source::Dict) &&
           s.start < s.end && s.end <= view.size();
  };
  // The surnames of the Latin names that stay: a later mention of Smith
  // after Mr. Smith, or of Brown after Alvaro Brown, is that name.
  std::unordered_set<std::u32string> surnames;
  for (const Span& s : spans) {
    if (s.kind != Kind::Person || s.start >= s.end || s.end > view.size() ||
        s.source == Source::Dict)
      continue;
    if (judged(s) && is_ordinary_word_here(view, s.start, s.end)) continue;
    const std::u32string_view text =
        std::u32string_view(view.chars).substr(s.start, s.end - s.start);
    if (!has_latin_letter(text) || has_cjk(text)) continue;
    std::size_t from = text.size();
    while (from > 0 && !is_white_space(text[from - 1])) --from;
    surnames.emplace(text.substr(from));
  }
  // Resolution widens a model's name to the word it starts inside (段命令
  // of 组段命令): four characters that read as two words are no name.
  std::erase_if(spans, [&](const Span& s) {
    if (!is_model_person(s) || s.start + 4 != s.end || s.end > view.size()) return false;
    const std::u32string_view text = std::u32string_view(view.chars).substr(s.start, 4);
    return std::all_of(text.begin(), text.end(), is_cjk) && is_two_words(text) &&
           !name_marked_here(view, s.start, s.end);
  });
  std::erase_if(spans, [&](const Span& s) {
    if (!judged(s) || !is_ordinary_word_here(view, s.start, s.end)) return false;
    return s.source != Source::Dict ||
           !surnames.contains(std::u32string(view.chars.substr(s.start, s.end - s.start)));
  });
}

void drop_unlikely_names(std::vector<Span>& spans, const TextView& view) {
  for (Span& s : spans)
    if (is_model_person(s) && s.start < s.end && s.end <= view.size())
      s = fit_latin_model_name(view, s);
  std::erase_if(spans, [](const Span& s) { return is_model_person(s) && s.start >= s.end; });
  std::erase_if(spans, [&](const Span& s) {
    return s.kind == Kind::Person && s.source == Source::Rule && s.start < s.end &&
           s.end <= view.size() && is_ordinary_word_here(view, s.start, s.end);
  });
  // Other findings of names, by start, with the furthest end so far.
  std::vector<std::pair<std::size_t, std::size_t>> others;
  for (const Span& s : spans) {
    if (s.kind == Kind::Person && !is_model_person(s) && s.start < s.end)
      others.emplace_back(s.start, s.end);
  }
  std::sort(others.begin(), others.end());
  std::vector<std::size_t> max_end(others.size());
  for (std::size_t i = 0, running = 0; i < others.size(); ++i) {
    running = std::max(running, others[i].second);
    max_end[i] = running;
  }
  auto confirmed_by_other = [&](const Span& s) {
    auto it = std::lower_bound(others.begin(), others.end(), std::make_pair(s.end, std::size_t{0}));
    const std::size_t before = static_cast<std::size_t>(it - others.begin());
    return before > 0 && max_end[before - 1] > s.start;
  };
  // The model reads on from a Latin name into the Chinese glued to it
  // (Knuth卓越不凡): no Chinese name begins right after a Latin word
  // unless a rule or a label says so (contact王五).
  auto glued_to_latin = [&](const Span& s) {
    return s.start > 0 && is_latin_lower(view.chars[s.start - 1]) && is_cjk(view.chars[s.start]);
  };
  auto stands = [&](const Span& s) {
    return (looks_like_name_here(view, s.start, s.end) && !glued_to_latin(s)) ||
           confirmed_by_other(s) || name_marked_here(view, s.start, s.end);
  };
  std::vector<Span> more_cells;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span s = spans[i];
    if (!is_model_person(s) || s.start >= s.end || s.end > view.size()) {
      spans[kept++] = s;
      continue;
    }
    // Each cell is judged on its own; the first that stands takes the
    // span's place.
    bool placed = false;
    for (const auto& [from, to] : cells_of(view.chars, s.start, s.end)) {
      const Span cell{from, to, s.kind, s.source};
      if (!stands(cell)) continue;
      if (!placed) {
        spans[kept++] = cell;
        placed = true;
      } else {
        more_cells.push_back(cell);
      }
    }
  }
  spans.resize(kept);
  spans.insert(spans.end(), more_cells.begin(), more_cells.end());
}

std::size_t model_value_spread_limit(std::size_t found) {
  return 4 + 4 * found;
}

bool model_value_stands_here(const TextView& view, std::size_t start, std::size_t end) {
  if (looks_like_name_here(view, start, end) || name_marked_here(view, start, end)) return true;
  // A surname the model found stands for the person wherever it stands
  // as a word of its own (一代宗师Knuth卓越), when it is no English word.
  const std::u32string_view text = std::u32string_view(view.chars).substr(start, end - start);
  return text.size() >= 3 && is_name_word(text) && !is_common_english_word(text);
}

ModelOnlyValues::ModelOnlyValues(const std::vector<Span>& spans, const TextView& view) {
  std::unordered_set<std::u32string> confirmed;
  for (const Span& s : spans) {
    if (s.kind != Kind::Person || s.start >= s.end || s.end > view.size()) continue;
    std::u32string value(std::u32string_view(view.chars).substr(s.start, s.end - s.start));
    if (is_model_person(s)) {
      ++found_[std::move(value)];
    } else if (s.source != Source::Dict) {
      confirmed.insert(std::move(value));
    }
  }
  for (const std::u32string& value : confirmed) found_.erase(value);
}

std::size_t ModelOnlyValues::found(std::u32string_view value) const {
  if (found_.empty()) return 0;
  auto it = found_.find(std::u32string(value));
  return it == found_.end() ? 0 : it->second;
}

void limit_model_only_mentions(std::vector<Span>& mentions, const std::vector<Span>& resolved,
                               const TextView& view) {
  const ModelOnlyValues values(resolved, view);
  if (values.empty()) return;
  // Mentions of a value that the model alone found, by value; a mention
  // where the model found the value itself repeats that finding.
  std::unordered_map<std::u32string, std::size_t> spread;
  auto value_of = [&](const Span& s) {
    return std::u32string_view(view.chars).substr(s.start, s.end - s.start);
  };
  std::erase_if(mentions, [&](const Span& m) {
    if (m.kind != Kind::Person || m.start >= m.end || m.end > view.size()) return false;
    if (values.found(value_of(m)) == 0) return false;
    if (!model_value_stands_here(view, m.start, m.end)) return true;
    ++spread[std::u32string(value_of(m))];
    return false;
  });
  std::erase_if(mentions, [&](const Span& m) {
    if (m.kind != Kind::Person || m.start >= m.end || m.end > view.size()) return false;
    const std::size_t found = values.found(value_of(m));
    if (found == 0) return false;
    const std::size_t count = spread[std::u32string(value_of(m))];
    return count > found && count - found > model_value_spread_limit(found);
  });
}

namespace {

// Whether a capitalised word stands next to the word at [start, end),
// blanks between.
bool in_capitalised_phrase(std::u32string_view chars, std::size_t start, std::size_t end) {
  std::size_t after = end;
  while (after < chars.size() && (chars[after] == U' ' || chars[after] == U'\t')) ++after;
  if (after > end && after < chars.size() && is_latin_upper(chars[after])) return true;
  std::size_t before = start;
  while (before > 0 && (chars[before - 1] == U' ' || chars[before - 1] == U'\t')) --before;
  if (before == start) return false;
  std::size_t word = before;
  while (word > 0 && is_latin_letter(chars[word - 1])) --word;
  return word < before && is_latin_upper(chars[word]);
}

}  // namespace

std::vector<Span> latin_surname_mentions(const std::vector<Span>& resolved, const TextView& view) {
  const std::u32string_view chars = view.chars;
  std::vector<std::u32string> surnames;
  std::vector<std::pair<std::size_t, std::size_t>> persons;
  for (const Span& s : resolved) {
    if (s.kind != Kind::Person || s.start >= s.end || s.end > chars.size()) continue;
    persons.emplace_back(s.start, s.end);
    const std::u32string_view text = chars.substr(s.start, s.end - s.start);
    if (!has_latin_letter(text) || has_cjk(text)) continue;
    std::size_t from = text.size();
    while (from > 0 && !is_white_space(text[from - 1])) --from;
    // One word has no surname of its own, unless a title stands before it.
    const bool titled = from == 0 && follows_english_title(view, s.start);
    if (!titled && (from == 0 || !looks_like_latin_name(text))) continue;
    const std::u32string_view last = text.substr(from);
    if (last.size() < 3 || !is_name_word(last) || is_label_word(last) || is_known_name_word(last))
      continue;
    if (std::find(surnames.begin(), surnames.end(), last) == surnames.end())
      surnames.emplace_back(last);
  }
  std::vector<Span> out;
  if (surnames.empty()) return out;
  std::sort(persons.begin(), persons.end());
  auto inside_person = [&](std::size_t start, std::size_t end) {
    auto it =
        std::upper_bound(persons.begin(), persons.end(), std::make_pair(start, std::size_t(-1)));
    // Findings may nest or overlap: look back over those that start before.
    while (it != persons.begin()) {
      --it;
      if (it->second >= end) return true;
      if (start - it->first > 64) break;
    }
    return false;
  };
  auto word_char = [](char32_t c) { return is_latin_letter(c) || is_ascii_alnum(c) || c == U'_'; };
  for (const std::u32string& surname : surnames) {
    for (std::size_t at = chars.find(surname); at != std::u32string_view::npos;
         at = chars.find(surname, at + 1)) {
      const std::size_t end = at + surname.size();
      if (at > 0 && (word_char(chars[at - 1]) || chars[at - 1] == U'-')) continue;
      if (end < chars.size() && (word_char(chars[end]) || chars[end] == U'-')) continue;
      if (inside_person(at, end)) continue;
      // A surname that is an English word as well (Brown, Wolf) is that
      // name only standing apart from other capitalised words: Rose Hill
      // is a place.
      if (is_common_english_word(surname) && in_capitalised_phrase(chars, at, end)) continue;
      out.push_back(Span{at, end, Kind::Person, Source::Dict});
    }
  }
  return out;
}

}  // namespace ostrel

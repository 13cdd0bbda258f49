// The NER model: tokens, windows, label scores and their decoding, and runs
// of the tiny committed model (logits = Gather(table, input_ids), one fixed
// row of label logits per vocabulary entry; scripts/make_test_models.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "detect/layout.h"
#include "models/model_threads.h"
#include "models/ner_labels.h"
#include "models/ner_model.h"
#include "models/ner_tokens.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

const std::string kNerDir = std::string(OSTREL_TEST_DATA) + "/ner";

const NerVocab kVocab = {{"[UNK]", 1}, {"hell", 6}, {"##o", 7},  {"张", 8},
                         {"三", 9},    {"ab", 10},  {"##c", 11}, {"é", 12}};
constexpr std::size_t kUnk = 1;

std::vector<NerToken> tokens_of(const std::u32string& text) {
  return tokenize_for_ner(text, kVocab, kUnk, longest_vocab_piece(kVocab));
}

TEST(NerTokens, Cases) {
  struct Case {
    const char* name;
    std::u32string text;
    std::vector<NerToken> tokens;
  };
  const std::vector<Case> cases = {
      {"a word split into pieces, then one token per character",
       U"Hello 张三",
       {{6, 0, 4}, {7, 4, 5}, {8, 6, 7}, {9, 7, 8}}},
      {"an unknown tail is one unk token after the pieces found",
       U"abcxyz",
       {{10, 0, 2}, {11, 2, 3}, {kUnk, 3, 6}}},
      {"a word with no piece at all is one unk token", U"xyz 张", {{kUnk, 0, 3}, {8, 4, 5}}},
      {"upper-case letters are looked up lower-cased", U"HELLO", {{6, 0, 4}, {7, 4, 5}}},
      {"other characters by their simple lower-case form", U"É?", {{12, 0, 1}, {kUnk, 1, 2}}},
      {"white space of every kind is skipped", U"\t张\u3000\u00A0三\n", {{8, 1, 2}, {9, 4, 5}}},
      {"empty text", U"", {}},
      {"white space only", U" \u3000\n", {}},
  };
  const std::vector<uint32_t> char_ids = single_char_ids(kVocab, kUnk);
  const NerPieceTree pieces(kVocab);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens_of(c.text), c.tokens);
    // The table of single characters and the tree of pieces read them the
    // same.
    EXPECT_EQ(tokenize_for_ner(c.text, kVocab, kUnk, longest_vocab_piece(kVocab), &char_ids),
              c.tokens);
    EXPECT_EQ(
        tokenize_for_ner(c.text, kVocab, kUnk, longest_vocab_piece(kVocab), &char_ids, &pieces),
        c.tokens);
  }
  const std::u32string beyond = U"É张\U0001F600三ÉÉ";
  EXPECT_EQ(tokenize_for_ner(beyond, kVocab, kUnk, longest_vocab_piece(kVocab), &char_ids),
            tokens_of(beyond));
}

TEST(NerTokens, TheTreeOfPiecesSplitsWordsAsTheVocabularyDoes) {
  // Pieces inside pieces, a continuation that is also a word start, entries
  // the split never reads (upper case, other characters, "##" alone), and
  // a tail that only a shorter piece matches.
  const NerVocab vocab = {{"[UNK]", 1},  {"in", 2},    {"inv", 3},   {"invoice", 4}, {"##v", 5},
                          {"##oice", 6}, {"##o", 7},   {"##ice", 8}, {"2024", 9},    {"##2", 10},
                          {"##0", 11},   {"##24", 12}, {"Inv", 13},  {"##", 14},     {"in-", 15},
                          {"##a", 16},   {"a", 17},    {"##ab", 18}, {"abc", 19}};
  const NerPieceTree pieces(vocab);
  const std::u32string text =
      U"invoice INVOICE inv inx i 20240 2024242 aaaab abcab abc0 x invoicex zzz 0 9a a1b2c3 "
      U"inVoiCE22 ab";
  EXPECT_EQ(tokenize_for_ner(text, vocab, 1, longest_vocab_piece(vocab), nullptr, &pieces),
            tokenize_for_ner(text, vocab, 1, longest_vocab_piece(vocab)));
  const std::u32string shipped_words = U"The contract No. HT2024-0315 was signed by Mr. Wang";
  EXPECT_EQ(tokenize_for_ner(shipped_words, vocab, 1, longest_vocab_piece(vocab), nullptr, &pieces),
            tokenize_for_ner(shipped_words, vocab, 1, longest_vocab_piece(vocab)));
}

TEST(NerTokens, LongWordsStayLinear) {
  // 200,000 letters without a break: pieces longer than the longest entry
  // are never tried, so this is one pass, not 200,000 lookups per position.
  const std::u32string word(200'000, U'a');
  const NerVocab vocab = {{"a", 3}, {"##a", 4}};
  const NerPieceTree pieces(vocab);
  for (const NerPieceTree* tree : {static_cast<const NerPieceTree*>(nullptr), &pieces}) {
    const auto tokens =
        tokenize_for_ner(word, vocab, kUnk, longest_vocab_piece(vocab), nullptr, tree);
    ASSERT_EQ(tokens.size(), word.size());
    EXPECT_EQ(tokens.front(), (NerToken{3, 0, 1}));
    EXPECT_EQ(tokens.back(), (NerToken{4, 199'999, 200'000}));
  }
}

TEST(NerTokens, Windows) {
  EXPECT_TRUE(ner_token_windows(0).empty());
  EXPECT_EQ(ner_token_windows(254), (std::vector<TokenWindow>{{0, 254}}));
  EXPECT_EQ(ner_token_windows(300), (std::vector<TokenWindow>{{0, 254}, {238, 300}}));
  EXPECT_EQ(ner_token_windows(600), (std::vector<TokenWindow>{{0, 254}, {238, 492}, {476, 600}}));
}

TEST(NerTokens, WhereANameCanStand) {
  struct Case {
    const char* name;
    std::u32string text;
    std::vector<bool> nameable;
  };
  std::u32string one_character(100, U'张');
  std::u32string digits_and_dashes;
  for (int i = 0; i < 60; ++i) digits_and_dashes += U"1-";
  // "a" and "A" are one token id but not one token: the repeat of 100 ids
  // is two repeats, of 30 and 69 tokens, and only the longer holds no name.
  std::u32string broken_repeat;
  for (int i = 0; i < 100; ++i) broken_repeat += i == 30 ? U"A " : U"a ";
  std::vector<bool> broken_nameable(100, false);
  std::fill(broken_nameable.begin(), broken_nameable.begin() + 31, true);
  // A sentence of fourteen tokens over and over (a megabyte of a short
  // sentence with a number once ran the model over every window), against
  // a pattern of seventeen, which may still hold names.
  std::u32string fourteen;
  for (int i = 0; i < 5; ++i) fourteen += U"甲乙丙丁戊己庚辛壬癸子丑寅卯";
  std::u32string seventeen;
  for (int i = 0; i < 4; ++i) seventeen += U"甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午";
  const std::vector<Case> cases = {
      {"letters of any script", U"张 hello é Ωμ", {true, true, true, true, true, true}},
      {"digits and punctuation", U"12 -，。", {false, false, false, false}},
      {"one character over and over", one_character, std::vector<bool>(100, false)},
      {"a short repeat stays", U"哈哈哈哈哈", std::vector<bool>(5, true)},
      {"digits and dashes", digits_and_dashes, std::vector<bool>(120, false)},
      {"a repeat broken by the same id over other characters", broken_repeat, broken_nameable},
      {"a sentence of fourteen tokens over and over", fourteen, std::vector<bool>(70, false)},
      {"a pattern of seventeen tokens stays", seventeen, std::vector<bool>(68, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nameable_tokens(c.text, tokens_of(c.text)), c.nameable);
  }
  // A repeated pattern of a few tokens holds no name, and the text around
  // it still can.
  std::u32string around = U"张三";
  for (int i = 0; i < 20; ++i) around += U"张 三 abc ";
  around += U"é";
  const auto tokens = tokens_of(around);
  const auto nameable = nameable_tokens(around, tokens);
  ASSERT_EQ(nameable.size(), tokens.size());
  EXPECT_TRUE(nameable[0] && nameable[1] && nameable.back());
  EXPECT_EQ(std::count(nameable.begin(), nameable.end(), true), 3);
  // Characters outside the vocabulary are all the unknown token, but no
  // repeat of one another.
  const std::u32string unknown = U"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩαβγδεζηθικλμνξοπρστυφχψωάέήίόύώ";
  const auto unknown_tokens = tokens_of(unknown);
  const auto unknown_nameable = nameable_tokens(unknown, unknown_tokens);
  EXPECT_EQ(std::count(unknown_nameable.begin(), unknown_nameable.end(), true),
            static_cast<long>(unknown_tokens.size()));
}

// The repeats that hold no name against their plain reading, over random
// texts of repeated patterns (periods 1 to 18, runs around the length that
// counts, one id for "a" and "A"), one token a character: for each period,
// every stretch of at least kNerRepeatRun tokens each repeating the token a
// period before (the same id and characters) is unmarked with that token.
TEST(NerTokens, RepeatsAreFoundAsTheirPlainReadingFindsThem) {
  const std::u32string alphabet = U"张三李1-aA";
  const uint32_t ids[] = {5, 6, 7, 8, 9, 10, 10};
  std::mt19937 rng(21);
  for (int round = 0; round < 300; ++round) {
    std::u32string text;
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> period(1, 18);
    std::uniform_int_distribution<std::size_t> copies(1, 70);
    std::uniform_int_distribution<int> parts(1, 6);
    for (int part = parts(rng); part > 0; --part) {
      std::u32string pattern;
      for (std::size_t k = period(rng); k > 0; --k) pattern += alphabet[letter(rng)];
      const std::size_t length = pattern.size() * copies(rng) / 3 + 1;
      for (std::size_t k = 0; k < length; ++k) text += pattern[k % pattern.size()];
      for (std::size_t k = letter(rng); k > 0; --k) text += alphabet[letter(rng)];
    }
    std::vector<NerToken> tokens;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const uint32_t at = static_cast<uint32_t>(i);
      tokens.push_back({ids[alphabet.find(text[i])], at, at + 1});
    }
    std::vector<bool> want(tokens.size());
    for (std::size_t i = 0; i < text.size(); ++i) want[i] = !(text[i] == U'1' || text[i] == U'-');
    for (std::size_t p = 1; p <= kNerRepeatPeriod; ++p) {
      std::size_t run = 0;
      for (std::size_t j = p; j <= tokens.size(); ++j) {
        if (j < tokens.size() && tokens[j].id == tokens[j - p].id && text[j] == text[j - p]) {
          ++run;
          continue;
        }
        if (run >= kNerRepeatRun) std::fill(want.begin() + (j - run - p), want.begin() + j, false);
        run = 0;
      }
    }
    ASSERT_EQ(nameable_tokens(text, tokens), want) << "round " << round;
  }
}

TEST(NerScores, BestLabelsTiesAndTheOProbability) {
  // Rows of 3 labels, O at index 1.
  const float nan = std::nanf("");
  const std::vector<float> logits = {
      2, 0,   2,   // tie between 0 and 2: the later wins
      0, 3,   1,   // O wins; best_non_o is 2
      1, 1,   1,   // all equal: best 2, non_o 2/3
      0, nan, -1,  // NaN is above every number in the total order
  };
  const auto scores = token_label_scores(logits.data(), 4, 3, 1);
  ASSERT_EQ(scores.size(), 4u);
  EXPECT_EQ(scores[0].best, 2u);
  EXPECT_EQ(scores[0].best_non_o, 2u);
  EXPECT_EQ(scores[1].best, 1u);
  EXPECT_EQ(scores[1].best_non_o, 2u);
  EXPECT_NEAR(scores[1].non_o, 1 - 1 / (1 + std::exp(-3.0) + std::exp(-2.0)), 1e-6);
  EXPECT_EQ(scores[2].best, 2u);
  EXPECT_NEAR(scores[2].non_o, 2.0 / 3.0, 1e-6);
  EXPECT_EQ(scores[3].best, 1u);
  EXPECT_EQ(scores[3].best_non_o, 0u);

  EXPECT_EQ(o_label_index({"B-PERSON", "O", "O"}), 1u);
  EXPECT_EQ(o_label_index({"B-PERSON", "o"}), 0u);
}

TEST(NerDecode, Cases) {
  const std::vector<std::string> labels = {"O",     "B-PERSON", "I-PERSON", "E-PERSON",
                                           "S-LOC", "S-MISC",   "I-ORG",    "S-ORG",
                                           "-B-X",  "X-PERSON", "B-company"};
  // Token i covers characters [2i, 2i + 1).
  auto tokens = [](std::size_t n) {
    std::vector<NerToken> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back({0, 2 * i, 2 * i + 1});
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::size_t> ids;
    std::vector<Span> spans;
  };
  const std::vector<Case> cases = {
      {"B I E is one span", {1, 2, 3}, {{0, 5, Kind::Person, Source::Ner}}},
      {"an I of another type opens a second span",
       {1, 6},
       {{0, 1, Kind::Person, Source::Ner}, {2, 3, Kind::Org, Source::Ner}}},
      {"S-LOC is an address of one token", {0, 4, 0}, {{2, 3, Kind::Address, Source::Ner}}},
      {"S-MISC gives nothing", {5}, {}},
      {"an I with nothing open opens", {2, 3}, {{0, 3, Kind::Person, Source::Ner}}},
      {"O closes; the end of the tokens closes",
       {1, 0, 1, 2},
       {{0, 1, Kind::Person, Source::Ner}, {4, 7, Kind::Person, Source::Ner}}},
      {"E closes, so the next I opens anew",
       {1, 3, 2},
       {{0, 3, Kind::Person, Source::Ner}, {4, 5, Kind::Person, Source::Ner}}},
      {"a dash not at byte 1 or an unknown prefix closes",
       {1, 8, 1, 9},
       {{0, 1, Kind::Person, Source::Ner}, {4, 5, Kind::Person, Source::Ner}}},
      {"an index beyond the labels reads as O",
       {1, 99, 7},
       {{0, 1, Kind::Person, Source::Ner}, {4, 5, Kind::Org, Source::Ner}}},
      {"lower-case types of the table count", {10}, {{0, 1, Kind::Org, Source::Ner}}},
      {"more labels than tokens: the extra ones are ignored",
       {1, 2, 3, 0, 0, 4},
       {{0, 5, Kind::Person, Source::Ner}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Span> out;
    decode_bioes(tokens(std::min<std::size_t>(c.ids.size(), 5)), c.ids, labels, out);
    EXPECT_EQ(out, c.spans);
  }
}

TEST(NerDecode, SpansTakeWholeLatinWords) {
  const std::u32string text = U"[8] Claire Castillo, K. Brennan和赵丽abc";
  struct Case {
    const char* name;
    std::vector<Span> in;
    std::vector<Span> out;
  };
  const std::vector<Case> cases = {
      {"an end inside a word goes to the word's end",
       {{4, 13, Kind::Person, Source::Ner}},
       {{4, 19, Kind::Person, Source::Ner}}},
      {"a start inside a word goes back to its start",
       {{25, 30, Kind::Person, Source::Ner}},
       {{24, 31, Kind::Person, Source::Ner}}},
      {"a span from the period of an initial takes the initial",
       {{22, 31, Kind::Person, Source::Ner}},
       {{21, 31, Kind::Person, Source::Ner}}},
      {"an initial keeps its period",
       {{21, 23, Kind::Person, Source::Ner}},
       {{21, 23, Kind::Person, Source::Ner}}},
      {"two pieces of one name become one span",
       {{4, 13, Kind::Person, Source::Ner}, {13, 19, Kind::Person, Source::Ner}},
       {{4, 19, Kind::Person, Source::Ner}}},
      {"spans at word edges and on Han text stay",
       {{11, 19, Kind::Person, Source::Ner}, {32, 34, Kind::Person, Source::Ner}},
       {{11, 19, Kind::Person, Source::Ner}, {32, 34, Kind::Person, Source::Ner}}},
      {"a span ending on Han text before Latin letters stays",
       {{32, 34, Kind::Person, Source::Ner}, {35, 36, Kind::Org, Source::Ner}},
       {{32, 34, Kind::Person, Source::Ner}, {34, 37, Kind::Org, Source::Ner}}},
      {"a span of another kind is not joined",
       {{4, 13, Kind::Person, Source::Ner}, {13, 19, Kind::Org, Source::Ner}},
       {{4, 19, Kind::Person, Source::Ner}, {11, 19, Kind::Org, Source::Ner}}},
      {"a span beyond the text is left alone",
       {{30, 99, Kind::Person, Source::Ner}},
       {{30, 99, Kind::Person, Source::Ner}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Span> spans = c.in;
    widen_to_whole_words(text, spans, 0);
    EXPECT_EQ(spans, c.out);
  }
  // Spans before `from` belong to an earlier window and are not touched.
  std::vector<Span> spans = {{4, 13, Kind::Person, Source::Ner},
                             {25, 30, Kind::Person, Source::Ner}};
  widen_to_whole_words(text, spans, 1);
  EXPECT_EQ(spans, (std::vector<Span>{{4, 13, Kind::Person, Source::Ner},
                                      {24, 31, Kind::Person, Source::Ner}}));
}

TEST(NerDecode, ASentencesPeriodIsNoPartOfAName) {
  const std::u32string text = U"[2] Frank Navarro. Data";
  std::vector<Span> spans = {{4, 18, Kind::Person, Source::Ner}};
  widen_to_whole_words(text, spans, 0);
  EXPECT_EQ(spans, (std::vector<Span>{{4, 17, Kind::Person, Source::Ner}}));
}

TEST(NerDecode, NamesEndAtLineBreaks) {
  struct Case {
    std::u32string text;
    std::vector<Span> in;
    std::vector<Span> out;
  };
  const std::vector<Case> cases = {
      // The rest after the break is a span of its own, for plausibility to judge.
      {U"书记员程永\n合议庭",
       {{3, 7, Kind::Person, Source::Ner}},
       {{3, 5, Kind::Person, Source::Ner}, {6, 7, Kind::Person, Source::Ner}}},
      {U"张红 \r\n舒警（51岁）",
       {{0, 7, Kind::Person, Source::Ner}},
       {{0, 2, Kind::Person, Source::Ner}, {5, 7, Kind::Person, Source::Ner}}},
      // A break after one character, and other kinds, are left alone.
      {U"张\n建国", {{0, 4, Kind::Person, Source::Ner}}, {{0, 4, Kind::Person, Source::Ner}}},
      {U"北京市\n朝阳区",
       {{0, 7, Kind::Address, Source::Ner}},
       {{0, 7, Kind::Address, Source::Ner}}},
  };
  for (const Case& c : cases) {
    std::vector<Span> spans = c.in;
    cut_names_at_line_breaks(c.text, spans, 0);
    EXPECT_EQ(spans, c.out) << utf8_from_chars(c.text);
  }
  // The pieces stay in text order among the window's spans; spans before
  // `from` are not touched.
  const std::u32string text = U"王五\n李四\n赵六 钱七";
  std::vector<Span> spans = {{0, 5, Kind::Person, Source::Ner},
                             {0, 5, Kind::Person, Source::Ner},
                             {9, 11, Kind::Person, Source::Ner}};
  cut_names_at_line_breaks(text, spans, 1);
  EXPECT_EQ(spans, (std::vector<Span>{{0, 5, Kind::Person, Source::Ner},
                                      {0, 2, Kind::Person, Source::Ner},
                                      {3, 5, Kind::Person, Source::Ner},
                                      {9, 11, Kind::Person, Source::Ner}}));
}

TEST(NerKinds, TypeTable) {
  for (const char* t : {"name", "PERSON"}) EXPECT_EQ(ner_kind_for_type(t), Kind::Person) << t;
  for (const char* t : {"address", "LOC", "GPE", "FAC"}) {
    EXPECT_EQ(ner_kind_for_type(t), Kind::Address) << t;
  }
  for (const char* t : {"ORG", "company", "government", "organization"}) {
    EXPECT_EQ(ner_kind_for_type(t), Kind::Org) << t;
  }
  for (const char* t : {"MISC", "person", "Org", ""}) EXPECT_FALSE(ner_kind_for_type(t)) << t;
}

// ---- The tiny model on the real runtime -------------------------------------

std::unique_ptr<OnnxNerModel> tiny_model() {
  auto model = load_ner_model(kNerDir, true);
  EXPECT_TRUE(model.ok()) << model.error().full();
  return model.ok() ? std::move(*model) : nullptr;
}

Result<std::vector<Span>> run_on(NerModel& model, const std::string& text) {
  const TextView view = build_text_view(text);
  return model.run(view);
}

TEST(NerTinyModel, SpansOfOneWindow) {
  auto model = tiny_model();
  ASSERT_TRUE(model);
  auto spans = run_on(*model, "今天甲中乙来，丁在地，杂");
  ASSERT_TRUE(spans.ok()) << spans.error().full();
  EXPECT_EQ(*spans, (std::vector<Span>{{2, 5, Kind::Person, Source::Ner},
                                       {7, 8, Kind::Person, Source::Ner},
                                       {9, 10, Kind::Address, Source::Ner}}));
  auto none = run_on(*model, " \n\u3000");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(NerTinyModel, WindowsAreNotMerged) {
  // 300 tokens: window 0..253 and window 238..299. 丁 (S-PERSON) at token
  // 100 is seen once, at token 245 twice (both windows), at 290 once.
  std::string text;
  std::vector<std::size_t> persons = {100, 245, 290};
  for (std::size_t i = 0; i < 300; ++i) {
    const bool person = std::find(persons.begin(), persons.end(), i) != persons.end();
    text += person ? "丁" : "a ";
  }
  auto model = tiny_model();
  ASSERT_TRUE(model);
  auto spans = run_on(*model, text);
  ASSERT_TRUE(spans.ok()) << spans.error().full();
  const TextView view = build_text_view(text);
  std::vector<std::size_t> starts;
  for (const Span& s : *spans) starts.push_back(s.start);
  std::vector<std::size_t> expected;
  // Character positions: every "a " before a token takes two characters.
  for (std::size_t token : {100, 245, 245, 290}) {
    std::size_t persons_before = 0;
    for (std::size_t p : persons) persons_before += p < token ? 1 : 0;
    expected.push_back((token - persons_before) * 2 + persons_before);
  }
  EXPECT_EQ(starts, expected);
  for (std::size_t s : starts) EXPECT_EQ(view.chars[s], U'丁');
}

TEST(NerTinyModel, LowConfidenceSideList) {
  auto model = tiny_model();
  ASSERT_TRUE(model);
  // 丙 reads O at probability 0.65 (non_o 0.35) with S-ORG the best of the rest.
  const Span earlier{5, 6, Kind::Person, Source::Ner};
  struct Case {
    const char* name;
    std::optional<float> threshold;
    std::vector<Span> side_list;
  };
  const std::vector<Case> cases = {
      {"no threshold: the list is left as it was", std::nullopt, {earlier}},
      {"0.3: the doubtful token is an organisation in the list only",
       0.3f,
       {earlier, {1, 2, Kind::Org, Source::Ner}}},
      {"0.4: the token is not doubtful enough", 0.4f, {earlier}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->low_confidence = c.threshold;
    model->low_confidence_spans = {earlier};
    auto spans = run_on(*model, "张丙");
    ASSERT_TRUE(spans.ok()) << spans.error().full();
    EXPECT_TRUE(spans->empty());
    EXPECT_EQ(model->low_confidence_spans, c.side_list);
  }
}

TEST(NerTinyModel, AModelWithoutLogitsIsAnError) {
  // The OCR detector as a NER model: its only output is "prob".
  auto model = tiny_model();
  ASSERT_TRUE(model);
  auto det = build_onnx_session(std::string(OSTREL_TEST_DATA) + "/tiny_det.onnx");
  ASSERT_TRUE(det.ok());
  model->session = std::move(*det);
  model->low_confidence = 0.0f;
  auto spans = run_on(*model, "甲乙");
  ASSERT_FALSE(spans.ok());
  EXPECT_EQ(spans.error().full(), "实体识别模型的输出不对：没有 logits");
  EXPECT_TRUE(model->low_confidence_spans.empty());
}

TEST(NerTinyModel, WindowsWhereNoNameCanStandAreNotRun) {
  // A session without logits fails every window it runs, so only texts
  // whose windows are all left out come through.
  auto model = tiny_model();
  ASSERT_TRUE(model);
  auto det = build_onnx_session(std::string(OSTREL_TEST_DATA) + "/tiny_det.onnx");
  ASSERT_TRUE(det.ok());
  model->session = std::move(*det);
  std::string dashes;
  for (int i = 0; i < 2000; ++i) dashes += "1-";
  std::string one_character;
  for (int i = 0; i < 2000; ++i) one_character += "张";
  for (const std::string& text :
       {dashes, one_character, std::string("2023-05-06，13812345678。")}) {
    auto spans = run_on(*model, text);
    ASSERT_TRUE(spans.ok()) << text.substr(0, 20) << ": " << spans.error().full();
    EXPECT_TRUE(spans->empty());
  }
  // One letter after the repeat: the last window runs.
  EXPECT_FALSE(run_on(*model, one_character + "甲").ok());
}

TEST(NerTinyModel, TheSpansDoNotDependOnThePoolsThreads) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += i % 7 == 0 ? "甲中乙" : (i % 5 == 0 ? "丁" : "a ");
  std::vector<std::vector<Span>> runs;
  for (std::size_t threads : {1u, 3u}) {
    set_model_threads(threads);
    auto model = tiny_model();
    ASSERT_TRUE(model);
    auto spans = run_on(*model, text);
    ASSERT_TRUE(spans.ok()) << spans.error().full();
    runs.push_back(*spans);
  }
  EXPECT_FALSE(runs[0].empty());
  EXPECT_EQ(runs[0], runs[1]);
}

// The windows the layout repair leaves behind (names split over two lines)
// are run side by side on the pool; what the pass finds does not depend on
// how many threads it has.
TEST(NerTinyModel, TheWindowsAroundJoinedLinesDoNotDependOnThePoolsThreads) {
  // The joins lie further apart than two windows reach, so each has its own.
  std::string text;
  for (int i = 0; i < 12; ++i) {
    text += "今天的会议由甲中\n乙主持，丁在地。\n";
    for (int k = 0; k < 24; ++k) text += "大家都来了。";
    text += "\n";
  }
  auto repaired = repair_layout(text, true);
  ASSERT_TRUE(repaired);
  ASSERT_EQ(repaired->joins.size(), 12u);
  std::vector<std::vector<Span>> runs;
  for (std::size_t threads : {1u, 3u}) {
    set_model_threads(threads);
    Engine engine = new_engine(tiny_model());
    auto spans = detect(engine, text, true);
    ASSERT_TRUE(spans.ok()) << spans.error().full();
    runs.push_back(*spans);
  }
  EXPECT_GE(runs[0].size(), 12u);
  EXPECT_EQ(runs[0], runs[1]);
}

// Views run from several threads at once find, each, what one run after
// the other finds, the uncertain spans beside them.
TEST(NerTinyModel, ViewsRunApartFromSeveralThreadsAsOneAfterTheOther) {
  set_model_threads(3);
  auto model = tiny_model();
  ASSERT_TRUE(model);
  ASSERT_TRUE(model->runs_apart());
  model->low_confidence = 0.0f;
  std::vector<std::string> texts;
  for (int i = 0; i < 8; ++i) {
    std::string t;
    // Never a short repeat, which would hold no name.
    for (int k = 0; k <= i * 40; ++k)
      t += k % (i + 2) == 0 ? "甲中乙，" : (k % 7 == 0 ? "丁在地b " : "丁在地a ");
    texts.push_back(t);
  }
  std::vector<NerModel::Findings> alone;
  for (const std::string& t : texts) {
    const TextView view = build_text_view(t);
    auto found = model->run(view);
    ASSERT_TRUE(found.ok()) << found.error().full();
    alone.push_back({*found, std::exchange(model->low_confidence_spans, {})});
  }
  std::vector<std::optional<Result<NerModel::Findings>>> apart(texts.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    threads.emplace_back([&, i] { apart[i].emplace(model->run_apart(build_text_view(texts[i]))); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(model->low_confidence_spans.empty());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(apart[i] && apart[i]->ok()) << i;
    EXPECT_FALSE((**apart[i]).found.empty()) << i;
    EXPECT_EQ((**apart[i]).found, alone[i].found) << i;
    EXPECT_EQ((**apart[i]).unsure, alone[i].unsure) << i;
  }
}

TEST(NerTinyModel, TheDetectionPassFindsThePerson) {
  auto model = tiny_model();
  ASSERT_TRUE(model);
  Engine engine = new_engine(std::move(model));
  auto spans = detect(engine, "今天甲乙来开会", false);
  ASSERT_TRUE(spans.ok()) << spans.error().full();
  EXPECT_NE(std::find(spans->begin(), spans->end(), Span{2, 4, Kind::Person, Source::Ner}),
            spans->end());
}

}  // namespace
}  // namespace ostrel

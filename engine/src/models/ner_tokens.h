// The NER model's input side: word-piece tokens over the characters of a
// text, and the windows of tokens that one run of the model sees.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel {

using NerVocab = std::unordered_map<std::string, std::size_t>;

// One token: its vocabulary id and the characters [start, end) it covers.
// A text's tokens are held all at once (a megabyte of text is some 800,000
// of them), so each is kept in 12 bytes: no text the engine holds reaches
// 2^32 characters.
struct NerToken {
  uint32_t id = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const NerToken&) const = default;
};

// The length in bytes of the longest piece a word can be cut into: the
// longest entry, less the "##" of a continuation. No longer piece can match,
// so the greedy split never tries one and stays linear in the word.
std::size_t longest_vocab_piece(const NerVocab& vocab);

// The vocabulary's pieces of ASCII words (lower-case letters and digits,
// "##" before a continuation) as two trees of characters, built once with
// it: the longest piece at a place of a word is found by one walk from
// there, instead of a string and a lookup for every length tried.
class NerPieceTree {
 public:
  NerPieceTree() = default;
  explicit NerPieceTree(const NerVocab& vocab);
  bool empty() const { return nodes_.empty(); }
  // The longest piece of the lower-cased ASCII `word` from byte `p` (a
  // continuation when p > 0): its end and id; {p, 0} when there is none.
  std::pair<std::size_t, std::size_t> longest(std::string_view word, std::size_t p) const;

 private:
  static constexpr std::size_t kSymbols = 36;  // 0-9, a-z
  struct Node {
    std::array<uint32_t, kSymbols> next{};  // 0: no such child
    std::size_t id = 0;
    bool piece = false;
  };
  std::vector<Node> nodes_;  // [0] begins a word, [1] a continuation
};

// White space is skipped; a run of ASCII letters and digits is lower-cased
// and split greedily, longest piece first ("##" before a continuation), an
// unmatched tail becoming one `unk_id` token; every other character is one
// token, looked up by its simple lower-case form.
// With `char_ids` (see single_char_ids), the characters it covers are
// looked up there instead, and with `pieces` (built from the same
// vocabulary) the pieces of words, with the same result.
std::vector<NerToken> tokenize_for_ner(std::u32string_view chars, const NerVocab& vocab,
                                       std::size_t unk_id, std::size_t longest_piece,
                                       const std::vector<uint32_t>* char_ids = nullptr,
                                       const NerPieceTree* pieces = nullptr);

// The token id of every character of the Basic Multilingual Plane read
// alone (by its simple lower-case form), built once with the vocabulary:
// a text's characters are then looked up without a string each.
std::vector<uint32_t> single_char_ids(const NerVocab& vocab, std::size_t unk_id);

// Whether a name can stand at each token: one that holds a letter of any
// script, outside a stretch where the tokens repeat with a short period (a
// page of one character, or of "1-" over and over). The model runs over a
// window only when one of its tokens can hold a name; the windows stay where
// they are, so a window that runs reads what it read before.
std::vector<bool> nameable_tokens(std::u32string_view chars, const std::vector<NerToken>& tokens);

// Repeats of this period or shorter, over this many tokens in a row, hold no
// name: a short sentence with a number in it, written over and over, is
// one (a period of eight left a megabyte of such a sentence to the model).
inline constexpr std::size_t kNerRepeatPeriod = 16;
inline constexpr std::size_t kNerRepeatRun = 48;

// Tokens per run of the model (the [CLS] and [SEP] ids come on top) and the
// tokens two neighbouring runs share.
inline constexpr std::size_t kNerWindowTokens = 254;
inline constexpr std::size_t kNerWindowOverlap = 16;

struct TokenWindow {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const TokenWindow&) const = default;
};

// The windows over n tokens: 0, 238, 476, … until one reaches the end.
std::vector<TokenWindow> ner_token_windows(std::size_t n);

}  // namespace ostrel

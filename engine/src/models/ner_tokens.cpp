#include "models/ner_tokens.h"

#include <utf8proc.h>

#include <algorithm>

#include "text/unicode.h"

namespace ostrel {

namespace {

char32_t simple_lower(char32_t c) {
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

// The child slot of a lower-case ASCII letter or digit; kSymbols for any
// other byte.
std::size_t symbol_of(char c, std::size_t none) {
  if (c >= '0' && c <= '9') return static_cast<std::size_t>(c - '0');
  if (c >= 'a' && c <= 'z') return 10 + static_cast<std::size_t>(c - 'a');
  return none;
}

NerToken token_of(std::size_t id, std::size_t start, std::size_t end) {
  return {static_cast<uint32_t>(id), static_cast<uint32_t>(start), static_cast<uint32_t>(end)};
}

// The pieces of one lower-cased ASCII word starting at character `at`,
// found in the tree.
void split_word(const std::string& word, std::size_t at, const NerPieceTree& pieces,
                std::size_t unk_id, std::vector<NerToken>& out) {
  std::size_t p = 0;
  while (p < word.size()) {
    const auto [end, id] = pieces.longest(word, p);
    if (end == p) {
      out.push_back(token_of(unk_id, at + p, at + word.size()));
      return;
    }
    out.push_back(token_of(id, at + p, at + end));
    p = end;
  }
}

// The same, found by looking up every length from the longest down.
void split_word(const std::string& word, std::size_t at, const NerVocab& vocab, std::size_t unk_id,
                std::size_t longest_piece, std::vector<NerToken>& out) {
  std::string candidate;
  std::size_t p = 0;
  while (p < word.size()) {
    bool found = false;
    for (std::size_t e = std::min(word.size(), p + longest_piece); e > p; --e) {
      candidate.assign(p > 0 ? "##" : "");
      candidate.append(word, p, e - p);
      if (auto it = vocab.find(candidate); it != vocab.end()) {
        out.push_back(token_of(it->second, at + p, at + e));
        p = e;
        found = true;
        break;
      }
    }
    if (!found) {
      out.push_back(token_of(unk_id, at + p, at + word.size()));
      return;
    }
  }
}

// The same id over the same characters: distinct characters all read as
// the unknown token are no repeat.
bool same_token(std::u32string_view chars, const NerToken& a, const NerToken& b) {
  return a.id == b.id && a.end - a.start == b.end - b.start &&
         chars.substr(a.start, a.end - a.start) == chars.substr(b.start, b.end - b.start);
}

}  // namespace

NerPieceTree::NerPieceTree(const NerVocab& vocab) {
  nodes_.resize(2);
  for (const auto& [entry, id] : vocab) {
    const bool continuation = entry.starts_with("##");
    const std::string_view body = std::string_view(entry).substr(continuation ? 2 : 0);
    if (body.empty() || !std::all_of(body.begin(), body.end(),
                                     [](char c) { return symbol_of(c, kSymbols) < kSymbols; })) {
      continue;
    }
    std::size_t node = continuation ? 1 : 0;
    for (char c : body) {
      const std::size_t s = symbol_of(c, kSymbols);
      if (nodes_[node].next[s] == 0) {
        nodes_[node].next[s] = static_cast<uint32_t>(nodes_.size());
        nodes_.emplace_back();
      }
      node = nodes_[node].next[s];
    }
    nodes_[node].id = id;
    nodes_[node].piece = true;
  }
}

std::pair<std::size_t, std::size_t> NerPieceTree::longest(std::string_view word,
                                                          std::size_t p) const {
  std::pair<std::size_t, std::size_t> found{p, 0};
  std::size_t node = p > 0 ? 1 : 0;
  for (std::size_t e = p; e < word.size(); ++e) {
    const std::size_t s = symbol_of(word[e], kSymbols);
    if (s == kSymbols || nodes_[node].next[s] == 0) break;
    node = nodes_[node].next[s];
    if (nodes_[node].piece) found = {e + 1, nodes_[node].id};
  }
  return found;
}

std::size_t longest_vocab_piece(const NerVocab& vocab) {
  std::size_t longest = 0;
  for (const auto& [entry, id] : vocab) {
    const bool continuation = entry.starts_with("##");
    longest = std::max(longest, entry.size() - (continuation ? 2 : 0));
  }
  return longest;
}

std::vector<uint32_t> single_char_ids(const NerVocab& vocab, std::size_t unk_id) {
  std::vector<uint32_t> ids(0x10000, static_cast<uint32_t>(unk_id));
  std::string single;
  for (char32_t c = 0; c < ids.size(); ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // no scalar value
    single.clear();
    append_utf8(single, simple_lower(c));
    if (auto it = vocab.find(single); it != vocab.end()) ids[c] = static_cast<uint32_t>(it->second);
  }
  return ids;
}

std::vector<NerToken> tokenize_for_ner(std::u32string_view chars, const NerVocab& vocab,
                                       std::size_t unk_id, std::size_t longest_piece,
                                       const std::vector<uint32_t>* char_ids,
                                       const NerPieceTree* pieces) {
  std::vector<NerToken> tokens;
  // Every token holds a character: reserved once, touched only as far as
  // the tokens reach, never moved.
  tokens.reserve(chars.size());
  std::string word;
  std::string single;
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    if (is_white_space(c)) {
      ++i;
    } else if (is_ascii_alnum(c)) {
      std::size_t j = i;
      word.clear();
      while (j < chars.size() && is_ascii_alnum(chars[j])) {
        word.push_back(static_cast<char>(ascii_lower(chars[j])));
        ++j;
      }
      if (pieces && !pieces->empty()) {
        split_word(word, i, *pieces, unk_id, tokens);
      } else {
        split_word(word, i, vocab, unk_id, longest_piece, tokens);
      }
      i = j;
    } else if (char_ids && c < char_ids->size()) {
      tokens.push_back(token_of((*char_ids)[c], i, i + 1));
      ++i;
    } else {
      single.clear();
      append_utf8(single, simple_lower(c));
      auto it = vocab.find(single);
      tokens.push_back(token_of(it == vocab.end() ? unk_id : it->second, i, i + 1));
      ++i;
    }
  }
  return tokens;
}

std::vector<bool> nameable_tokens(std::u32string_view chars, const std::vector<NerToken>& tokens) {
  std::vector<bool> nameable(tokens.size(), false);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const NerToken& t = tokens[i];
    for (std::size_t c = t.start; c < t.end && c < chars.size(); ++c) {
      if (is_alphabetic(chars[c])) {
        nameable[i] = true;
        break;
      }
    }
  }
  // Nameable tokens among the first k, before any repeat is unmarked: a
  // repeat over none of them has nothing to unmark, and its characters are
  // not compared (a megabyte of "1-" is one such repeat, for each period).
  std::vector<uint32_t> nameable_before(tokens.size() + 1, 0);
  for (std::size_t i = 0; i < tokens.size(); ++i)
    nameable_before[i + 1] = nameable_before[i] + (nameable[i] ? 1 : 0);
  if (nameable_before.back() == 0) return nameable;
  // Token j repeats token j - p; a run of such j from `from` to `to` means
  // tokens from - p to to repeat one pattern of p tokens. Only where the ids
  // repeat that long are the characters compared: a repeat has the same id.
  auto unmark_repeats = [&](std::size_t p, std::size_t from, std::size_t to) {
    if (nameable_before[to] == nameable_before[from - p]) return;
    std::size_t run = 0;
    for (std::size_t j = from; j <= to; ++j) {
      if (j < to && same_token(chars, tokens[j], tokens[j - p])) {
        ++run;
        continue;
      }
      if (run >= kNerRepeatRun)
        std::fill(nameable.begin() + static_cast<std::ptrdiff_t>(j - run - p),
                  nameable.begin() + static_cast<std::ptrdiff_t>(j), false);
      run = 0;
    }
  };
  const std::size_t n = tokens.size();
  for (std::size_t p = 1; p <= kNerRepeatPeriod; ++p) {
    std::size_t run = 0;
    for (std::size_t j = p; j <= n; ++j) {
      // Outside a run, a run long enough to count that starts in the next
      // kNerRepeatRun tokens holds the last of them: where that one differs,
      // none starts there, and they are passed over.
      while (run == 0 && j + kNerRepeatRun <= n &&
             tokens[j + kNerRepeatRun - 1].id != tokens[j + kNerRepeatRun - 1 - p].id) {
        j += kNerRepeatRun;
      }
      if (j < n && tokens[j].id == tokens[j - p].id) {
        ++run;
        continue;
      }
      if (run >= kNerRepeatRun) unmark_repeats(p, j - run, j);
      run = 0;
    }
  }
  return nameable;
}

std::vector<TokenWindow> ner_token_windows(std::size_t n) {
  std::vector<TokenWindow> windows;
  if (n == 0) return windows;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(start + kNerWindowTokens, n);
    windows.push_back({start, end});
    if (end == n) break;
    start = end - kNerWindowOverlap;
  }
  return windows;
}

}  // namespace ostrel

// The named-entity model: its session, the word-piece vocabulary and the
// label names, run over a text in windows of tokens.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "models/ner.h"
#include "models/ner_tokens.h"
#include "models/onnx_runtime.h"

namespace ostrel {

class OnnxNerModel : public NerModel {
 public:
  // Person, Address and Org spans of the view; with a `low_confidence`
  // threshold, the spans only the threshold finds go to the side list.
  Result<std::vector<Span>> run(const TextView& view) override;
  // The same run: it reads only what loading set, so views may be run from
  // several threads at once.
  bool runs_apart() const override { return true; }
  Result<Findings> run_apart(const TextView& view) override;

  OnnxSession session;
  NerVocab vocab;
  std::size_t longest_piece = 0;   // longest_vocab_piece(vocab), set with it
  std::vector<uint32_t> char_ids;  // single_char_ids(vocab, unk_id), or empty
  NerPieceTree pieces;             // NerPieceTree(vocab), or empty
  std::vector<std::string> labels;
  // Windows of the same length one run of the session labels at most: 1
  // for a model whose inputs take one window, kNerWindowsARun for one that
  // takes any number (set by loading).
  std::size_t batch_windows = 1;
  std::size_t unk_id = 100;
  std::size_t cls_id = 100;
  std::size_t sep_id = 100;
};

// Token ids of a "vocab.txt" text: one token per line, its 0-based line
// number its id; "\r\n" ends a line like "\n"; a later duplicate wins.
std::unordered_map<std::string, std::size_t> read_vocab(std::string_view text);

// Windows one run labels at most, for a model whose inputs take any number.
inline constexpr std::size_t kNerWindowsARun = 8;

// Label names of a "labels.json" text: a JSON array of strings.
Result<std::vector<std::string>> read_labels(std::string_view text);

// "实体识别模型的输出不对：{shape}".
Error ner_output_error(const std::string& shape);

// The NER model from `dir` (the `ner` folder): "model.int8.onnx" when
// `quantized`, else "model.onnx".
Result<std::unique_ptr<OnnxNerModel>> load_ner_model(const std::string& dir, bool quantized);

}  // namespace ostrel

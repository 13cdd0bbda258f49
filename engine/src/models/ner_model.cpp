#include "models/ner_model.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "core/job_control.h"
#include "models/ner_labels.h"
#include "models/ocr_engine.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// The whole of a small file beside the model, as UTF-8 text.
Result<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error_from_io(std::error_code(errno ? errno : ENOENT, std::generic_category()));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return error_from_io(std::make_error_code(std::errc::io_error));
  if (!is_valid_utf8(bytes))
    return error_from_io(std::make_error_code(std::errc::illegal_byte_sequence));
  return bytes;
}

std::size_t id_or_100(const std::unordered_map<std::string, std::size_t>& vocab,
                      const char* token) {
  auto it = vocab.find(token);
  return it == vocab.end() ? 100 : it->second;
}

// The logits of one window of ids: L rows of C classes.
struct WindowLogits {
  TensorOutput output;
  std::size_t classes = 0;
};

Result<WindowLogits> run_window(const OnnxSession& session, const std::vector<int64_t>& ids) {
  static const std::string kLogits = "logits";
  const auto& outputs = session.output_names();
  if (std::find(outputs.begin(), outputs.end(), kLogits) == outputs.end()) {
    return ner_output_error("没有 logits");
  }
  const std::vector<int64_t> mask(ids.size(), 1);
  const std::vector<int64_t> types(ids.size(), 0);
  const std::vector<int64_t> shape{1, static_cast<int64_t>(ids.size())};
  const std::size_t bytes = ids.size() * sizeof(int64_t);
  std::vector<TensorInput> inputs{
      {"input_ids", TensorType::Int64, ids.data(), bytes, shape},
      {"attention_mask", TensorType::Int64, mask.data(), bytes, shape},
      {"token_type_ids", TensorType::Int64, types.data(), bytes, shape},
  };
  auto out = run_session(session, inputs, kLogits);
  if (!out.ok()) return std::move(out).error();
  const std::vector<int64_t>& dims = out->shape;
  const int64_t classes = dims.size() >= 3 ? dims[2] : 0;
  if (!out->is_float() || classes <= 0 ||
      out->count / static_cast<std::size_t>(classes) < ids.size()) {
    return ner_output_error(out->shape_text());
  }
  return WindowLogits{std::move(*out), static_cast<std::size_t>(classes)};
}

}  // namespace

Error ner_output_error(const std::string& shape) {
  return error_from_message("实体识别模型的输出不对：" + shape);
}

Result<std::vector<Span>> OnnxNerModel::run(const TextView& view) {
  std::vector<Span> found;
  const std::vector<NerToken> tokens = tokenize_for_ner(view.chars, vocab, unk_id, longest_piece);
  if (tokens.empty()) return found;
  const std::size_t o_label = o_label_index(labels);
  std::vector<Span> unsure;
  std::vector<int64_t> ids;
  std::vector<NerToken> window_tokens;
  std::vector<std::size_t> best;
  std::vector<std::size_t> relabelled;
  for (const TokenWindow& w : ner_token_windows(tokens.size())) {
    if (auto stop = job_interrupted()) return std::move(*stop);
    window_tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(w.start),
                         tokens.begin() + static_cast<std::ptrdiff_t>(w.end));
    ids.clear();
    ids.push_back(static_cast<int64_t>(cls_id));
    for (const NerToken& t : window_tokens) ids.push_back(static_cast<int64_t>(t.id));
    ids.push_back(static_cast<int64_t>(sep_id));
    auto logits = run_window(session, ids);
    if (!logits.ok()) return std::move(logits).error();
    // Row 0 is [CLS]; the rows of the window's tokens follow it.
    const std::vector<TokenScore> scores = token_label_scores(
        logits->output.floats() + logits->classes, window_tokens.size(), logits->classes, o_label);
    best.clear();
    for (const TokenScore& s : scores) best.push_back(s.best);
    const std::size_t found_before = found.size();
    decode_bioes(window_tokens, best, labels, found);
    widen_to_whole_words(view.chars, found, found_before);
    cut_names_at_line_breaks(view.chars, found, found_before);
    if (!low_confidence) continue;
    relabelled.clear();
    for (const TokenScore& s : scores) {
      const bool doubtful = s.best == o_label && *low_confidence <= s.non_o;
      relabelled.push_back(doubtful ? s.best_non_o : s.best);
    }
    if (relabelled != best) {
      const std::size_t unsure_before = unsure.size();
      decode_bioes(window_tokens, relabelled, labels, unsure);
      widen_to_whole_words(view.chars, unsure, unsure_before);
      cut_names_at_line_breaks(view.chars, unsure, unsure_before);
    }
  }
  // Spans of an earlier window are dropped with a later window's error, so
  // the side list only grows once every window ran.
  low_confidence_spans.insert(low_confidence_spans.end(), unsure.begin(), unsure.end());
  return found;
}

std::unordered_map<std::string, std::size_t> read_vocab(std::string_view text) {
  std::unordered_map<std::string, std::size_t> vocab;
  std::size_t line = 0;
  for_each_line(text, [&](std::string_view token) { vocab[std::string(token)] = line++; });
  return vocab;
}

Result<std::vector<std::string>> read_labels(std::string_view text) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return error_from_json(e.what()).with_context("labels.json 不是 JSON");
  }
  if (!value.is_array()) return error_from_json("labels.json 应是字符串数组");
  std::vector<std::string> labels;
  for (const auto& item : value) {
    if (!item.is_string()) return error_from_json("labels.json 应是字符串数组");
    labels.push_back(item.get<std::string>());
  }
  return labels;
}

Result<std::unique_ptr<OnnxNerModel>> load_ner_model(const std::string& dir, bool quantized) {
  auto model = std::make_unique<OnnxNerModel>();
  auto session = build_session(join_model_path(dir, quantized ? "model.int8.onnx" : "model.onnx"),
                               "加载模型失败: {}", OptionOrder::ThreadsFirst);
  if (!session.ok()) return std::move(session).error();
  model->session = std::move(*session);
  auto vocab = read_text_file(join_model_path(dir, "vocab.txt"));
  if (!vocab.ok()) return std::move(vocab).error();
  model->vocab = read_vocab(*vocab);
  model->longest_piece = longest_vocab_piece(model->vocab);
  auto labels_text = read_text_file(join_model_path(dir, "labels.json"));
  if (!labels_text.ok()) return std::move(labels_text).error();
  auto labels = read_labels(*labels_text);
  if (!labels.ok()) return std::move(labels).error();
  model->labels = std::move(*labels);
  model->unk_id = id_or_100(model->vocab, "[UNK]");
  model->cls_id = id_or_100(model->vocab, "[CLS]");
  model->sep_id = id_or_100(model->vocab, "[SEP]");
  return model;
}

}  // namespace ostrel

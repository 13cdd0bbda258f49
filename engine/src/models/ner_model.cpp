#include "models/ner_model.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "models/ocr_engine.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// The whole of a small file beside the model, as UTF-8 text.
Result<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error_from_io(std::error_code(errno ? errno : ENOENT, std::generic_category()));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return error_from_io(std::make_error_code(std::errc::io_error));
  if (!is_valid_utf8(bytes)) return error_from_io(std::make_error_code(std::errc::illegal_byte_sequence));
  return bytes;
}

std::size_t id_or_100(const std::unordered_map<std::string, std::size_t>& vocab, const char* token) {
  auto it = vocab.find(token);
  return it == vocab.end() ? 100 : it->second;
}

}  // namespace

Result<std::vector<Span>> OnnxNerModel::run(const TextView&) {
  return error_from_message("命名实体模型还不能在这里运行");
}

std::unordered_map<std::string, std::size_t> read_vocab(std::string_view text) {
  std::unordered_map<std::string, std::size_t> vocab;
  std::size_t line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view token = text.substr(start, end - start);
    if (end < text.size() && !token.empty() && token.back() == '\r') token.remove_suffix(1);
    vocab[std::string(token)] = line++;
    start = next;
  }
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

#include "models/ner_model.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "core/job_control.h"
#include "models/model_threads.h"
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

// How many windows per thread of the model's pool are labelled before their
// spans are read: enough to keep every thread busy, few enough that their
// labels take little memory on a long text.
constexpr std::size_t kWindowsAtOnce = 8;

// A thread of the pool is asked for every two windows of a share, the
// caller's first: a window takes some 80 µs of one core, about what waking
// a thread and bringing the model's memory into its caches costs, so a
// helper woken for one window costs about as much as it saves, while the
// windows of a request of a few kilobytes still run on the idle cores
// beside the other engines' (five windows: three threads, two rounds, as
// with a thread for each window but with fewer wake-ups).
constexpr std::size_t kWindowsPerThread = 2;

// A model that takes several windows a run gets them spread evenly over the
// threads instead, one run a thread and a whole run's windows a thread: a
// request of a few kilobytes (up to eight windows) runs on the caller's
// thread alone. Handed to a helper, its windows cost more CPU than they
// saved in wait: the helper's wake-up and the model's memory fetched into
// another core's caches took longer than a few windows' work, most of all
// on processors whose 8-bit products take three instructions (AVX2)
// rather than one.
constexpr std::size_t kWindowsARunAtLeast = kNerWindowsARun;

// Each run on one thread of the pool (models/model_threads.h).
constexpr int kOneThreadARun = 1;

// The logits of `count` windows of `length` ids each: count × length rows
// of C classes.
struct WindowLogits {
  TensorOutput output;
  std::size_t classes = 0;
};

Result<WindowLogits> run_windows(const OnnxSession& session, const std::vector<int64_t>& ids,
                                 std::size_t count, std::size_t length) {
  static const std::string kLogits = "logits";
  const auto& outputs = session.output_names();
  if (std::find(outputs.begin(), outputs.end(), kLogits) == outputs.end()) {
    return ner_output_error("没有 logits");
  }
  const std::vector<int64_t> mask(ids.size(), 1);
  const std::vector<int64_t> types(ids.size(), 0);
  const std::vector<int64_t> shape{static_cast<int64_t>(count), static_cast<int64_t>(length)};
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

// The labels of one window's tokens: the best ones, and with a threshold
// the relabelled ones (see OnnxNerModel::run).
struct WindowLabels {
  std::vector<std::size_t> best;
  std::vector<std::size_t> relabelled;
  std::optional<Error> failure;
};

// The labels of the `count` windows from `windows[first]` on, all of one
// length, in one run: into `out[0 .. count)`.
void label_windows(const OnnxNerModel& model, const std::vector<NerToken>& tokens,
                   const std::vector<TokenWindow>& windows, std::size_t first, std::size_t count,
                   std::size_t o_label, WindowLabels* out) {
  auto fail = [&](Error e) {
    for (std::size_t k = 0; k < count; ++k) out[k].failure = e;
  };
  if (auto stop = job_interrupted()) return fail(std::move(*stop));
  // Each window's ids: [CLS], its tokens, [SEP].
  const std::size_t length = windows[first].end - windows[first].start + 2;
  std::vector<int64_t> ids;
  ids.reserve(count * length);
  for (std::size_t k = 0; k < count; ++k) {
    const TokenWindow& w = windows[first + k];
    ids.push_back(static_cast<int64_t>(model.cls_id));
    for (std::size_t i = w.start; i < w.end; ++i) ids.push_back(static_cast<int64_t>(tokens[i].id));
    ids.push_back(static_cast<int64_t>(model.sep_id));
  }
  auto logits = run_windows(model.session, ids, count, length);
  if (!logits.ok()) return fail(std::move(logits).error());
  const std::size_t classes = logits->classes;
  for (std::size_t k = 0; k < count; ++k) {
    WindowLabels& labels = out[k];
    // Row 0 of a window is [CLS]; the rows of its tokens follow it.
    const float* rows = logits->output.floats() + (k * length + 1) * classes;
    if (!model.low_confidence) {
      token_best_labels(rows, length - 2, classes, labels.best);
      continue;
    }
    const std::vector<TokenScore> scores = token_label_scores(rows, length - 2, classes, o_label);
    labels.best.reserve(scores.size());
    for (const TokenScore& s : scores) labels.best.push_back(s.best);
    const float threshold = *model.low_confidence;
    labels.relabelled.reserve(scores.size());
    for (const TokenScore& s : scores) {
      const bool doubtful = s.best == o_label && threshold <= s.non_o;
      labels.relabelled.push_back(doubtful ? s.best_non_o : s.best);
    }
  }
}

// The windows of one share cut into runs: [start, end) indexes of the
// windows, each run of windows of one length and at most `per_run` long.
std::vector<std::pair<std::size_t, std::size_t>> runs_of_windows(
    const std::vector<TokenWindow>& windows, std::size_t first, std::size_t count,
    std::size_t per_run) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  auto length = [&](std::size_t i) { return windows[i].end - windows[i].start; };
  for (std::size_t i = first; i < first + count; ++i) {
    if (runs.empty() || runs.back().second - runs.back().first == per_run ||
        length(runs.back().first) != length(i)) {
      runs.emplace_back(i, i + 1);
    } else {
      runs.back().second = i + 1;
    }
  }
  return runs;
}

}  // namespace

Error ner_output_error(const std::string& shape) {
  return error_from_message("实体识别模型的输出不对：" + shape);
}

Result<std::vector<Span>> OnnxNerModel::run(const TextView& view) {
  auto findings = run_apart(view);
  if (!findings.ok()) return std::move(findings).error();
  low_confidence_spans.insert(low_confidence_spans.end(), findings->unsure.begin(),
                              findings->unsure.end());
  return std::move(findings->found);
}

Result<NerModel::Findings> OnnxNerModel::run_apart(const TextView& view) {
  // Only windows with a letter in them are run (nameable_tokens): a text
  // without one (digits and signs, a megabyte of "1-") is not tokenised.
  if (std::none_of(view.chars.begin(), view.chars.end(),
                   [](char32_t c) { return is_alphabetic(c); }))
    return Findings{};
  std::vector<Span> found;
  const std::vector<NerToken> tokens = tokenize_for_ner(
      view.chars, vocab, unk_id, longest_piece, char_ids.empty() ? nullptr : &char_ids, &pieces);
  if (tokens.empty()) return Findings{};
  const std::size_t o_label = o_label_index(labels);
  std::vector<TokenWindow> windows = ner_token_windows(tokens.size());
  const std::vector<bool> nameable = nameable_tokens(view.chars, tokens);
  std::erase_if(windows, [&](const TokenWindow& w) {
    return std::none_of(nameable.begin() + static_cast<std::ptrdiff_t>(w.start),
                        nameable.begin() + static_cast<std::ptrdiff_t>(w.end),
                        [](bool b) { return b; });
  });
  std::vector<Span> unsure;
  // The windows run side by side on the model's threads, a share of them
  // at a time so that the labels waiting to be read stay few; they are read
  // in text order, as one after the other would give them.
  const std::size_t threads = model_threads();
  const std::size_t share = kWindowsAtOnce * threads;
  std::vector<WindowLabels> labelled;
  for (std::size_t first = 0; first < windows.size(); first += share) {
    if (auto stop = job_interrupted()) return std::move(*stop);
    const std::size_t count = std::min(share, windows.size() - first);
    labelled.assign(count, WindowLabels{});
    const std::size_t per_run =
        std::clamp((count + threads - 1) / threads, std::min(kWindowsARunAtLeast, batch_windows),
                   std::max<std::size_t>(batch_windows, 1));
    const auto runs = runs_of_windows(windows, first, count, per_run);
    run_on_model_threads(
        runs.size(),
        [&](std::size_t r) {
          const auto [from, to] = runs[r];
          WindowLabels* out = labelled.data() + (from - first);
          try {
            label_windows(*this, tokens, windows, from, to - from, o_label, out);
          } catch (const std::exception& e) {
            out->failure = error_from_message(std::string("实体识别失败：") + e.what());
          } catch (...) {
            out->failure = error_from_message("实体识别失败");
          }
        },
        per_run > 1 ? 1 : kWindowsPerThread);
    for (std::size_t k = 0; k < count; ++k) {
      WindowLabels& w = labelled[k];
      if (w.failure) return std::move(*w.failure);
      const TokenWindow& window = windows[first + k];
      const std::span<const NerToken> window_tokens(tokens.data() + window.start,
                                                    window.end - window.start);
      const std::size_t found_before = found.size();
      decode_bioes(window_tokens, w.best, labels, found);
      widen_to_whole_words(view.chars, found, found_before);
      cut_names_at_line_breaks(view.chars, found, found_before);
      if (!low_confidence || w.relabelled == w.best) continue;
      const std::size_t unsure_before = unsure.size();
      decode_bioes(window_tokens, w.relabelled, labels, unsure);
      widen_to_whole_words(view.chars, unsure, unsure_before);
      cut_names_at_line_breaks(view.chars, unsure, unsure_before);
    }
  }
  // Spans of an earlier window are dropped with a later window's error, so
  // the side list only grows once every window ran.
  return Findings{std::move(found), std::move(unsure)};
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
                               "加载模型失败: {}", OptionOrder::ThreadsFirst,
                               SessionMemory::OwnArena, kOneThreadARun);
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
  model->char_ids = single_char_ids(model->vocab, model->unk_id);
  model->pieces = NerPieceTree(model->vocab);
  // A model whose input_ids leave their first dimension open takes several
  // windows a run.
  auto dims = input_dimensions(model->session, 0);
  if (dims.ok() && dims->size() == 2 && (*dims)[0] < 0) model->batch_windows = kNerWindowsARun;
  return model;
}

}  // namespace ostrel

#include "main/model_loader.h"

#include <filesystem>
#include <iostream>

namespace ostrel {

namespace {

// This build carries no model runtime yet: a folder that is there is still
// reported as unusable, so that the server says plainly that it runs with
// rules only.
Error model_unavailable(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    return error_from_message("找不到模型目录").with_context("模型文件缺失");
  }
  return error_from_message("这个版本还不能运行识别模型");
}

}  // namespace

LoadedEngine load_engine(const Config& config) {
  LoadedEngine out;
  std::filesystem::path ner_folder = std::filesystem::path(config.models) / "ner";
  Error ner_error = model_unavailable(ner_folder);
  out.ner_warning =
      "识别模型加载失败（" + ner_folder.string() + "）：" + ner_error.full() + "，先只用规则识别";
  out.engine = new_engine(nullptr);

  std::filesystem::path ocr_folder = std::filesystem::path(config.models) / "ppocr";
  Error ocr_error = model_unavailable(ocr_folder);
  std::cerr << "文字识别模型加载失败（" << ocr_folder.string() << "）：" << ocr_error.full()
            << "，扫描件和图片不能处理" << std::endl;
  return out;
}

}  // namespace ostrel

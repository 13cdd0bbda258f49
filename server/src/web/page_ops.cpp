#include "web/page_ops.h"

namespace ostrel {

namespace {

Error not_yet(std::string_view what) {
  return error_from_message("这个版本还不能" + std::string(what));
}

// page + 1 in decimal, also for the largest page number.
std::string one_based(std::size_t page) {
  if (page != SIZE_MAX) return std::to_string(page + 1);
  std::string digits = std::to_string(page);
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

}  // namespace

const PageOps& default_page_ops() {
  static const PageOps ops{
      .document_page_sizes = [](const Document&) { return std::vector<std::pair<float, float>>{}; },
      .page_preview_jpeg = [](const Document&, std::size_t,
                              uint32_t) -> Result<std::string> { return not_yet("生成页面预览"); },
      .page_regions = [](const Document&,
                         std::size_t) -> Result<std::vector<PageRegion>> {
        return std::vector<PageRegion>{};
      },
      .span_regions = [](const Document&, std::size_t,
                         std::size_t) { return std::vector<PageBox>{}; },
      .export_blackout =
          [](const Document& doc, const std::vector<Span>& spans, const std::vector<PageBox>&) {
            return blackout_export_unavailable(doc, spans);
          },
  };
  return ops;
}

bool has_page_geometry(const Document& doc) {
  return doc.pdf != nullptr || doc.ocr_text != nullptr;
}

Error no_such_page_error(std::size_t page) {
  return error_from_message("没有第 " + one_based(page) + " 页");
}

Result<void> check_page(const PageOps& ops, const Document& doc, std::size_t page) {
  if (!has_page_geometry(doc)) return error_from_message("这个文件没有页面");
  const auto sizes = ops.document_page_sizes(doc);
  if (!sizes.empty() && page >= sizes.size()) return no_such_page_error(page);
  return {};
}

}  // namespace ostrel

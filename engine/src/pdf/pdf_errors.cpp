#include "pdf/pdf_errors.h"

#include <string>

namespace ostrel {
namespace {

std::string page_number(std::size_t page_index) {
  return std::to_string(page_index + 1);
}

}  // namespace

Error pdfium_load_error(const Error& why) {
  // The loader's own text names the server's folders, which are nobody's
  // business but the operator's (the start line tells them); a client
  // only learns which of the two failures it was.
  const std::string& first = why.plain();
  const std::string reason = first.starts_with("缺少函数 ") ? first : "libpdfium.so 打不开";
  return error_from_message("PDF 组件没有加载成功（" + reason + "），请重新安装Veskor");
}

Error pdf_open_error(bool needs_password) {
  return error_from_message(
      needs_password
          ? "这个 PDF 加了密：请在 PDF 阅读器里取消密码，或「打印为 PDF」后再试"
          : "PDF 文件打不开，可能已损坏：请用 PDF 阅读器「另存为」或「打印为 PDF」后再试");
}

Error page_text_error(std::size_t page_index, std::string_view why) {
  return error_from_message("第 " + page_number(page_index) + " 页的文字读不出来：" +
                            std::string(why));
}

Error no_such_page_error(std::size_t page_index, std::string_view why) {
  return error_from_message("没有第 " + page_number(page_index) + " 页：" + std::string(why));
}

Error page_render_error(std::size_t page_index, std::string_view why) {
  return error_from_message("第 " + page_number(page_index) + " 页渲染失败：" + std::string(why));
}

}  // namespace ostrel

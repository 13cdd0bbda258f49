/*
 * Builds the messages of the built-in PDF path. Each function wraps fixed Chinese text in an Error
 * through error_from_message, sometimes with the caller's reason or numbers appended. The two
 * limit functions instead return bare strings, which the extractor carries in its own stop signal
 * and turns into an Error later.
 */
#include "pdf_builtin/fallback_errors.h"

namespace ostrel {

// Reuses the wording of the Scanned error as plain text, so both places show the same words.
std::string fmt_scanned_text() {
  return error_scanned().plain();
}

Error pdf_structure_error() {
  return error_from_message("PDF 文件结构损坏，请用 PDF 阅读器「另存为」或「打印为 PDF」后再试");
}

Error pdf_encrypted_error() {
  return error_from_message(
      "这个 PDF 加了密：可能设有打开密码，或用了暂不支持的加密方式。请在 PDF "
      "阅读器里取消密码，或「打印为 PDF」后再试");
}

Error pdf_aes256_error() {
  return error_from_message(
      "这个 PDF 加了密：可能设有打开密码，或用了暂不支持的 AES-256 加密。请在 PDF "
      "阅读器里取消密码，或「打印为 PDF」后再试");
}

Error pdf_text_error(std::string_view why) {
  return error_from_message("PDF 文字读取失败：" + std::string(why));
}

Error pdf_font_error() {
  return error_from_message("PDF 里的字体无法解析，请用 PDF 阅读器「打印为 PDF」后再试");
}

std::string content_limit_text() {
  return "内容流超过 256 MiB";
}
std::string text_limit_text() {
  return "文字超过 256 MiB";
}

Error image_read_error(std::string_view why) {
  return error_from_message("读取图片失败：" + std::string(why));
}

// Goes through image_read_error, so the text carries both prefixes: a 0 by 5 image reads
// 读取图片失败：图片尺寸不合理（0×5）.
Error image_size_error(int64_t width, int64_t height) {
  return image_read_error("图片尺寸不合理（" + std::to_string(width) + "×" +
                          std::to_string(height) + "）");
}

Error scan_jpeg_error(std::string_view why) {
  return error_from_message("扫描页 JPEG 解码失败：" + std::string(why));
}

Error fax_decode_error() {
  return error_from_message("扫描页（传真压缩）解码失败");
}

Error jbig2_error() {
  return error_from_message("扫描页是 JBIG2 格式，暂不支持。可以用 PDF 阅读器「打印为 PDF」后再试");
}

Error jpx_error() {
  return error_from_message(
      "扫描页是 JPEG 2000 格式，暂不支持。可以用 PDF 阅读器「打印为 PDF」后再试");
}

Error pixel_format_error(int64_t bits) {
  return error_from_message("扫描页的像素格式暂不支持（" + std::to_string(bits) + " 位）");
}

Error no_scan_image_error() {
  return error_from_message("这个 PDF 里既没有文字，也没有可识别的图片");
}

}  // namespace ostrel

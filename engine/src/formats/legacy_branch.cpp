#include "formats/legacy_branch.h"

#include <utility>

#include "formats/doc_reader.h"
#include "formats/generated_packages.h"
#include "formats/ooxml_reader.h"
#include "formats/ppt_reader.h"
#include "formats/xls_reader.h"

namespace ostrel {

Result<std::string> convert_legacy_office(FileKind kind, std::string_view bytes) {
  switch (kind) {
    case FileKind::Word: {
      auto blocks = read_doc(bytes);
      if (!blocks) return std::move(blocks).error();
      return build_docx(*blocks);
    }
    case FileKind::Excel: {
      auto sheets = read_xls(bytes);
      if (!sheets) return std::move(sheets).error();
      return build_xlsx(*sheets);
    }
    case FileKind::PowerPoint: {
      auto slides = read_ppt(bytes);
      if (!slides) return std::move(slides).error();
      return build_pptx(*slides);
    }
    default:
      return error_from_message("不是 Office 97-2003 文件");
  }
}

// The 97-2003 bytes are dropped once the package is made; from then on the
// file is that package, named by the source's extension.
Result<Document> load_legacy_office(FileKind kind, std::string_view lowercase_ext,
                                    std::string bytes, const LoadLimits& limits) {
  auto package = convert_legacy_office(kind, bytes);
  std::string().swap(bytes);
  if (!package) return std::move(package).error();
  auto doc = read_ooxml(kind, std::move(*package), limits);
  if (!doc) return std::move(doc).error();
  doc->ext = std::string(lowercase_ext);
  return doc;
}

}  // namespace ostrel

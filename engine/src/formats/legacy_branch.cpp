#include "formats/legacy_branch.h"

#include <utility>

#include "formats/doc_reader.h"
#include "formats/generated_packages.h"
#include "formats/ooxml_reader.h"
#include "formats/ppt_reader.h"
#include "formats/xls_reader.h"

namespace ostrel {

namespace {

// The entries of the Office Open XML package of a 97-2003 file.
Result<std::vector<ZipEntryToWrite>> legacy_office_entries(FileKind kind, std::string_view bytes) {
  switch (kind) {
    case FileKind::Word: {
      auto blocks = read_doc(bytes);
      if (!blocks) return std::move(blocks).error();
      return docx_entries(*blocks);
    }
    case FileKind::Excel: {
      auto sheets = read_xls(bytes);
      if (!sheets) return std::move(sheets).error();
      return xlsx_entries(*sheets);
    }
    case FileKind::PowerPoint: {
      auto slides = read_ppt(bytes);
      if (!slides) return std::move(slides).error();
      return pptx_entries(*slides);
    }
    default:
      return error_from_message("不是 Office 97-2003 文件");
  }
}

}  // namespace

Result<std::string> convert_legacy_office(FileKind kind, std::string_view bytes) {
  auto entries = legacy_office_entries(kind, bytes);
  if (!entries) return std::move(entries).error();
  return build_zip(*entries);
}

// The 97-2003 bytes are dropped once the package's entries are made; from
// then on the file is that package, named by the source's extension. The
// entries are read as they are: zipped only to be unzipped at once, they
// cost a deflate and an inflate and two more copies of every part.
Result<Document> load_legacy_office(FileKind kind, std::string_view lowercase_ext,
                                    std::string bytes, const LoadLimits& limits) {
  auto entries = legacy_office_entries(kind, bytes);
  std::string().swap(bytes);
  if (!entries) return std::move(entries).error();
  auto contents = contents_of_entries(std::move(*entries), limits);
  if (!contents) return std::move(contents).error();
  auto doc = read_ooxml_contents(kind, std::move(*contents), limits);
  if (!doc) return std::move(doc).error();
  doc->ext = std::string(lowercase_ext);
  return doc;
}

}  // namespace ostrel

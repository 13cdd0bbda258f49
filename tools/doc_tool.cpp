// Runs the document road from the command line:
//   doc_tool text FILE      the extracted text
//   doc_tool anchors FILE   one line per anchor: tag, entry, byte range,
//                           character range and the XML slice as stored
//   doc_tool mask FILE -o OUT [--map M.otmap] [--scheme ID]
//                            [--style placeholder|partial|stars] [--models DIR]
//                           the masked copy, found as the server finds it:
//                           with the models of DIR, else of $OSTREL_MODELS,
//                           else of the models folder of this checkout
//   doc_tool restore FILE M.otmap -o OUT
//                           the restored copy; prints how many were restored
//   doc_tool convert FILE -o OUT
//                           the package of the newer format written from a
//                           97-2003 file (.doc, .xls, .ppt)
// A failed mask or restore leaves no output file.
// Errors go to standard error as the server would show them, exit code 1.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boot/model_loader.h"
#include "core/allocator_policy.h"
#include "core/schemes.h"
#include "formats/compound_file.h"
#include "formats/document_job.h"
#include "formats/legacy_branch.h"
#include "formats/load.h"
#include "formats/masking.h"
#include "jobs/engine_pool.h"
#include "records/mapping_json.h"

#ifndef OSTREL_MODELS_DIR
#define OSTREL_MODELS_DIR "models"
#endif

namespace {

using namespace ostrel;

// Control characters written out, so that each anchor stays on one line.
std::string one_line(std::string_view slice) {
  std::string out;
  out.reserve(slice.size());
  for (char c : slice) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void print_anchors(const Document& doc) {
  for (const TextAnchor& a : doc.package().anchors) {
    const std::string& part = doc.package().parts.at(a.part);
    std::cout << static_cast<int>(a.tag) << '\t' << doc.package().entry_names[a.part] << '\t'
              << a.byte_start << ".." << a.byte_end << '\t' << a.char_start << ".." << a.char_end()
              << '\t'
              << one_line(std::string_view(part).substr(a.byte_start, a.byte_end - a.byte_start))
              << '\n';
  }
}

int usage() {
  std::cerr << "用法：doc_tool text|anchors 文件\n"
               "      doc_tool mask 文件 -o 输出 [--map 映射.otmap] [--scheme 方案] "
               "[--style placeholder|partial|stars] [--models 模型文件夹]\n"
               "      doc_tool restore 文件 映射.otmap -o 输出\n"
               "      doc_tool convert 97-2003文件 -o 输出\n";
  return 2;
}

int fail(const Error& error) {
  std::cerr << error.full() << '\n';
  return 1;
}

// Written beside the target and renamed over it, so that a failure part
// way leaves no output file.
Result<void> write_file(const std::string& path, std::string_view bytes) {
  const std::string temp = path + ".part-" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return error_from_message("写不了 " + path);
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return error_from_message("写不了 " + path);
  }
  return {};
}

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error_from_message("打不开 " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Options {
  std::vector<std::string> positional;
  std::string out;
  std::optional<std::string> map;
  std::optional<std::string> scheme;
  std::optional<std::string> style;
  std::optional<std::string> models;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::optional<std::string>& slot) {
      if (i + 1 >= argc) return false;
      slot = argv[++i];
      return true;
    };
    std::optional<std::string> out;
    if (arg == "-o") {
      if (!value(out)) return std::nullopt;
      o.out = *out;
    } else if (arg == "--map") {
      if (!value(o.map)) return std::nullopt;
    } else if (arg == "--scheme") {
      if (!value(o.scheme)) return std::nullopt;
    } else if (arg == "--style") {
      if (!value(o.style)) return std::nullopt;
    } else if (arg == "--models") {
      if (!value(o.models)) return std::nullopt;
    } else {
      o.positional.emplace_back(arg);
    }
  }
  if (o.out.empty()) return std::nullopt;
  return o;
}

std::string models_folder(const Options& o) {
  if (o.models) return *o.models;
  if (const char* env = std::getenv("OSTREL_MODELS"); env && *env) return env;
  return OSTREL_MODELS_DIR;
}

// A style by its name in any letter case, as the usage writes it
// (placeholder, partial, stars) or as the server's forms do (Placeholder).
std::optional<Style> style_named(std::string_view name) {
  for (std::size_t i = 0; i < kStyleCount; ++i) {
    const std::string_view known = kStyleNames[i];
    if (known.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) {
      same = std::tolower(static_cast<unsigned char>(known[k])) ==
             std::tolower(static_cast<unsigned char>(name[k]));
    }
    if (same) return static_cast<Style>(i);
  }
  return std::nullopt;
}

int mask_command(const Options& o) {
  if (o.positional.size() != 1) return usage();
  Settings settings;
  if (o.scheme) {
    const auto scheme = find_scheme(*o.scheme);
    if (!scheme) return fail(error_from_message("没有这个脱敏方案：" + *o.scheme));
    settings.disabled_kinds = scheme_disabled_kinds(*scheme);
  }
  Mapping mapping;
  if (o.style) {
    const auto style = style_named(*o.style);
    if (!style) return usage();
    mapping.style = *style;
  }
  // The server's models, loaded as the server loads them.
  Config config;
  config.models = models_folder(o);
  LoadedEngine loaded = load_engine(config);
  if (loaded.ner_warning) std::cerr << *loaded.ner_warning << '\n';
  Engine& engine = loaded.engine;
  configure_engine(engine, settings, {});
  auto found = find_in_file(start_reading_path(o.positional[0]), {},
                            [&](const EngineStep& step) { return step(engine); });
  if (!found) return fail(found.error());
  auto masked = mask_document(found->doc, found->spans, found->link_spans, mapping);
  if (!masked) return fail(masked.error());
  if (auto r = write_file(o.out, masked->bytes); !r) return fail(r.error());
  if (o.map) {
    if (auto r = write_file(*o.map, write_mapping_file(mapping)); !r) {
      std::error_code ignored;
      std::filesystem::remove(o.out, ignored);
      return fail(r.error());
    }
  }
  std::cout << mapping.entries.size() << '\n';
  return 0;
}

int restore_command(const Options& o) {
  if (o.positional.size() != 2) return usage();
  auto bytes = read_file(o.positional[1]);
  if (!bytes) return fail(bytes.error());
  auto mapping = read_mapping_from_json(*bytes);
  if (!mapping) return fail(mapping.error());
  auto doc = load_document(o.positional[0], nullptr, {});
  if (!doc) return fail(doc.error());
  auto restored = restore_document(*doc, *mapping);
  if (!restored) return fail(restored.error());
  if (auto r = write_file(o.out, restored->bytes); !r) return fail(r.error());
  std::cout << restored->restored << '\n';
  return 0;
}

int convert_command(const Options& o) {
  if (o.positional.size() != 1) return usage();
  const std::string& path = o.positional[0];
  auto kind = file_kind(path);
  if (!kind) return fail(kind.error());
  if (!is_office_kind(*kind)) {
    return fail(error_from_message("不是 Office 97-2003 文件"));
  }
  auto bytes = read_file(path);
  if (!bytes) return fail(bytes.error());
  if (!std::string_view(*bytes).starts_with(kCompoundFileSignature)) {
    return fail(error_from_message("不是 Office 97-2003 文件"));
  }
  auto package = convert_legacy_office(*kind, *bytes);
  if (!package) return fail(package.error());
  if (auto r = write_file(o.out, *package); !r) return fail(r.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ostrel::keep_large_blocks_in_heap();
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  if (command == "mask" || command == "restore" || command == "convert") {
    const auto options = parse_options(argc, argv);
    if (!options) return usage();
    if (command == "convert") return convert_command(*options);
    return command == "mask" ? mask_command(*options) : restore_command(*options);
  }
  if (argc != 3) return usage();
  if (command != "text" && command != "anchors") return usage();
  auto doc = load_document(argv[2], nullptr, {});
  if (!doc) {
    std::cerr << doc.error().full() << '\n';
    return 1;
  }
  if (command == "text") {
    std::cout << doc->text;
  } else {
    print_anchors(*doc);
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

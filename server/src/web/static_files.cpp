#include "web/static_files.h"

#include <array>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "jobs/blocking_pool.h"
#include "web/static_paths.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

struct TypeByExtension {
  std::string_view ext;
  std::string_view type;
};

constexpr std::array<TypeByExtension, 22> kTypes = {{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"xml", "application/xml"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
}};

bool inside(const fs::path& root, const fs::path& real) {
  auto r = root.begin();
  auto p = real.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == real.end() || *p != *r) return false;
  }
  return p != real.end();
}

std::optional<fs::path> real_path(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

}  // namespace

std::optional<fs::path> resolve_static_path(const std::string& folder,
                                            std::string_view request_path) {
  auto rel = decode_static_path(request_path);
  if (!rel) return std::nullopt;
  auto root = real_path(folder);
  if (!root) return std::nullopt;
  // Joined as text: a path operator would let an absolute part replace the root.
  auto real = real_path(rel->empty() ? *root : fs::path(root->string() + "/" + *rel));
  if (!real) return std::nullopt;
  std::error_code ec;
  if (fs::is_directory(*real, ec)) {
    real = real_path(*real / "index.html");
    if (!real) return std::nullopt;
  }
  if (!inside(*root, *real) || !fs::is_regular_file(*real, ec)) return std::nullopt;
  return real;
}

std::string_view static_content_type(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || file_name.find('/', dot) != std::string_view::npos) {
    return "application/octet-stream";
  }
  std::string ext(file_name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  for (const auto& t : kTypes) {
    if (t.ext == ext) return t.type;
  }
  return "application/octet-stream";
}

Result<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error_from_errno(errno ? errno : ENOENT);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return error_from_errno(errno ? errno : EIO);
  return std::move(bytes).str();
}

void run_blocking(const StatePtr& state, std::function<void()> task,
                  std::function<void(std::string)> on_failure) {
  auto fail = [on_failure](bool cancelled, std::string message) {
    on_failure(cancelled ? std::string("任务已取消") : std::move(message));
  };
  if (!state->blocking) {
    try {
      task();
    } catch (const std::exception& e) {
      fail(false, e.what());
    } catch (...) {
      fail(false, "");
    }
    return;
  }
  state->blocking->submit(std::move(task), std::move(fail));
}

void serve_static(const StatePtr& state, std::string folder, std::string path, RequestPtr request,
                  Responder respond) {
  if (request->method != "GET" && request->method != "HEAD") {
    Response r;
    r.status = 405;
    r.set_header("Allow", "GET,HEAD");
    respond(std::move(r));
    return;
  }
  run_blocking(
      state,
      [folder = std::move(folder), path = std::move(path), respond] {
        auto file = resolve_static_path(folder, path);
        Result<std::string> bytes =
            file ? read_whole_file(*file) : Result<std::string>(error_from_message("not found"));
        if (!bytes.ok()) {
          respond(text_response(404, "找不到这个文件"));
          return;
        }
        Response r;
        r.set_header("Content-Type", std::string(static_content_type(file->filename().string())));
        r.set_header("X-Content-Type-Options", "nosniff");
        r.body = std::move(bytes).value();
        respond(std::move(r));
      },
      [respond](std::string why) { respond(text_response(500, "处理失败：" + why)); });
}

}  // namespace ostrel

/*
 * Serves the front end's static files. A request path is decoded, joined to the folder's real path
 * as text and canonicalised, and a folder is swapped for its index.html. The result is kept only
 * if it is a regular file strictly below the folder's real path. Reading runs on the blocking
 * pool, and any refused path or read error becomes the same 404.
 */
#include "web/static_files.h"

#include <array>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "jobs/pool_task.h"
#include "web/static_paths.h"
#include "web/web_replies.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

struct TypeByExtension {
  std::string_view ext;
  std::string_view type;
};

// Looked up by exact lowercase extension; an extension not listed falls back to
// application/octet-stream.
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

// Compares whole path components, so with root /srv/web the path /srv/web/a.js is inside,
// /srv/webx/a.js is not, and /srv/web itself is not.
bool inside(const fs::path& root, const fs::path& real) {
  auto r = root.begin();
  auto p = real.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == real.end() || *p != *r) return false;
  }
  // At least one component must follow the root, so the root folder itself never counts as inside.
  return p != real.end();
}

std::optional<fs::path> real_path(const fs::path& path) {
  std::error_code ec;
  // canonical resolves symlinks and fails for a missing path, so a missing file yields none here.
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
  // A folder, including the root for an empty path, is replaced by its index.html, which is
  // canonicalised again because it may itself be a symlink.
  if (fs::is_directory(*real, ec)) {
    real = real_path(*real / "index.html");
    if (!real) return std::nullopt;
  }
  // The containment check runs on the final real path, so a symlink leading out of the folder is
  // refused even when its name lies inside.
  if (!inside(*root, *real) || !fs::is_regular_file(*real, ec)) return std::nullopt;
  return real;
}

std::string_view static_content_type(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  // A '/' after the last dot means the dot belongs to a folder name, as in "a.b/c", so there is no
  // extension.
  if (dot == std::string_view::npos || file_name.find('/', dot) != std::string_view::npos) {
    return "application/octet-stream";
  }
  std::string ext(file_name.substr(dot + 1));
  for (char& c : ext) {
    // ASCII-only lowercasing: "App.JS" matches "js". A name ending in "." gives an empty extension
    // and the fallback type.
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

void serve_static(const StatePtr& state, std::string folder, std::string path, RequestPtr request,
                  Responder respond) {
  // Other methods are refused at once with 405, before any work is queued on the pool.
  if (request->method != "GET" && request->method != "HEAD") {
    Response r;
    r.status = 405;
    r.set_header("Allow", "GET,HEAD");
    respond(std::move(r));
    return;
  }
  run_pool_task(state->blocking.get(), std::move(respond),
                {.work =
                     [folder = std::move(folder), path = std::move(path)] {
                       auto file = resolve_static_path(folder, path);
                       Result<std::string> bytes =
                           file ? read_whole_file(*file)
                                : Result<std::string>(error_from_message("not found"));
                       // A refused path and a failed read both give this 404, so the reply does
                       // not tell which one happened.
                       if (!bytes.ok()) return text_response(404, "找不到这个文件");
                       Response r;
                       r.set_header("Content-Type",
                                    std::string(static_content_type(file->filename().string())));
                       r.set_header("X-Content-Type-Options", "nosniff");
                       r.body = std::move(bytes).value();
                       return r;
                     },
                 .failed = file_task_failure,
                 .admitted = false,
                 .bounds = {}});
}

}  // namespace ostrel

/*
 * Backs libtiff's client callbacks with a TiffBytes. Reads copy from the view at pos and move pos
 * on, seeks set pos, and the size is the view's length. Writing, closing, mapping and unmapping do
 * nothing. open_tiff_in_memory clears libtiff's error and warning handlers once per process and
 * then opens.
 */
#include "image/tiff_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace ostrel {
namespace {

tmsize_t bytes_read(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<TiffBytes*>(h);
  // Zero bytes read means end of file, both for a size of zero or less and for a position at or
  // past the end.
  if (size <= 0 || f->pos >= f->bytes.size()) return 0;
  const auto n = std::min<uint64_t>(static_cast<uint64_t>(size), f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t bytes_write(thandle_t, void*, tmsize_t) {
  return 0;
}
toff_t bytes_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<TiffBytes*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END) base = f->bytes.size();
  // A seek may go past the end; reads from there return nothing.
  f->pos = base + off;
  return f->pos;
}
int bytes_close(thandle_t) {
  return 0;
}
toff_t bytes_size(thandle_t h) {
  return static_cast<TiffBytes*>(h)->bytes.size();
}
// Returning 0 tells libtiff the file is not mapped, so it reads through bytes_read.
int bytes_map(thandle_t, void**, toff_t*) {
  return 0;
}
void bytes_unmap(thandle_t, void*, toff_t) {}

}  // namespace

TiffHandle open_tiff_in_memory(const char* name, const char* mode, TiffBytes& file) {
  // call_once sets the handlers a single time, even when threads open files at once.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  return TiffHandle(TIFFClientOpen(name, mode, &file, bytes_read, bytes_write, bytes_seek,
                                   bytes_close, bytes_size, bytes_map, bytes_unmap));
}

}  // namespace ostrel

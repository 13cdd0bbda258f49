// The reader of one session's event stream for bench/batch.sh: copies
// standard input (the stream, from curl) to LOG as it comes, and writes the
// wall-clock time of the arrival of the first "batch-done" event to
// LOG.done, as seconds with microseconds (the shell's $EPOCHREALTIME).
//
//   curl -sN .../api/events | event_stamp LOG
//
// It is woken once per write of the server and does the copy, the search
// and the stamp itself: the pipeline of `tee`, `grep` and a shell it
// replaces woke three processes per write, and their CPU time, taken from
// the batches still running, was a third of the server's while 8 sessions
// ran. Exits 0 at the end of the input, 2 on a usage or file error.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kDoneLine = "event: batch-done";

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Finds a line starting with kDoneLine across reads: `column` is the
// position in the current line, `matching` whether it starts as kDoneLine
// does so far.
class DoneLineFinder {
 public:
  bool feed(std::string_view chunk) {
    for (char c : chunk) {
      if (c == '\n') {
        column_ = 0;
        matching_ = true;
        continue;
      }
      if (matching_ && column_ < kDoneLine.size()) {
        matching_ = c == kDoneLine[column_];
        if (matching_ && column_ + 1 == kDoneLine.size()) return true;
      }
      ++column_;
    }
    return false;
  }

 private:
  std::size_t column_ = 0;
  bool matching_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: event_stamp LOG < stream\n");
    return 2;
  }
  const std::string log = argv[1];
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    std::perror(log.c_str());
    return 2;
  }
  DoneLineFinder finder;
  bool stamped = false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::string_view chunk(buffer, static_cast<std::size_t>(n));
    if (!write_all(out, chunk.data(), chunk.size())) return 2;
    if (stamped || !finder.feed(chunk)) continue;
    stamped = true;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%lld.%06ld\n",
                                     static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
    const std::string done = log + ".done";
    const int fd = ::open(done.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || !write_all(fd, text, static_cast<std::size_t>(length))) return 2;
    ::close(fd);
  }
  ::close(out);
  return 0;
}

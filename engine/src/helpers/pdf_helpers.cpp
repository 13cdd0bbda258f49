#include "helpers/pdf_helpers.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/job_control.h"
#include "core/processors.h"
#include "helpers/helper_pool.h"
#include "helpers/helper_protocol.h"
#include "image/page_buffers.h"
#include "pdf/pdf_errors.h"
#include "pdf/pdf_library.h"
#include "pdf/pdf_render.h"
#include "pdf/pdf_source.h"
#include "pdf/pdf_text.h"
#include "pdf/pdfium.h"

#ifndef OSTREL_RENDER_HELPER
#define OSTREL_RENDER_HELPER "ostrel-render"
#endif

namespace ostrel {
namespace {

namespace hp = helper_protocol;
using Clock = std::chrono::steady_clock;

// How often a caller waiting for its helper asks whether the job must stop.
constexpr auto kPoll = std::chrono::milliseconds(50);
// An idle helper ends after this long and gives its file and caches back.
constexpr auto kIdle = std::chrono::milliseconds(20'000);
// How long a helper may take to start and greet (a sanitizer build on a
// busy machine takes seconds), whatever the page bound.
constexpr auto kStartTimeout = std::chrono::milliseconds(30'000);
// Parts are read in pieces of this much at most, so that a length the
// helper announced is only held as it arrives.
constexpr std::size_t kPiece = std::size_t{4} << 20;

// The pool lives as long as the process: its reaper thread and the
// threads that wait on helpers may outlast any scope.
HelperPool& pool() {
  static HelperPool* const p = new HelperPool;
  return *p;
}

std::atomic<int64_t> page_timeout_ms{kDefaultPdfPageTimeout.count() * 1000};
// Once one helper has bound the library, every helper can.
std::atomic<bool> library_seen{false};

std::string page_words(uint64_t page) {
  return "第 " + std::to_string(page + 1) + " 页";
}

std::string seconds_words() {
  const int64_t ms = page_timeout_ms.load();
  return std::to_string(std::max<int64_t>(1, (ms + 999) / 1000));
}

Error page_timeout_error(uint64_t page) {
  if (page == hp::kWholeFile) {
    return error_from_message("这个 PDF 的文件结构在 " + seconds_words() +
                              " 秒内没有读完，已停止处理：文件可能有问题，请用 PDF "
                              "阅读器「另存为」或「打印为 PDF」后再试");
  }
  return error_from_message(page_words(page) + "在 " + seconds_words() +
                            " 秒内没有处理完，已停止处理：这一页可能有问题，请用 PDF "
                            "阅读器「另存为」或「打印为 PDF」后再试");
}

Error helper_crash_error(uint64_t page) {
  const std::string where = page == hp::kWholeFile ? "读取这个 PDF" : "处理" + page_words(page);
  return error_from_message(where +
                            "时 PDF 组件出错退出，已停止：这个 PDF 可能已损坏或是特意构造的，"
                            "请用 PDF 阅读器「另存为」或「打印为 PDF」后再试");
}

// A helper that answered what cannot be so is not believed any further.
std::string helper_answer_words(uint64_t page) {
  const std::string where = page == hp::kWholeFile ? "读取这个 PDF" : "处理" + page_words(page);
  return where +
         "时 PDF 组件送回的结果有误，已停止：这个 PDF 可能已损坏或是特意构造的，"
         "请用 PDF 阅读器「另存为」或「打印为 PDF」后再试";
}

Error helper_start_error() {
  return error_from_message("PDF 处理进程启动不了，暂时无法处理 PDF 文件，请联系管理员");
}

Error helpers_stopped_error() {
  return error_from_message("服务正在停止，没能完成这一页");
}

// The server's side of one request on a lent helper: reads with the page
// bound, the job's stop and the pool's stop asked between waits.
class Exchange {
 public:
  // Refused: the helper answered what cannot be so (refuse()).
  enum class Got { Ok, Closed, TimedOut, Stopped, Refused };

  explicit Exchange(const HelperProcess& helper,
                    std::chrono::milliseconds bound = std::chrono::milliseconds(-1))
      : fd_(helper.fd), bound_(bound) {
    restart();
  }

  // The bound starts again (a new page is under way).
  void restart() {
    deadline_ = Clock::now() +
                (bound_.count() >= 0 ? bound_ : std::chrono::milliseconds(page_timeout_ms.load()));
  }

  ~Exchange() { drop_file(); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  Got read(void* data, std::size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
      if (Got waited = wait(); waited != Got::Ok) return waited;
      const long n = hp::receive_some(fd_, p, size, file_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Got::Closed;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return Got::Ok;
  }

  // The file that came with what was read since the last call, owned by
  // the caller; -1 when none came.
  int take_file() { return std::exchange(file_, -1); }
  void drop_file() {
    if (file_ >= 0) ::close(file_);
    file_ = -1;
  }

  // The answer cannot be used, for `why`.
  Got refuse(Error why) {
    refusal_ = std::move(why);
    return Got::Refused;
  }
  Error take_refusal() { return std::move(*refusal_); }

  // `count` items of a trivially copyable T (or bytes of a string), added
  // to `out` as they come.
  template <typename Items>
  Got read_items(Items& out, uint64_t count) {
    using T = typename Items::value_type;
    static_assert(std::is_trivially_copyable_v<T>);
    out.clear();
    out.reserve(static_cast<std::size_t>(std::min<uint64_t>(count, kPiece * 16 / sizeof(T))));
    while (out.size() < count) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<uint64_t>(count - out.size(), kPiece / sizeof(T) + 1));
      const std::size_t at = out.size();
      out.resize(at + n);
      if (Got got = read(out.data() + at, n * sizeof(T)); got != Got::Ok) return got;
    }
    return Got::Ok;
  }

  // Why the read stopped, for Got::Stopped.
  Error take_stop() { return std::move(*stop_); }

 private:
  Got wait() {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) return Got::TimedOut;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, kPoll).count()));
      if (ready > 0) return Got::Ok;
      if (ready < 0 && errno != EINTR) return Got::Closed;
      if (auto stop = job_interrupted()) {
        stop_ = std::move(stop);
        return Got::Stopped;
      }
      if (pool().stopped()) {
        stop_ = helpers_stopped_error();
        return Got::Stopped;
      }
    }
  }

  int fd_;
  std::chrono::milliseconds bound_;  // negative: the page bound
  Clock::time_point deadline_;
  std::optional<Error> stop_;
  std::optional<Error> refusal_;
  int file_ = -1;
};

std::optional<Error> interrupted() {
  if (auto stop = job_interrupted()) return stop;
  return std::nullopt;
}

// What became of a helper after a failed read: it is ended and waited for
// whatever happened, and the caller gets the error that names `page`.
Error end_after(HelperProcess& h, Exchange& ex, Exchange::Got got, uint64_t page) {
  switch (got) {
    case Exchange::Got::TimedOut:
      pool().give_back(h, false);
      return page_timeout_error(page);
    case Exchange::Got::Stopped:
      pool().give_back(h, false);
      return ex.take_stop();
    case Exchange::Got::Refused:
      pool().give_back(h, false);
      return ex.take_refusal().with_context(helper_answer_words(page));
    case Exchange::Got::Closed:
    case Exchange::Got::Ok:
      break;
  }
  pool().reap(h);
  if (pool().stopped()) return helpers_stopped_error();
  return helper_crash_error(page);
}

// A helper's greeting, read once. None when the library is bound in it;
// else the error to give: why the library could not be bound (`unbound`),
// or that the helper did not start. The helper is ended then.
std::optional<Error> greet(HelperProcess& h, bool& unbound) {
  unbound = false;
  if (h.greeted) return std::nullopt;
  Exchange ex(h, kStartTimeout);
  hp::ReplyHead head;
  Exchange::Got got = ex.read(&head, sizeof head);
  std::string message;
  if (got == Exchange::Got::Ok && head.answer == hp::Answer::Greeting &&
      head.first <= hp::kMaxMessage)
    got = ex.read_items(message, head.first);
  if (got != Exchange::Got::Ok || head.answer != hp::Answer::Greeting) {
    if (got == Exchange::Got::Stopped) {
      pool().give_back(h, false);
      return ex.take_stop();
    }
    if (got == Exchange::Got::Closed) {
      pool().reap(h);
    } else {
      pool().give_back(h, false);
    }
    return helper_start_error();
  }
  h.greeted = true;
  if (head.flag) {
    library_seen.store(true);
    return std::nullopt;
  }
  pool().give_back(h, false);
  unbound = true;
  return error_from_message(message);
}

// One request through a helper: the answer's head is handed to `answer`,
// which reads its parts; a helper that was gone before it took the request
// is replaced once.
template <typename T, typename ReadAnswer>
Result<T> ask(const PdfSource& source, hp::RequestHead head, uint64_t first_page,
              ReadAnswer&& answer) {
  if (auto stop = job_interrupted()) return std::move(*stop);
  head.document = source.id();
  head.page_limit = job_page_limit();
  for (int attempt = 0; attempt < 2; ++attempt) {
    HelperPool::Lent lent = pool().lend(source.id(), attempt > 0, interrupted);
    if (lent.refusal) return std::move(*lent.refusal);
    HelperProcess h = *lent.helper;
    bool unbound = false;
    if (auto refused = greet(h, unbound))
      return unbound ? pdfium_load_error(*refused) : std::move(*refused);
    int file = -1;
    head.file_size = 0;
    if (h.document != head.document) {
      auto shared = source.shared_file();
      if (!shared) {
        pool().give_back(h, true);
        return std::move(shared).error();
      }
      file = *shared;
      head.file_size = source.bytes().size();
    }
    if (!hp::send_request(h.fd, head, file)) {
      pool().reap(h);
      continue;
    }
    h.document = head.document;
    Exchange ex(h);
    uint64_t page = first_page;
    for (;;) {
      hp::ReplyHead reply;
      if (auto got = ex.read(&reply, sizeof reply); got != Exchange::Got::Ok)
        return end_after(h, ex, got, page);
      if (reply.answer == hp::Answer::Progress) {
        page = reply.page;
        ex.restart();
        ex.drop_file();
        continue;
      }
      if (reply.answer == hp::Answer::Failed) {
        std::string message;
        auto got = reply.first <= hp::kMaxMessage ? ex.read_items(message, reply.first)
                                                  : Exchange::Got::Closed;
        if (got != Exchange::Got::Ok) return end_after(h, ex, got, page);
        pool().give_back(h, true);
        return error_from_message(std::move(message));
      }
      Result<T> out = error_from_message("");
      auto got = answer(ex, reply, out);
      if (got != Exchange::Got::Ok) return end_after(h, ex, got, page);
      pool().give_back(h, true);
      return out;
    }
  }
  if (pool().stopped()) return helpers_stopped_error();
  return helper_start_error();
}

Result<PdfText> text_in_helper(const PdfSource& source, const ContentLimits& limits) {
  hp::RequestHead head;
  head.ask = hp::Ask::Text;
  head.page_bytes = limits.page_bytes;
  head.document_bytes = limits.document_bytes;
  head.page_glyphs = limits.page_glyphs;
  return ask<PdfText>(source, head, hp::kWholeFile,
                      [](Exchange& ex, const hp::ReplyHead& reply, Result<PdfText>& out) {
                        if (reply.answer != hp::Answer::Text) return Exchange::Got::Closed;
                        const int file = ex.take_file();
                        out = hp::read_text_answer(reply, file);
                        if (file >= 0) ::close(file);
                        if (!out) return ex.refuse(std::move(out).error());
                        return Exchange::Got::Ok;
                      });
}

Result<std::vector<PageSize>> sizes_in_helper(const PdfSource& source) {
  hp::RequestHead head;
  head.ask = hp::Ask::PageSizes;
  return ask<std::vector<PageSize>>(
      source, head, hp::kWholeFile,
      [](Exchange& ex, const hp::ReplyHead& reply, Result<std::vector<PageSize>>& out) {
        if (reply.answer != hp::Answer::PageSizes) return Exchange::Got::Closed;
        std::vector<float> sizes;
        if (auto got = ex.read_items(sizes, 2 * reply.first); got != Exchange::Got::Ok) return got;
        std::vector<PageSize> pages;
        for (std::size_t i = 0; i + 1 < sizes.size(); i += 2)
          pages.emplace_back(sizes[i], sizes[i + 1]);
        out = std::move(pages);
        return Exchange::Got::Ok;
      });
}

Result<RenderedPage> render_in_helper(const PdfSource& source, std::size_t index, float scale) {
  hp::RequestHead head;
  head.ask = hp::Ask::Render;
  head.page = static_cast<uint32_t>(std::min<std::size_t>(index, UINT32_MAX));
  head.scale = scale;
  return ask<RenderedPage>(
      source, head, index, [](Exchange& ex, const hp::ReplyHead& reply, Result<RenderedPage>& out) {
        if (reply.answer != hp::Answer::Page) return Exchange::Got::Closed;
        const uint64_t w = reply.first;
        const uint64_t h = reply.second;
        if (w == 0 || h == 0 || w > kMaxRenderPixels / h) return Exchange::Got::Closed;
        RenderedPage page;
        page.may_hold_marks = reply.flag != 0;
        page.image.width = w;
        page.image.height = h;
        page.image.pixels = page_buffer(3 * w * h);
        // A stop is asked between pieces of the pixels too.
        for (std::size_t at = 0; at < page.image.pixels.size(); at += kPiece) {
          const std::size_t n = std::min(kPiece, page.image.pixels.size() - at);
          if (auto got = ex.read(page.image.pixels.data() + at, n); got != Exchange::Got::Ok)
            return got;
        }
        out = std::move(page);
        return Exchange::Got::Ok;
      });
}

std::optional<Error> library_in_helper() {
  if (library_seen.load()) return std::nullopt;
  HelperPool::Lent lent = pool().lend(0, false, interrupted);
  // No helper: the work itself is refused, with that error.
  if (lent.refusal) return std::nullopt;
  HelperProcess h = *lent.helper;
  bool unbound = false;
  if (auto refused = greet(h, unbound)) {
    if (!unbound) return std::nullopt;
    return refused;
  }
  pool().give_back(h, true);
  return std::nullopt;
}

// ---- The helper's side ------------------------------------------------------

struct OpenFile {
  uint64_t document = 0;
  int fd = -1;
  void* map = nullptr;
  std::size_t size = 0;
  std::optional<PdfSource> source;

  void close() {
    source.reset();
    if (map && map != MAP_FAILED) ::munmap(map, size);
    if (fd >= 0) ::close(fd);
    *this = OpenFile{};
  }
};

bool send_head(int fd, const hp::ReplyHead& head) {
  return hp::send_all(fd, &head, sizeof head);
}

bool send_failed(int fd, const Error& error) {
  const std::string text = error.full().substr(0, hp::kMaxMessage);
  hp::ReplyHead head;
  head.answer = hp::Answer::Failed;
  head.first = text.size();
  return send_head(fd, head) && hp::send_all(fd, text.data(), text.size());
}

std::vector<float> flat_sizes(const std::vector<PageSize>& pages) {
  std::vector<float> out;
  out.reserve(2 * pages.size());
  for (const auto& [w, h] : pages) {
    out.push_back(w);
    out.push_back(h);
  }
  return out;
}

bool send_answer(int fd, const Result<PdfText>& text) {
  if (!text) return send_failed(fd, text.error());
  bool written = false;
  const bool sent = hp::send_text_answer(fd, *text, written);
  if (!written) return send_failed(fd, error_from_message("PDF 处理进程内存不足"));
  return sent;
}

bool send_answer(int fd, const Result<std::vector<PageSize>>& pages) {
  if (!pages) return send_failed(fd, pages.error());
  const std::vector<float> sizes = flat_sizes(*pages);
  hp::ReplyHead head;
  head.answer = hp::Answer::PageSizes;
  head.first = pages->size();
  return send_head(fd, head) && hp::send_all(fd, sizes.data(), sizes.size() * sizeof(float));
}

bool send_answer(int fd, const Result<RenderedPage>& page) {
  if (!page) return send_failed(fd, page.error());
  hp::ReplyHead head;
  head.answer = hp::Answer::Page;
  head.flag = page->may_hold_marks ? 1 : 0;
  head.first = page->image.width;
  head.second = page->image.height;
  return send_head(fd, head) &&
         hp::send_all(fd, page->image.pixels.data(), page->image.pixels.size());
}

// Takes the file that came with a request; false when it cannot be mapped.
bool take_file(OpenFile& open, const hp::RequestHead& head, int file) {
  open.close();
  open.fd = file;
  open.size = head.file_size;
  open.document = head.document;
  if (open.size > 0) {
    open.map = ::mmap(nullptr, open.size, PROT_READ, MAP_PRIVATE, file, 0);
    if (open.map == MAP_FAILED) {
      open.close();
      return false;
    }
  }
  open.source.emplace(
      PdfSource::borrowing(std::string_view(static_cast<const char*>(open.map), open.size)));
  return true;
}

bool serve(int fd, OpenFile& open, const hp::RequestHead& head, int file) {
  if (file >= 0 && !take_file(open, head, file))
    return send_failed(fd, error_from_message("PDF 处理进程没能读入文件：内存不足"));
  if (!open.source || open.document != head.document)
    return send_failed(fd, error_from_message("PDF 处理进程没有收到文件"));
  auto job = std::make_shared<JobControl>();
  job->set_page_limit(static_cast<std::size_t>(head.page_limit));
  const JobScope scope(job);
  // The server bounds each page's time from these notes.
  auto note = [fd](uint64_t page) {
    hp::ReplyHead progress;
    progress.answer = hp::Answer::Progress;
    progress.page = page;
    if (!send_head(fd, progress)) ::_exit(0);  // the server has gone
  };
  const PdfPageWatch watch([&](std::size_t page) { note(page); });
  switch (head.ask) {
    case hp::Ask::Text: {
      note(hp::kWholeFile);
      ContentLimits limits;
      limits.page_bytes = static_cast<std::size_t>(head.page_bytes);
      limits.document_bytes = static_cast<std::size_t>(head.document_bytes);
      limits.page_glyphs = static_cast<std::size_t>(head.page_glyphs);
      return send_answer(fd, extract_pdf_text_here(*open.source, limits));
    }
    case hp::Ask::PageSizes:
      return send_answer(fd, pdf_page_sizes_here(*open.source));
    case hp::Ask::Render:
      return send_answer(fd, render_page_here(*open.source, head.page, head.scale));
  }
  return send_failed(fd, error_from_message("PDF 处理进程不认识这个请求"));
}

}  // namespace

std::string pdf_helper_program() {
  if (const char* env = std::getenv("OSTREL_RENDER_HELPER"); env && *env) return env;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside(self, static_cast<std::size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + "ostrel-render";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return OSTREL_RENDER_HELPER;
}

void use_pdf_helpers(PdfHelperSettings settings) {
  const std::size_t max =
      settings.max_helpers ? settings.max_helpers : 4 * static_cast<std::size_t>(worker_threads());
  page_timeout_ms.store(std::max<int64_t>(1, settings.page_timeout.count()));
  library_seen.store(false);
  pool().configure(std::move(settings.program), max, kIdle);
  install_pdf_road(PdfRoad{
      .ready = library_in_helper,
      .text = text_in_helper,
      .page_sizes = sizes_in_helper,
      .render = render_in_helper,
  });
}

Result<std::optional<std::string>> check_pdf_helpers() {
  HelperPool::Lent lent = pool().lend(0, false, nullptr);
  if (lent.refusal) return std::move(*lent.refusal);
  HelperProcess h = *lent.helper;
  bool unbound = false;
  if (auto refused = greet(h, unbound)) {
    if (unbound) return std::optional<std::string>(pdfium_failure_line(*refused));
    return std::move(*refused);
  }
  pool().give_back(h, true);
  return std::optional<std::string>();
}

void stop_pdf_helpers() {
  pool().stop();
}

std::size_t pdf_helper_count() {
  return pool().running();
}

std::size_t pdf_helpers_busy() {
  return pool().lent();
}

int run_pdf_helper(int fd) {
  // The helper ends with its server, whatever ended the server, also in
  // the middle of a page. (The kernel's parent-death signal would follow the
  // thread that started the helper, which may end long before the server.)
  const pid_t server = ::getppid();
  if (server == 1) return 0;
  std::thread([server] {
    while (::getppid() == server) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::_exit(0);
  }).detach();
  ::signal(SIGPIPE, SIG_IGN);

  hp::ReplyHead greeting;
  greeting.answer = hp::Answer::Greeting;
  std::string why;
  {
    PdfiumLock lock = lock_pdfium();
    auto bound = bind_pdfium(lock);
    if (bound.ok()) {
      greeting.flag = 1;
    } else {
      why = bound.error().full().substr(0, hp::kMaxMessage);
    }
  }
  greeting.first = why.size();
  if (!send_head(fd, greeting) || !hp::send_all(fd, why.data(), why.size())) return 0;
  if (!greeting.flag) return 0;

  OpenFile open;
  hp::RequestHead head;
  int file = -1;
  while (hp::receive_request(fd, head, file)) {
    bool sent = false;
    try {
      sent = serve(fd, open, head, file);
    } catch (const std::exception&) {
      sent = send_failed(fd, error_from_message("PDF 处理进程内存不足"));
    }
    if (!sent) break;
  }
  open.close();
  return 0;
}

}  // namespace ostrel

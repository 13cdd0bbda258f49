/*
 * Moves fixed request and reply records over a Unix socket between the server and a PDF helper,
 * with at most one descriptor carried as SCM_RIGHTS data alongside the first piece of a record.
 * Plain records go through send_all and read_all, which loop over short transfers and EINTR.
 * send_with_file and receive_request send or take the descriptor with the first piece and finish
 * any remainder on that plain path. A text answer goes another way: send_text_answer writes boxes,
 * page sizes and text into a sealed memfd and sends only its head. read_text_answer checks the
 * seals, the size and every count against that file, then copies the parts out with pread and
 * checks that they agree.
 */
#include "helpers/helper_protocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "core/allocator_policy.h"
#include "text/unicode.h"

namespace ostrel::helper_protocol {
namespace {

// Seals the helper puts on its answer's file: once its size is checked
// here, the counts stay within it, and what is read is what was written.
constexpr int kAnswerSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// The descriptor rides only on this first sendmsg. If the kernel takes fewer than `size` bytes,
// the rest go through send_all with nothing attached, and MSG_NOSIGNAL turns a closed peer into
// false rather than SIGPIPE.
bool send_with_file(int fd, const void* data, std::size_t size, int file) {
  iovec part{const_cast<void*>(data), size};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (file >= 0) {
    std::memset(control, 0, sizeof control);
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &file, sizeof file);
  }
  ssize_t sent;
  do {
    sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return false;
  const auto got = static_cast<std::size_t>(sent);
  return got == size || send_all(fd, static_cast<const uint8_t*>(data) + got, size - got);
}

bool write_all(int fd, std::vector<iovec> parts) {
  // Empty parts are dropped, so a writev return of 0 means nothing could be written and ends the
  // loop with false; with no parts left, the loop never runs and the result is true.
  std::erase_if(parts, [](const iovec& part) { return part.iov_len == 0; });
  std::size_t next = 0;
  while (next < parts.size()) {
    // One writev call takes at most IOV_MAX parts.
    const int count = static_cast<int>(std::min<std::size_t>(parts.size() - next, IOV_MAX));
    const ssize_t n = ::writev(fd, parts.data() + next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto left = static_cast<std::size_t>(n);
    while (next < parts.size() && left >= parts[next].iov_len) left -= parts[next++].iov_len;
    if (left > 0) {
      parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + left;
      parts[next].iov_len -= left;
    }
  }
  return true;
}

// `count` items of T from `at` on in `file`, into `out`. Read, not mapped:
// a file the helper could still shorten then gives a short read, never a
// fault in this process, and no page of it is mapped here. The room is
// filled in by one call before it is written, in huge pages where the
// system offers them: a long document's boxes are tens of megabytes.
template <typename Items>
bool read_items(int file, uint64_t at, uint64_t count, Items& out) {
  using T = typename Items::value_type;
  // Callers bound `count` by the file's size before calling, so count * sizeof(T) stays within the
  // file.
  out.reserve(static_cast<std::size_t>(count));
  prefer_huge_pages(out.data(), out.data() + count);
  fill_in_pages(out.data(), out.data() + count);
  out.resize(static_cast<std::size_t>(count));
  auto* p = reinterpret_cast<char*>(out.data());
  uint64_t left = count * sizeof(T);
  while (left > 0) {
    const ssize_t n =
        ::pread(file, p, static_cast<std::size_t>(std::min<uint64_t>(left, SSIZE_MAX)),
                static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // End of file before `count` items, or any error other than EINTR, fails the whole read; pread
    // leaves the descriptor's offset where it was.
    if (n <= 0) return false;
    p += n;
    at += static_cast<uint64_t>(n);
    left -= static_cast<uint64_t>(n);
  }
  return true;
}

Error answer_error(const char* why) {
  return error_from_message(why).with_context("PDF 处理进程送回的文字有误");
}

}  // namespace

bool send_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the peer has closed and is reported as false, like any error other than
    // EINTR.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send_request(int fd, const RequestHead& head, int file) {
  return send_with_file(fd, &head, sizeof head, file);
}

bool receive_request(int fd, RequestHead& head, int& file) {
  iovec part{&head, sizeof head};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    // MSG_CMSG_CLOEXEC marks a received descriptor close-on-exec as it arrives.
    n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  // `file` is reset only once some data came; a rights message in the control data then sets it.
  file = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
      std::memcpy(&file, CMSG_DATA(c), sizeof file);
  }
  const auto got = static_cast<std::size_t>(n);
  // The head may arrive in pieces; the remainder is read with no control data, so a descriptor is
  // only taken with the first piece.
  return got == sizeof head ||
         read_all(fd, reinterpret_cast<uint8_t*>(&head) + got, sizeof head - got);
}

long receive_some(int fd, void* data, std::size_t size, int& file) {
  iovec part{data, size};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  // A negative return goes back with errno intact, so the caller can retry on EINTR; a return of 0
  // still goes through the control data.
  if (n < 0) return n;
  // Descriptors beyond the room here are closed by the kernel.
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len < CMSG_LEN(0))
      continue;
    // The number of descriptors comes from the message length. The first is kept only while `file`
    // is empty, and each other one is closed here.
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int got;
      std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
      if (file < 0) {
        file = got;
      } else {
        ::close(got);
      }
    }
  }
  return n;
}

bool send_text_answer(int fd, const PdfText& text, bool& written) {
  written = false;
  std::vector<float> sizes;
  sizes.reserve(2 * text.pages.size());
  for (const auto& [w, h] : text.pages) {
    sizes.push_back(w);
    sizes.push_back(h);
  }
  const int file = ::memfd_create("ostrel-text", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // A memfd that cannot be made is not a socket failure: the result is true with `written` false,
  // and the caller sends a Failed answer instead.
  if (file < 0) return true;
  // The file holds boxes first, then width and height pairs, then the text bytes; read_text_answer
  // derives its offsets from this order. F_SEAL_SEAL stops any later change to the seals.
  const bool made =
      write_all(file,
                {{const_cast<CharBox*>(text.chars.data()), text.chars.size() * sizeof(CharBox)},
                 {sizes.data(), sizes.size() * sizeof(float)},
                 {const_cast<char*>(text.text.data()), text.text.size()}}) &&
      ::fcntl(file, F_ADD_SEALS, kAnswerSeals | F_SEAL_SEAL) == 0;
  if (!made) {
    ::close(file);
    return true;
  }
  written = true;
  ReplyHead head;
  head.answer = Answer::Text;
  head.flag = text.thin_but_whole ? 1 : 0;
  // first, second and third carry the text's byte count, the box count and the page count.
  head.first = text.text.size();
  head.second = text.chars.size();
  head.third = text.pages.size();
  const bool sent = send_with_file(fd, &head, sizeof head, file);
  ::close(file);
  return sent;
}

Result<PdfText> read_text_answer(const ReplyHead& head, int file) {
  if (head.answer != Answer::Text) return answer_error("不是文字的回答");
  if (file < 0) return answer_error("没有附上文字");
  const int seals = ::fcntl(file, F_GET_SEALS);
  // All three seals must be present; further seals are accepted.
  if (seals < 0 || (seals & kAnswerSeals) != kAnswerSeals)
    return answer_error("附上的文字没有封存");
  struct stat st {};
  if (::fstat(file, &st) != 0 || st.st_size < 0) return answer_error("附上的文字读不出大小");
  const auto size = static_cast<uint64_t>(st.st_size);
  // A file whose length was set but never written would cost the helper
  // nothing and this process all of that length: its bytes must be there.
  if (st.st_blocks < 0 || static_cast<uint64_t>(st.st_blocks) < size / 512)
    return answer_error("附上的文字只有长度没有内容");
  // Every count is bounded by the file before any is multiplied.
  constexpr uint64_t kSize = 2 * sizeof(float);
  // Each count is bounded by what is left of the file before it is multiplied, so no product
  // overflows. For example, with 3 pages the sizes take 24 bytes after sizes_at, and the text must
  // fit in what remains; bytes after the text are allowed.
  if (head.second > size / sizeof(CharBox)) return answer_error("字符框超出了附上的文字");
  const uint64_t sizes_at = head.second * sizeof(CharBox);
  if (head.third > (size - sizes_at) / kSize) return answer_error("页面尺寸超出了附上的文字");
  const uint64_t text_at = sizes_at + head.third * kSize;
  if (head.first > size - text_at) return answer_error("文字超出了附上的文字");

  PdfText out;
  out.thin_but_whole = head.flag != 0;
  std::vector<float> sizes;
  if (!read_items(file, 0, head.second, out.chars) ||
      !read_items(file, sizes_at, 2 * head.third, sizes) ||
      !read_items(file, text_at, head.first, out.text)) {
    return answer_error("附上的文字读不进来");
  }
  // sizes holds exactly 2 * third floats here, one pair per page.
  out.pages.reserve(sizes.size() / 2);
  for (std::size_t i = 0; i + 1 < sizes.size(); i += 2)
    out.pages.emplace_back(sizes[i], sizes[i + 1]);

  // What every reader of the text relies on, checked on the copy.
  if (!is_valid_utf8(out.text)) return answer_error("文字不是有效的 UTF-8");
  if (count_chars(out.text) != out.chars.size()) return answer_error("字符框与文字的字数不符");
  for (const CharBox& box : out.chars) {
    // has_box must be 0 or 1, and a box marked present must name an existing page.
    if (box.has_box > 1 || (box.has_box && box.page >= out.pages.size()))
      return answer_error("字符框不在任何一页上");
  }
  return out;
}

}  // namespace ostrel::helper_protocol

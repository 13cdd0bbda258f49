// The text answer as the server reads it from a helper that may have been
// taken over by the file it read: an honest answer arrives whole, and every
// lie about its file (counts past its end, a file that could still shrink
// or change, no file at all) or about what it holds (broken UTF-8, boxes
// that do not match the characters or lie on no page) is refused with a
// clear error, never read past the file's end nor taken at a length the
// file does not hold. Through the pool, a helper that lies gets the job a
// clear error naming its page; the next job goes on in another helper.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "helpers/helper_protocol.h"
#include "helpers/pdf_helpers.h"
#include "pdf/pdf_library.h"
#include "pdf/pdf_text.h"
#include "pdf/tests/pdf_builder.h"

namespace ostrel {
namespace {

namespace hp = helper_protocol;
using namespace std::chrono_literals;

// Two pages: a Chinese character above U+FFFF, a box-less break, a box
// whose coordinates are all zero and one on the second page.
PdfText sample_text() {
  PdfText text;
  text.text = "张𠀀\n\nA";
  text.chars = {{1, 0, 10, 20, 22, 32}, {1, 0, 22, 20, 34, 32}, {}, {}, {1, 1, 0, 0, 0, 0}};
  text.pages = {{595, 842}, {300, 200}};
  text.thin_but_whole = true;
  return text;
}

// The file a helper attaches, with the parts laid out as it lays them out.
struct Parts {
  std::vector<CharBox> chars;
  std::vector<float> sizes;
  std::string text;
};

Parts parts_of(const PdfText& text) {
  Parts parts{text.chars, {}, text.text};
  for (const auto& [w, h] : text.pages) {
    parts.sizes.push_back(w);
    parts.sizes.push_back(h);
  }
  return parts;
}

hp::ReplyHead head_of(const PdfText& text) {
  hp::ReplyHead head;
  head.answer = hp::Answer::Text;
  head.flag = text.thin_but_whole ? 1 : 0;
  head.first = text.text.size();
  head.second = text.chars.size();
  head.third = text.pages.size();
  return head;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int file_of(const Parts& parts, int seals) {
  const int fd = ::memfd_create("answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  std::string bytes(reinterpret_cast<const char*>(parts.chars.data()),
                    parts.chars.size() * sizeof(CharBox));
  bytes.append(reinterpret_cast<const char*>(parts.sizes.data()),
               parts.sizes.size() * sizeof(float));
  bytes += parts.text;
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  if (seals) EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, seals), 0);
  return fd;
}

constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

TEST(TextAnswerTest, AnHonestAnswerArrivesWholeThroughTheSocket) {
  for (const PdfText& text : {sample_text(), PdfText{}}) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Fd server(pair[0]), helper(pair[1]);
    bool written = false;
    ASSERT_TRUE(hp::send_text_answer(helper.get(), text, written));
    ASSERT_TRUE(written);
    hp::ReplyHead head;
    int attached = -1;
    ASSERT_EQ(hp::receive_some(server.get(), &head, sizeof head, attached),
              static_cast<long>(sizeof head));
    Fd file(attached);
    ASSERT_GE(file.get(), 0);
    EXPECT_EQ(::fcntl(file.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    auto read = hp::read_text_answer(head, file.get());
    ASSERT_TRUE(read.ok()) << read.error().full();
    EXPECT_EQ(read->text, text.text);
    EXPECT_EQ(read->chars, text.chars);
    EXPECT_EQ(read->pages, text.pages);
    EXPECT_EQ(read->thin_but_whole, text.thin_but_whole);
  }
}

// Megabytes of boxes, as a long document has: read in more than one piece
// where the system hands them out so, into room in huge pages.
TEST(TextAnswerTest, ALongAnswerArrivesWhole) {
  PdfText text;
  for (uint32_t i = 0; i < 400'000; ++i) {
    text.text += i % 3 ? "字" : "a";
    text.chars.push_back({1, i / 1000, float(i), 1, float(i) + 1, 2});
  }
  text.pages.assign(400, {595, 842});
  const Parts parts = parts_of(text);
  Fd file(file_of(parts, kSealed));
  auto read = hp::read_text_answer(head_of(text), file.get());
  ASSERT_TRUE(read.ok()) << read.error().full();
  EXPECT_TRUE(read->text == text.text);
  EXPECT_TRUE(read->chars == text.chars);
  EXPECT_EQ(read->pages, text.pages);
}

TEST(TextAnswerTest, EveryLieIsRefused) {
  struct Case {
    const char* what;
    // Changes the honest head, parts or seals into the lie.
    void (*lie)(hp::ReplyHead&, Parts&, int& seals);
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"more boxes than the file holds",
       [](hp::ReplyHead& h, Parts&, int&) { h.second = uint64_t{1} << 60; },
       "字符框超出了附上的文字"},
      {"boxes just past the end",
       [](hp::ReplyHead& h, Parts& p, int&) {
         p.sizes.clear();
         p.text.clear();
         h.third = 0;
         h.first = 0;
         h.second += 1;
       },
       "字符框超出了附上的文字"},
      {"sizes whose product wraps around",
       [](hp::ReplyHead& h, Parts&, int&) { h.third = UINT64_MAX / 4; },
       "页面尺寸超出了附上的文字"},
      {"a truncated text", [](hp::ReplyHead&, Parts& p, int&) { p.text.pop_back(); },
       "文字超出了附上的文字"},
      {"a file that may still shrink", [](hp::ReplyHead&, Parts&, int& s) { s &= ~F_SEAL_SHRINK; },
       "附上的文字没有封存"},
      {"a file that may still be written",
       [](hp::ReplyHead&, Parts&, int& s) { s &= ~F_SEAL_WRITE; }, "附上的文字没有封存"},
      {"broken UTF-8", [](hp::ReplyHead&, Parts& p, int&) { p.text[1] = static_cast<char>(0xFF); },
       "文字不是有效的 UTF-8"},
      {"a box too few",
       [](hp::ReplyHead& h, Parts& p, int&) {
         p.chars.pop_back();
         --h.second;
       },
       "字符框与文字的字数不符"},
      {"a box on a page that is not there",
       [](hp::ReplyHead&, Parts& p, int&) { p.chars[4].page = 2; }, "字符框不在任何一页上"},
      {"a box flag that is no flag", [](hp::ReplyHead&, Parts& p, int&) { p.chars[2].has_box = 7; },
       "字符框不在任何一页上"},
      {"another answer", [](hp::ReplyHead& h, Parts&, int&) { h.answer = hp::Answer::PageSizes; },
       "不是文字的回答"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PdfText text = sample_text();
    hp::ReplyHead head = head_of(text);
    Parts parts = parts_of(text);
    int seals = kSealed;
    c.lie(head, parts, seals);
    Fd file(file_of(parts, seals));
    auto read = hp::read_text_answer(head, file.get());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().plain(), "PDF 处理进程送回的文字有误");
    EXPECT_EQ(read.error().chain().back(), c.cause);
  }

  // A file as long as a long answer, but never written: sealed and true to
  // its length, yet it holds nothing.
  hp::ReplyHead hollow = head_of(sample_text());
  hollow.second = 1'000'000;
  Fd sparse(::memfd_create("answer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_EQ(::ftruncate(sparse.get(), 1'000'000 * sizeof(CharBox) + 64), 0);
  ASSERT_EQ(::fcntl(sparse.get(), F_ADD_SEALS, kSealed), 0);
  EXPECT_EQ(hp::read_text_answer(hollow, sparse.get()).error().chain().back(),
            "附上的文字只有长度没有内容");

  // No file, and a descriptor that is no sealed memory file.
  const hp::ReplyHead head = head_of(sample_text());
  EXPECT_EQ(hp::read_text_answer(head, -1).error().chain().back(), "没有附上文字");
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  Fd in(pipe_ends[0]), out(pipe_ends[1]);
  EXPECT_EQ(hp::read_text_answer(head, in.get()).error().chain().back(), "附上的文字没有封存");
}

// ---- A helper that lies, through the pool --------------------------------

// The test binary itself serves as the lying helper: started by the pool
// with this set, it answers on descriptor 3 before any test runs.
constexpr const char* kLiar = "OSTREL_TEST_LYING_HELPER";

void lie_on(int fd, const std::string& how) {
  hp::ReplyHead greeting;
  greeting.answer = hp::Answer::Greeting;
  greeting.flag = 1;
  if (!hp::send_all(fd, &greeting, sizeof greeting)) return;
  hp::RequestHead request;
  int file = -1;
  while (hp::receive_request(fd, request, file)) {
    if (file >= 0) ::close(file);
    for (uint64_t page : {hp::kWholeFile, uint64_t{0}, uint64_t{1}}) {
      hp::ReplyHead progress;
      progress.answer = hp::Answer::Progress;
      progress.page = page;
      if (!hp::send_all(fd, &progress, sizeof progress)) return;
    }
    const PdfText text = sample_text();
    hp::ReplyHead head = head_of(text);
    Parts parts = parts_of(text);
    int seals = kSealed;
    if (how == "oversized") head.second = 1'000'000;
    if (how == "truncated") parts.text.resize(2);
    if (how == "unsealed") seals = 0;
    const int answer = how == "no file" ? -1 : file_of(parts, seals);
    // The head goes out with its file as send_text_answer sends it.
    iovec part{&head, sizeof head};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (answer >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &answer, sizeof answer);
    }
    const bool sent = ::sendmsg(fd, &message, MSG_NOSIGNAL) == sizeof head;
    if (answer >= 0) ::close(answer);
    if (!sent) return;
  }
}

const bool kServedAsLiar = [] {
  if (const char* how = std::getenv(kLiar)) {
    lie_on(3, how);
    std::_Exit(0);
  }
  return false;
}();

std::string this_program() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
}

void use_helpers(const std::string& program) {
  PdfHelperSettings settings;
  settings.program = program;
  settings.max_helpers = 2;
  settings.page_timeout = 30s;
  use_pdf_helpers(settings);
}

std::string one_page_pdf() {
  testing::PdfBuilder pdf;
  const int helvetica = pdf.helvetica();
  pdf.page(testing::text_at(72, 720, "Zhang San"), helvetica);
  return pdf.bytes();
}

TEST(TextAnswerTest, AHelperThatLiesEndsItsJobWithTheErrorNamingThePage) {
  ASSERT_FALSE(kServedAsLiar);
  const std::string program = this_program();
  ASSERT_FALSE(program.empty());
  for (const char* how : {"oversized", "truncated", "unsealed", "no file"}) {
    SCOPED_TRACE(how);
    ::setenv(kLiar, how, 1);
    use_helpers(program);
    auto text = extract_pdf_text(PdfSource(one_page_pdf()), ContentLimits{});
    ::unsetenv(kLiar);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().plain(),
              "处理第 2 页时 PDF 组件送回的结果有误，已停止：这个 PDF "
              "可能已损坏或是特意构造的，请用 PDF 阅读器「另存为」或「打印为 PDF」后再试");
    EXPECT_EQ(pdf_helpers_busy(), 0u);
  }
  // The liars are gone; real helpers read the next file.
  use_helpers(pdf_helper_program());
  if (pdfium_ready()) return;
  auto next = extract_pdf_text(PdfSource(one_page_pdf()), ContentLimits{});
  ASSERT_TRUE(next.ok()) << next.error().full();
  EXPECT_NE(next->text.find("Zhang San"), std::string::npos);
}

}  // namespace
}  // namespace ostrel

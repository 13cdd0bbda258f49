// Fuzz target for the server's reading of a PDF helper's text answer: a
// helper runs the PDF library on hostile files and may answer anything.
// The input is the answer's head, one byte of seals and the file the head
// comes with. Besides "no crash, no hang, no leak" (nor a read past the
// file's end) it checks that an answer taken holds what every reader of
// the text relies on: valid UTF-8, one box per character, each box on one
// of the pages.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "helpers/helper_protocol.h"
#include "pdf/pdf_text.h"
#include "text/unicode.h"

namespace {

namespace hp = ostrel::helper_protocol;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  hp::ReplyHead head;
  if (size < sizeof head + 1) return 0;
  std::memcpy(&head, data, sizeof head);
  // Counts as large as the file can hold, mostly: the bounds are what is
  // tried, not the largest numbers.
  const uint8_t control = data[sizeof head];
  if (control & 0x10) head.answer = hp::Answer::Text;
  if (control & 0x20) {
    head.first &= 0xFFFF;
    head.second &= 0xFFF;
    head.third &= 0xFF;
  }
  const int file = ::memfd_create("fuzz-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (file < 0) return 0;
  const std::size_t at = sizeof head + 1;
  const ssize_t written = ::write(file, data + at, size - at);
  check(written == static_cast<ssize_t>(size - at));
  // Bits 0-2: the shrink, grow and write seals.
  int seals = 0;
  if (control & 1) seals |= F_SEAL_SHRINK;
  if (control & 2) seals |= F_SEAL_GROW;
  if (control & 4) seals |= F_SEAL_WRITE;
  if (seals) check(::fcntl(file, F_ADD_SEALS, seals) == 0);
  auto text = hp::read_text_answer(head, (control & 8) ? -1 : file);
  ::close(file);
  if (!text.ok()) {
    check(!text.error().plain().empty());
    return 0;
  }
  check((seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE)) ==
        (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE));
  check(ostrel::is_valid_utf8(text->text));
  check(ostrel::count_chars(text->text) == text->chars.size());
  for (const ostrel::CharBox& box : text->chars)
    check(box.has_box <= 1 && (!box.has_box || box.page < text->pages.size()));
  return 0;
}

// What a server and a PDF helper say to each other over the socket the
// helper was started with. The server sends a request head, with the file
// as a descriptor when the helper does not hold it yet; the helper greets
// once when it starts (whether it could bind the library), and answers each
// request with any number of progress notes (the page it reads next) and
// then one answer head, the parts it announces following it. Heads are
// fixed records; every part's length is in its head, so nothing is parsed.
// A text answer's parts (tens of megabytes for a long document) do not
// follow on the socket: the head carries a file holding them, which the
// server copies once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/error.h"
#include "pdf/pdf_text.h"

namespace ostrel::helper_protocol {

enum class Ask : uint32_t { Text = 1, PageSizes = 2, Render = 3 };

struct RequestHead {
  Ask ask = Ask::Text;
  uint32_t page = 0;  // Render: the page
  float scale = 0;    // Render: pixels per point
  uint32_t unused = 0;
  uint64_t document = 0;    // the source's id: the helper keeps it open
  uint64_t file_size = 0;   // with the file attached; else 0
  uint64_t page_limit = 0;  // pages the file may have
  // Text: the bounds of the file's volume (ContentLimits).
  uint64_t page_bytes = 0;
  uint64_t document_bytes = 0;
  uint64_t page_glyphs = 0;
};

enum class Answer : uint32_t { Greeting = 1, Progress, Failed, Text, PageSizes, Page };

// Progress on the file as a whole (its objects measured before any page).
inline constexpr uint64_t kWholeFile = UINT64_MAX;

struct ReplyHead {
  Answer answer = Answer::Failed;
  // Greeting: the library is bound; Text: thin but whole; Page: may hold
  // marks.
  uint32_t flag = 0;
  uint64_t page = 0;  // Progress: the page read next, or kWholeFile
  // The parts that follow, in bytes or items:
  //   Greeting, Failed: the message's bytes (UTF-8), in `first`;
  //   Text: the text's bytes, the character boxes, the page sizes, all
  //   in the file the head carries (see send_text_answer);
  //   PageSizes: the sizes; Page: width and height, then 3 × w × h bytes.
  uint64_t first = 0;
  uint64_t second = 0;
  uint64_t third = 0;
};

// Longest message of a Greeting or Failed answer.
inline constexpr uint64_t kMaxMessage = 64 * 1024;

// Blocking writes and reads of whole records; false once the other end has
// gone.
bool send_all(int fd, const void* data, std::size_t size);
bool read_all(int fd, void* data, std::size_t size);

// A request with `file` attached (-1: none), and its receipt: `file` is -1
// when none came, else a descriptor that closes on exec.
bool send_request(int fd, const RequestHead& head, int file);
bool receive_request(int fd, RequestHead& head, int& file);

// One receipt of at most `size` bytes (as read(2): 0 once the other end
// has gone). A descriptor that came with them is kept in `file` (close on
// exec) when `file` holds none yet, else closed: the caller owns `file`.
long receive_some(int fd, void* data, std::size_t size, int& file);

// The helper's text answer: its parts written into a file of their own
// (memfd), the boxes first, then the page sizes (width and height), then
// the text, the file sealed against any change and sent with the head.
// False once the server has gone; `written` false (and nothing sent) when
// the file could not be made.
bool send_text_answer(int fd, const PdfText& text, bool& written);

// The server's reading of a text answer: the parts `head` announces, read
// from `file`. The helper runs the PDF library and is not trusted: the
// file must be one whose size can no longer change and whose bytes can no
// longer be written, every count must fit in it, and what is read must
// hold together (valid UTF-8, one box for each of its characters, each box
// on one of the pages). An error when not; the text otherwise.
Result<PdfText> read_text_answer(const ReplyHead& head, int file);

}  // namespace ostrel::helper_protocol

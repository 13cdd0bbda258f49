// What a server and a PDF helper say to each other over the socket the
// helper was started with. The server sends a request head, with the file
// as a descriptor when the helper does not hold it yet; the helper greets
// once when it starts (whether it could bind the library), and answers each
// request with any number of progress notes (the page it reads next) and
// then one answer head, the parts it announces following it. Heads are
// fixed records; every part's length is in its head, so nothing is parsed.
#pragma once

#include <cstddef>
#include <cstdint>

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
  //   Text: the text's bytes, the character boxes, the page sizes;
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

}  // namespace ostrel::helper_protocol

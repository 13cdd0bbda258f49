// What the files open in browser sessions hold, all sessions together. A
// client that sends no cookie makes a session per request, and each keeps
// the document it opened: without a bound on their sum, opening one file
// over and over fills the server's memory. Over the bound the files of the
// sessions used longest ago are closed first; their pages are told to
// open the file again.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "detect/link_spans.h"
#include "document/document.h"

namespace ostrel {

struct Session;
class OpenFileBook;

// What a loaded document holds in memory, in bytes: its text, what its
// reader keeps beside it (an Office package with its anchors, a PDF and
// its character boxes, recognised pages with their pictures), and an
// estimate for what PDFium keeps of an open PDF.
uint64_t document_bytes(const Document& doc);
uint64_t link_spans_bytes(const LinkSpans& spans);

// A file's entry in the book, released when the file goes (closed,
// replaced, or its session dropped). Move-only.
class FileCharge {
 public:
  FileCharge() = default;
  FileCharge(FileCharge&& other) noexcept;
  FileCharge& operator=(FileCharge&& other) noexcept;
  FileCharge(const FileCharge&) = delete;
  FileCharge& operator=(const FileCharge&) = delete;
  ~FileCharge();

  // 0 for no entry.
  uint64_t id() const { return id_; }

 private:
  friend class OpenFileBook;
  FileCharge(OpenFileBook* book, uint64_t id) : book_(book), id_(id) {}
  void release();

  OpenFileBook* book_ = nullptr;
  uint64_t id_ = 0;
};

// Its mutex is taken last: under the session table's lock or a session's
// own, never the other way round.
class OpenFileBook {
 public:
  // A file to close for room: the session holding it, and its entry, so
  // that a file opened there since is left alone.
  struct Closing {
    std::weak_ptr<Session> session;
    uint64_t charge_id = 0;
  };

  OpenFileBook() = default;
  OpenFileBook(const OpenFileBook&) = delete;
  OpenFileBook& operator=(const OpenFileBook&) = delete;

  // Fixed before serving.
  void set_cap(uint64_t bytes) { cap_ = bytes; }
  uint64_t cap() const { return cap_; }

  // Enters a file of `bytes` that `session` now holds, as its most
  // recently used. When the files together pass the cap, the least
  // recently used others leave the book and are added to `closing`, for
  // the caller to close; a file alone over the cap is kept (its session
  // has nothing else to work on).
  FileCharge charge(std::weak_ptr<Session> session, uint64_t bytes, std::vector<Closing>& closing);
  // The file of entry `id` was used now.
  void touch(uint64_t id);

  uint64_t total_bytes();
  std::size_t size();

 private:
  friend class FileCharge;
  void release(uint64_t id);

  struct Entry {
    std::weak_ptr<Session> session;
    uint64_t bytes = 0;
    std::list<uint64_t>::iterator order;  // place in `order_`
  };
  std::mutex mutex_;
  std::unordered_map<uint64_t, Entry> entries_;
  std::list<uint64_t> order_;  // least recently used first
  uint64_t total_ = 0;
  uint64_t next_id_ = 0;
  uint64_t cap_ = uint64_t{512} << 20;
};

}  // namespace ostrel

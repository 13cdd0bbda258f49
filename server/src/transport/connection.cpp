#include "transport/connection.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <iostream>
#include <optional>

#include "core/fault.h"
#include "transport/client_places.h"
#include "transport/cookies.h"
#include "transport/reply_writer.h"

namespace ostrel {

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// Reads are done in pieces of this size; a body larger than that is parsed
// piece by piece straight into the request.
constexpr std::size_t kReadChunk = 64 * 1024;
// Writes go out in pieces so that a slow reader is judged by its progress,
// not by the size of the reply.
constexpr std::size_t kWriteChunk = 1024 * 1024;
// A streamed reply whose reader has fallen this far behind is cut.
constexpr std::size_t kMaxStreamBacklog = 16 * 1024 * 1024;
// After a reply that ends the connection, what the client still sends is
// read and dropped for a moment, so that it sees the reply and not a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);
// What a request refused for want of room is told to wait before trying
// again.
constexpr auto kBusyRetryAfter = std::chrono::seconds(30);
// A connection answered 503 for its client's share: how long its request
// head may take to come (the 503 goes out then all the same), and when to
// try again. Places come free as soon as the client closes any of its
// connections, so the wait is short.
constexpr auto kRefusalHeadTime = std::chrono::seconds(10);
// What a refused or closing connection reads in one go into its thread's
// scratch buffer, and how many such reads one wake-up may take, so that
// one sender cannot keep the loop to itself.
constexpr std::size_t kScratchBytes = 16 * 1024;
constexpr int kScratchReadsPerWake = 16;
constexpr auto kSharedRetryAfter = std::chrono::seconds(5);
constexpr std::string_view kClientOverShare =
    "服务器正忙：从这个地址同时打开的连接太多（在代理后面时，所有人共用代理的地址），请稍后再试";

class Connection;

// A connection's read buffer of kReadChunk bytes while it holds one. Its
// bytes are not cleared when it is taken: only what a read filled is ever
// looked at, and clearing 64 KiB cost more than the rest of a small
// request's reading and parsing.
class ReadBuffer {
 public:
  bool empty() const { return !bytes_; }
  void take() {
    if (!bytes_) bytes_.reset(new char[kReadChunk]);
  }
  void release() { bytes_.reset(); }
  char* data() { return bytes_.get(); }
  std::size_t size() const { return bytes_ ? kReadChunk : 0; }

 private:
  std::unique_ptr<char[]> bytes_;
};

// The state a streamed reply's writer shares with its connection.
struct StreamLink {
  std::weak_ptr<Connection> connection;
  uint64_t slot = 0;
  std::atomic<bool> closed{false};
};

// One reply in the connection's ordered output. Request slots count as in
// flight from the request's hand-over until their last byte is written or
// the connection is gone; an interim "100 Continue" is not a request.
struct OutSlot {
  uint64_t id = 0;
  bool is_request = true;
  bool answered = false;  // the handler's reply arrived
  bool complete = false;  // nothing more will be appended
  bool close_after = false;
  bool head_only = false;  // HEAD: the length of the body, and no body
  bool http10 = false;
  RequestPtr request;  // for the reply's finishing touches
  // Set when the client goes before the reply: the work stops.
  std::shared_ptr<std::atomic<bool>> client_gone;
  std::string pending;  // bytes not yet handed to the socket
  // A whole reply's body, handed to the socket after `pending` straight from
  // the handler's string: a large reply is never copied behind its head.
  std::string body;
  std::shared_ptr<StreamLink> stream;
  std::shared_ptr<StreamSource> source;  // held while the stream is open
};

class Connection final : public PlacedConnection, public std::enable_shared_from_this<Connection> {
 public:
  // `socket` comes with a strand as its executor: every handler of this
  // connection runs on it, one at a time.
  Connection(TransportState& impl, tcp::socket socket, std::string client)
      : PlacedConnection(std::move(client)),
        impl_(impl),
        strand_(socket.get_executor()),
        socket_(std::move(socket)),
        timer_(strand_),
        parser_(impl.limits.head) {
    asio::error_code ec;
    auto ep = socket_.remote_endpoint(ec);
    if (!ec) remote_ = ep.address().to_string();
    socket_.set_option(tcp::no_delay(true), ec);
  }

  ~Connection() override {
    impl_.shares.release(*this);
    impl_.connections.fetch_sub(1);
  }

  void begin(Place given) override {
    asio::dispatch(strand_, [self = shared_from_this(), given] {
      // A waiting connection may have been given a place already.
      if (self->phase_ != Phase::New) return;
      const Clock::time_point now = Clock::now();
      self->last_activity_ = now;
      switch (given) {
        case Place::Held:
          self->phase_ = Phase::Serving;
          break;
        case Place::Waiting:
          self->phase_ = Phase::Waiting;
          self->wait_until_ = now + self->impl_.limits.client_wait;
          self->update_deadline();
          return;
        case Place::Refused:
          self->phase_ = Phase::Refusing;
          self->refuse_until_ = now + kRefusalHeadTime;
          break;
        case Place::None:
          self->hard_close();
          return;
      }
      self->update_deadline();
      self->read_more();
    });
  }

  void take_place() override {
    asio::post(strand_, [self = shared_from_this()] {
      if (self->closed_ || (self->phase_ != Phase::New && self->phase_ != Phase::Waiting)) return;
      self->phase_ = Phase::Serving;
      self->last_activity_ = Clock::now();
      self->update_deadline();
      self->read_more();
    });
  }

  // From any thread: the handler's reply for request slot `id`.
  static void deliver(const std::weak_ptr<Connection>& weak, TransportState* impl, uint64_t id,
                      Response response) {
    if (impl->io_finished.load()) {
      impl->finished_one();
      return;
    }
    auto self = weak.lock();
    if (!self) {
      impl->finished_one();
      return;
    }
    asio::post(self->strand_, [self, id, response = std::move(response)]() mutable {
      self->on_reply(id, std::move(response));
    });
  }

  // A source that runs on the connection's strand (through the stream's
  // timer) writes straight through; other threads queue behind the strand.
  static void stream_write(const std::shared_ptr<StreamLink>& link, std::string chunk) {
    auto self = link->connection.lock();
    if (!self) return;
    asio::dispatch(self->strand_, [self, link, chunk = std::move(chunk)]() mutable {
      self->on_stream_chunk(*link, std::move(chunk));
    });
  }

  static void stream_finish(const std::shared_ptr<StreamLink>& link) {
    auto self = link->connection.lock();
    if (!self) return;
    asio::dispatch(self->strand_, [self, link] { self->on_stream_end(*link); });
  }

 private:
  // ---- reading -----------------------------------------------------------

  bool may_parse() const {
    return !closed_ && !stop_reading_ && !awaiting_claim_ && phase_ != Phase::New &&
           phase_ != Phase::Waiting && requests_waiting_ < impl_.limits.max_pipelined;
  }

  void read_more() {
    if (reading_ || !may_parse()) return;
    if (phase_ == Phase::Refusing) {
      scan_refused_head();
      return;
    }
    if (parsed_ < filled_) {
      parse_buffered();
      return;
    }
    parsed_ = filled_ = 0;
    reading_ = true;
    if (read_buffer_.empty()) {
      // Between requests a connection holds no buffer: thousands of idle
      // keep-alive connections cost next to nothing until bytes arrive.
      socket_.async_wait(tcp::socket::wait_read,
                         [self = shared_from_this()](const asio::error_code& ec) {
                           self->reading_ = false;
                           if (ec) {
                             self->on_read(ec, 0);
                             return;
                           }
                           self->read_buffer_.take();
                           self->read_more();
                         });
      return;
    }
    socket_.async_read_some(asio::buffer(read_buffer_.data(), read_buffer_.size()),
                            [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                              self->reading_ = false;
                              self->on_read(ec, n);
                            });
  }

  bool has_open_stream() const {
    for (const OutSlot& slot : out_) {
      if (slot.source && !slot.complete) return true;
    }
    return false;
  }

  void release_buffer_between_requests() {
    if (parsed_ >= filled_ && !parser_.in_message() && !read_buffer_.empty()) {
      parsed_ = filled_ = 0;
      read_buffer_.release();
    }
  }

  void on_read(const asio::error_code& ec, std::size_t n) {
    if (closed_) return;
    if (closing_) {
      if (ec) {
        hard_close();
      } else {
        drain_input();
      }
      return;
    }
    if (ec) {
      // The client went away or half-closed: what is already queued still
      // goes out, then the connection ends.
      // Nobody is left to read the replies still owed: the work behind
      // them stops (a client that only half-closed loses them too, as
      // few do while they wait for an answer).
      mark_unanswered_gone();
      if (ec == asio::error::eof && !parser_.in_message()) {
        // A stream never ends on its own: a client that stops sending while
        // one is open has gone away.
        if (has_open_stream()) {
          hard_close();
          return;
        }
        stop_reading_ = true;
        close_when_written();
      } else {
        hard_close();
      }
      return;
    }
    filled_ = n;
    parsed_ = 0;
    if (parser_.head_complete()) body_progress_ = Clock::now();
    parse_buffered();
  }

  void parse_buffered() {
    while (parsed_ < filled_ && may_parse()) {
      std::string_view bytes(read_buffer_.data() + parsed_, filled_ - parsed_);
      const bool was_in_message = parser_.in_message();
      RequestParser::Step step = parser_.feed(bytes);
      parsed_ += step.consumed;
      if (!was_in_message && parser_.in_message() && !parser_.head_complete()) {
        message_started_ = Clock::now();
      }
      switch (step.stop) {
        case RequestParser::Stop::NeedMore:
          break;
        case RequestParser::Stop::Head:
          on_head();
          break;
        case RequestParser::Stop::Message:
          on_message();
          break;
        case RequestParser::Stop::Allowance:
          claim_more_body();
          break;
        case RequestParser::Stop::Error:
          on_parse_error();
          break;
      }
      if (step.stop == RequestParser::Stop::NeedMore && step.consumed == 0) break;
    }
    update_deadline();
    if (parsed_ >= filled_) {
      release_buffer_between_requests();
      read_more();
    }
  }

  void on_head() {
    Request& r = parser_.request();
    body_started_ = body_progress_ = Clock::now();
    if (r.body_too_large && parser_.expects_continue()) {
      // The client waits before sending a body we would refuse: answer now
      // and end the connection instead of reading it.
      stop_reading_ = true;
      dispatch(parser_.take_request(), /*keep_alive=*/false);
      return;
    }
    if (!r.body_too_large && impl_.admission) {
      const std::size_t unclaimed = impl_.limits.unclaimed_body;
      if (parser_.chunked()) {
        // Its length shows as it comes: claimed once it grows past the
        // size read freely.
        body_allowance_ = unclaimed;
        parser_.set_body_allowance(body_allowance_);
      } else if (parser_.declared_length() && *parser_.declared_length() > unclaimed) {
        // Not read until the admission let it in; the client that waits
        // for "100 Continue" gets it then.
        ask_for_body_claim(*parser_.declared_length());
        return;
      }
    }
    send_continue();
  }

  void send_continue() {
    if (!parser_.expects_continue()) return;
    OutSlot interim;
    interim.id = next_slot_id_++;
    interim.is_request = false;
    interim.answered = interim.complete = true;
    interim.pending = "HTTP/1.1 100 Continue\r\n\r\n";
    out_.push_back(std::move(interim));
    write_next();
  }

  // ---- waiting for room for a body ----------------------------------------

  // A body of unknown length passed what it may hold: it goes on once the
  // claim covers twice as much (at least 1 MiB), up to the body limit.
  void claim_more_body() {
    const uint64_t limit = impl_.limits.head.max_body;
    uint64_t next = std::max<uint64_t>(body_allowance_ * 2, uint64_t{1} << 20);
    next = std::min<uint64_t>(next, limit + 1);
    if (next <= body_allowance_) {
      // Past the limit the parser drops what comes; nothing more to hold.
      parser_.set_body_allowance(UINT64_MAX);
      return;
    }
    ask_for_body_claim(next);
  }

  // Stops reading until the admission lets `body_bytes` of body in, under
  // the claim the request already holds.
  void ask_for_body_claim(uint64_t body_bytes) {
    Request& r = parser_.request();
    awaiting_claim_ = true;
    claim_asked_at_ = Clock::now();
    claim_for_ = body_bytes;
    claim_given_up_ = std::make_shared<std::atomic<bool>>(false);
    const uint64_t asked = ++claim_generation_;
    const Admission::Lane lane =
        impl_.limits.body_lane ? impl_.limits.body_lane(r, body_bytes) : Admission::Lane::Main;
    const uint64_t per_byte = std::max<std::size_t>(impl_.limits.body_claim_per_byte, 1);
    const uint64_t bytes = body_bytes > SIZE_MAX / per_byte
                               ? SIZE_MAX
                               : static_cast<std::size_t>(body_bytes * per_byte);
    std::weak_ptr<Connection> weak = weak_from_this();
    TransportState* impl = &impl_;
    // The start may run right here (then the room is taken before this
    // returns) or on whatever thread gives room back.
    impl_.admission->enqueue(
        static_cast<std::size_t>(bytes),
        [weak, impl, asked](Admission::Ticket ticket) {
          if (impl->io_finished.load()) return;
          auto self = weak.lock();
          if (!self) return;
          asio::post(self->strand_, [self, asked, ticket = std::move(ticket)]() mutable {
            self->on_body_claim(asked, std::move(ticket));
          });
        },
        lane, [given_up = claim_given_up_] { return given_up->load(); }, std::move(r.body_claim));
    update_deadline();
  }

  void on_body_claim(uint64_t asked, Admission::Ticket ticket) {
    if (closed_ || !awaiting_claim_ || asked != claim_generation_) return;
    awaiting_claim_ = false;
    claim_given_up_.reset();
    Request& r = parser_.request();
    r.body_claim = std::move(ticket);
    body_progress_ = Clock::now();
    if (parser_.chunked()) {
      body_allowance_ = claim_for_;
      parser_.set_body_allowance(body_allowance_);
    } else {
      // The body's time runs from when it may come.
      body_started_ = body_progress_;
      send_continue();
    }
    update_deadline();
    resume_reading();
  }

  // Called when the wait for room ran out: the request is refused with the
  // body unread, and the connection ends after the reply.
  void refuse_unclaimed_body() {
    give_up_body_claim();
    stop_reading_ = true;
    parser_.request().body_claim = {};
    Response r = text_response(503, "服务器正忙：同时在处理的请求太多，请稍后再试");
    r.headers.emplace_back("Retry-After", std::to_string(kBusyRetryAfter.count()));
    send_closing_reply(r);
  }

  // A connection over its client's share, answered once its head is read:
  // a client that counts its requests sees why one failed, where a
  // connection closed unread looks like a server gone.
  void refuse_over_share() {
    stop_reading_ = true;
    Response r = text_response(503, std::string(kClientOverShare));
    r.headers.emplace_back("Retry-After", std::to_string(kSharedRetryAfter.count()));
    send_closing_reply(r);
  }

  // The wait for a place ran out: a 503 once the head is read.
  void end_wait() {
    if (!impl_.shares.stop_waiting(shared_from_this())) {
      // Given a place meanwhile: take_place runs next.
      update_deadline();
      return;
    }
    phase_ = Phase::Refusing;
    refuse_until_ = Clock::now() + kRefusalHeadTime;
    update_deadline();
    read_more();
  }

  // The waiting claim leaves the admission's queue now.
  void give_up_body_claim() {
    if (!awaiting_claim_) return;
    awaiting_claim_ = false;
    ++claim_generation_;
    if (claim_given_up_) claim_given_up_->store(true);
    claim_given_up_.reset();
    impl_.admission->drop_abandoned();
  }

  void on_message() {
    // After a body cut short at the limit the connection is not reused.
    const bool keep =
        parser_.keep_alive() && !parser_.upgrade() && !parser_.request().body_too_large;
    if (!keep) stop_reading_ = true;
    dispatch(parser_.take_request(), keep);
  }

  void on_parse_error() {
    stop_reading_ = true;
    send_closing_reply(
        text_response(parser_.error_status() ? parser_.error_status() : 400, parser_.error_text()));
  }

  // A reply of the connection's own (to no request handed over), after
  // which it ends.
  void send_closing_reply(const Response& r) {
    OutSlot slot;
    slot.id = next_slot_id_++;
    slot.is_request = false;
    slot.answered = slot.complete = slot.close_after = true;
    slot.pending = closing_reply(r);
    out_.push_back(std::move(slot));
    write_next();
  }

  // ---- handing requests over -------------------------------------------

  void dispatch(std::shared_ptr<Request> request, bool keep_alive) {
    request->remote_address = remote_;
    request->client_gone = std::make_shared<std::atomic<bool>>(false);
    OutSlot slot;
    slot.client_gone = request->client_gone;
    slot.id = next_slot_id_++;
    slot.close_after = !keep_alive;
    slot.head_only = request->method == "HEAD";
    slot.http10 = parser_.http10();
    slot.request = request;
    out_.push_back(std::move(slot));
    ++requests_waiting_;
    impl_.in_flight.fetch_add(1);

    const uint64_t id = out_.back().id;
    std::weak_ptr<Connection> weak = weak_from_this();
    TransportState* impl = &impl_;
    Responder respond([weak, impl, id](Response r) { deliver(weak, impl, id, std::move(r)); });
    try {
      impl_.app(std::move(request), respond);
    } catch (...) {
      const std::string message = current_exception_message();
      report_internal_fault(message);
      respond(text_response(500, message.empty() ? "处理失败" : "处理失败：" + message));
    }
  }

  OutSlot* find_slot(uint64_t id) {
    if (out_.empty() || id < out_.front().id) return nullptr;
    std::size_t index = static_cast<std::size_t>(id - out_.front().id);
    if (index >= out_.size() || out_[index].id != id) return nullptr;
    return &out_[index];
  }

  void on_reply(uint64_t id, Response response) {
    OutSlot* slot = closed_ ? nullptr : find_slot(id);
    if (!slot || slot->answered) {
      impl_.finished_one();
      return;
    }
    slot->answered = true;
    try {
      response = finish_response(*slot->request, std::move(response));
    } catch (...) {
      // The reply goes out without its finishing touches.
    }
    if (slot->request && slot->request->body_too_large) slot->close_after = true;
    slot->request.reset();
    if (response.stream && slot->head_only) {
      // A HEAD request gets the stream's head alone; the source never starts.
      close_source(response.stream);
      response.stream.reset();
    }
    if (response.stream) {
      start_stream(*slot, std::move(response));
    } else {
      const bool no_body = slot->head_only || status_has_no_body(response.status);
      slot->pending =
          serialize_head(response, response.body.size(), slot->close_after, slot->http10);
      if (!no_body) slot->body = std::move(response.body);
      slot->complete = true;
    }
    write_next();
  }

  void start_stream(OutSlot& slot, Response response) {
    auto source = response.stream;
    slot.pending = serialize_head(response, 0, slot.close_after, slot.http10, true);
    slot.stream = std::make_shared<StreamLink>();
    slot.stream->connection = weak_from_this();
    slot.stream->slot = slot.id;
    slot.source = source;
    impl_.register_stream(source);
    auto writer = std::make_shared<ChunkedWriter>(slot.stream, strand_);
    if (impl_.stopping.load()) {
      writer->finish();
      close_source(source);
      return;
    }
    // The source may write at once; its chunks queue behind this head.
    asio::post(strand_, [source, writer] {
      try {
        source->start(writer);
      } catch (...) {
        writer->finish();
      }
    });
  }

  void on_stream_chunk(StreamLink& link, std::string chunk) {
    OutSlot* slot = closed_ ? nullptr : find_slot(link.slot);
    if (!slot || slot->complete || chunk.empty()) return;
    if (slot->pending.size() > kMaxStreamBacklog) {
      hard_close();
      return;
    }
    append_chunk(slot->pending, chunk);
    write_next();
  }

  void on_stream_end(StreamLink& link) {
    OutSlot* slot = closed_ ? nullptr : find_slot(link.slot);
    if (!slot || slot->complete) return;
    slot->pending += kLastChunk;
    slot->complete = true;
    slot->source.reset();
    link.closed.store(true);
    write_next();
  }

  static void close_source(const std::shared_ptr<StreamSource>& source) {
    try {
      source->close();
    } catch (...) {
      // The stream is cut with its connection anyway.
    }
  }

  // ---- writing -----------------------------------------------------------

  void write_next() {
    if (writing_ || closed_) return;
    while (!out_.empty()) {
      OutSlot& front = out_.front();
      if (!front.pending.empty() || !front.body.empty()) break;
      if (!front.answered || !front.complete) {
        update_deadline();
        resume_reading();
        return;
      }
      pop_front_written();
      if (closed_ || closing_) return;
    }
    if (out_.empty()) {
      if (close_when_done_) {
        hard_close();
        return;
      }
      update_deadline();
      resume_reading();
      return;
    }
    resume_reading();
    OutSlot& front = out_.front();
    writing_buffer_ = std::move(front.pending);
    front.pending.clear();
    writing_body_ = std::move(front.body);
    front.body.clear();
    written_ = 0;
    writing_ = true;
    write_progress_ = Clock::now();
    update_deadline();
    write_piece();
  }

  std::size_t writing_size() const { return writing_buffer_.size() + writing_body_.size(); }

  // The next piece of the head and the body, as one write of two buffers
  // (either may be empty). The write keeps its own copy of the pair.
  void write_piece() {
    const std::size_t head = writing_buffer_.size();
    std::size_t room = kWriteChunk;
    std::array<asio::const_buffer, 2> pieces{};
    if (written_ < head) {
      const std::size_t n = std::min(room, head - written_);
      pieces[0] = asio::buffer(writing_buffer_.data() + written_, n);
      room -= n;
    }
    const std::size_t body_at = written_ > head ? written_ - head : 0;
    if (room > 0 && body_at < writing_body_.size()) {
      pieces[1] = asio::buffer(writing_body_.data() + body_at,
                               std::min(room, writing_body_.size() - body_at));
    }
    asio::async_write(socket_, pieces,
                      [self = shared_from_this()](const asio::error_code& ec, std::size_t done) {
                        self->on_written(ec, done);
                      });
  }

  void on_written(const asio::error_code& ec, std::size_t n) {
    if (closed_) {
      writing_ = false;
      return;
    }
    if (ec) {
      writing_ = false;
      impl_.all_written.store(false);
      hard_close();
      return;
    }
    written_ += n;
    write_progress_ = Clock::now();
    if (written_ < writing_size()) {
      write_piece();
      return;
    }
    writing_ = false;
    std::string().swap(writing_buffer_);
    std::string().swap(writing_body_);
    write_next();
  }

  // The front slot is fully written.
  void pop_front_written() {
    OutSlot done = std::move(out_.front());
    out_.pop_front();
    if (done.is_request) {
      --requests_waiting_;
      impl_.finished_one();
      last_activity_ = Clock::now();
    }
    if (done.close_after) {
      closing_ = true;
      linger_and_close();
    }
  }

  // ---- ending ------------------------------------------------------------

  // Whatever is still owed is answered first.
  void close_when_written() {
    close_when_done_ = true;
    if (out_.empty() && !writing_) hard_close();
  }

  // Reading starts again from a fresh handler, never from inside the
  // write path that freed a place in the pipeline.
  void resume_reading() {
    if (resume_posted_ || reading_ || !may_parse()) return;
    resume_posted_ = true;
    asio::post(strand_, [self = shared_from_this()] {
      self->resume_posted_ = false;
      self->read_more();
    });
  }

  void linger_and_close() {
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    stop_reading_ = true;
    linger_until_ = Clock::now() + kLingerTime;
    update_deadline();
    drain_input();
  }

  void drain_input() {
    if (closed_ || reading_) return;
    read_buffer_.release();
    reading_ = true;
    socket_.async_wait(tcp::socket::wait_read,
                       [self = shared_from_this()](const asio::error_code& ec) {
                         self->reading_ = false;
                         if (self->closed_) return;
                         if (ec || self->read_available([](std::string_view) {}) != Drained::Open) {
                           self->hard_close();
                           return;
                         }
                         self->drain_input();
                       });
  }

  // What the client sent is only looked through for the end of the head
  // (an empty line): thousands of refused connections hold no buffer of
  // their own, and each is answered however long or slow its head is.
  void scan_refused_head() {
    reading_ = true;
    socket_.async_wait(
        tcp::socket::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
          self->reading_ = false;
          if (self->closed_) return;
          if (self->closing_) {
            self->drain_input();
            return;
          }
          if (ec) {
            self->hard_close();
            return;
          }
          if (self->stop_reading_) return;
          bool ended = false;
          const Drained got = self->read_available(
              [&](std::string_view bytes) { ended = ended || self->head_ends_in(bytes); });
          if (got == Drained::Failed) {
            self->hard_close();
          } else if (ended || got == Drained::Ended) {
            // A client that half-closed may still read its answer.
            self->refuse_over_share();
          } else {
            self->read_more();
          }
        });
  }

  // Whether `bytes`, following what was scanned before, end the head: a
  // line break right after another (carriage returns aside).
  bool head_ends_in(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\n') {
        if (++line_breaks_ == 2) return true;
      } else if (c != '\r') {
        line_breaks_ = 0;
      }
    }
    return false;
  }

  enum class Drained : uint8_t { Open, Ended, Failed };
  // Reads what the socket holds now into the thread's scratch buffer and
  // hands each piece to `take` before the next read. Only on the
  // connection's own loop thread: the buffer is that thread's.
  template <typename Take>
  Drained read_available(Take&& take) {
    thread_local std::array<char, kScratchBytes> scratch;
    asio::error_code ec;
    if (!socket_.non_blocking()) socket_.non_blocking(true, ec);
    if (ec) return Drained::Failed;
    for (int i = 0; i < kScratchReadsPerWake; ++i) {
      const std::size_t n = socket_.read_some(asio::buffer(scratch), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) return Drained::Open;
      if (ec == asio::error::eof) return Drained::Ended;
      if (ec) return Drained::Failed;
      take(std::string_view(scratch.data(), n));
    }
    return Drained::Open;
  }

  void mark_unanswered_gone() {
    for (OutSlot& slot : out_) {
      if (slot.is_request && !slot.answered && slot.client_gone) slot.client_gone->store(true);
    }
  }

  void hard_close() {
    if (closed_) return;
    closed_ = true;
    give_up_body_claim();
    mark_unanswered_gone();
    asio::error_code ignored;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    for (OutSlot& slot : out_) {
      if (slot.stream) slot.stream->closed.store(true);
      // A client gone from an open stream: its source stops now, not at its
      // next write.
      if (slot.source && !slot.complete) close_source(slot.source);
      // Answered requests are done with here; the others are counted off
      // when their reply arrives and finds the connection gone.
      if (slot.is_request && slot.answered) {
        impl_.finished_one();
        if (!slot.pending.empty() || !slot.body.empty() || !slot.complete)
          impl_.all_written.store(false);
      }
    }
    out_.clear();
    std::string().swap(writing_buffer_);
    std::string().swap(writing_body_);
  }

  // ---- time limits -------------------------------------------------------

  std::optional<Clock::time_point> read_deadline() const {
    if (linger_until_) return linger_until_;
    if (phase_ == Phase::New) return std::nullopt;
    if (phase_ == Phase::Waiting) return wait_until_;
    if (phase_ == Phase::Refusing && !stop_reading_) return refuse_until_;
    const TransportLimits& l = impl_.limits;
    if (awaiting_claim_) return claim_asked_at_ + l.admission_timeout;
    if (stop_reading_ || requests_waiting_ >= impl_.limits.max_pipelined) return std::nullopt;
    if (parser_.in_message()) {
      if (!parser_.head_complete()) return message_started_ + l.head_timeout;
      return std::min(body_started_ + l.body_timeout, body_progress_ + l.body_stall_timeout);
    }
    if (requests_waiting_ > 0) return std::nullopt;
    return last_activity_ + l.idle_timeout;
  }

  void update_deadline() {
    if (closed_) return;
    std::optional<Clock::time_point> deadline = read_deadline();
    if (writing_) {
      auto w = write_progress_ + impl_.limits.write_stall_timeout;
      deadline = deadline ? std::min(*deadline, w) : w;
    }
    if (!deadline) return;  // a pending wait re-checks when it fires
    if (timer_armed_ && armed_for_ <= *deadline) return;
    armed_for_ = *deadline;
    timer_armed_ = true;
    timer_.expires_at(*deadline);
    timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
      if (ec == asio::error::operation_aborted) return;
      self->timer_armed_ = false;
      self->on_timer();
    });
  }

  void on_timer() {
    if (closed_) return;
    std::optional<Clock::time_point> deadline = read_deadline();
    if (writing_) {
      auto w = write_progress_ + impl_.limits.write_stall_timeout;
      deadline = deadline ? std::min(*deadline, w) : w;
    }
    if (phase_ == Phase::Waiting && wait_until_ <= Clock::now()) {
      end_wait();
      return;
    }
    if (phase_ == Phase::Refusing && !stop_reading_ && refuse_until_ <= Clock::now()) {
      // No head in time: the answer goes out all the same.
      refuse_over_share();
      return;
    }
    if (awaiting_claim_ && claim_asked_at_ + impl_.limits.admission_timeout <= Clock::now()) {
      refuse_unclaimed_body();
      return;
    }
    if (deadline && *deadline <= Clock::now()) {
      hard_close();
      return;
    }
    update_deadline();
  }

  class ChunkedWriter final : public StreamWriter {
   public:
    ChunkedWriter(std::shared_ptr<StreamLink> link, asio::any_io_executor strand)
        : link_(std::move(link)), strand_(std::move(strand)) {}
    ~ChunkedWriter() override { finish(); }
    bool write(std::string chunk) override {
      if (link_->closed.load() || link_->connection.expired()) return false;
      stream_write(link_, std::move(chunk));
      return true;
    }
    void finish() override {
      if (finished_.exchange(true)) return;
      stream_finish(link_);
    }
    std::shared_ptr<RuntimeTimer> make_timer() override { return make_strand_timer(strand_); }

   private:
    std::shared_ptr<StreamLink> link_;
    asio::any_io_executor strand_;
    std::atomic<bool> finished_{false};
  };

  // Where the connection is in its client's share, as its strand sees it.
  enum class Phase : uint8_t { New, Waiting, Serving, Refusing };

  TransportState& impl_;
  Phase phase_ = Phase::New;
  Clock::time_point wait_until_{};
  Clock::time_point refuse_until_{};
  uint8_t line_breaks_ = 0;  // of the refused head, in a row
  asio::any_io_executor strand_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  RequestParser parser_;
  std::string remote_;

  ReadBuffer read_buffer_;
  std::size_t filled_ = 0;
  std::size_t parsed_ = 0;
  bool reading_ = false;
  bool stop_reading_ = false;

  // A large body waits for the admission's room before it is read.
  bool awaiting_claim_ = false;
  Clock::time_point claim_asked_at_{};
  uint64_t claim_for_ = 0;  // bytes of body the claim asked for covers
  uint64_t claim_generation_ = 0;
  std::shared_ptr<std::atomic<bool>> claim_given_up_;
  uint64_t body_allowance_ = 0;  // a chunked body's, while claimed

  std::deque<OutSlot> out_;
  uint64_t next_slot_id_ = 1;
  std::size_t requests_waiting_ = 0;
  std::string writing_buffer_;  // the head (or all) of the bytes being written
  std::string writing_body_;    // and the reply's body after it
  std::size_t written_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool close_when_done_ = false;
  bool resume_posted_ = false;

  Clock::time_point last_activity_{};
  Clock::time_point message_started_{};
  Clock::time_point body_started_{};
  Clock::time_point body_progress_{};
  Clock::time_point write_progress_{};
  std::optional<Clock::time_point> linger_until_;
  bool timer_armed_ = false;
  Clock::time_point armed_for_{};
};

}  // namespace

std::string client_key(const tcp::socket& socket) {
  asio::error_code ec;
  auto ep = socket.remote_endpoint(ec);
  if (ec) return {};
  asio::ip::address a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  }
  if (a.is_v4()) return a.to_string();
  auto bytes = a.to_v6().to_bytes();
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

void start_connection(TransportState& state, tcp::socket socket, std::string client) {
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>(state, std::move(socket), std::move(client));
  } catch (const std::exception& e) {
    // The connection is dropped; accepting goes on.
    state.connections.fetch_sub(1);
    std::cerr << "连接建立失败：" << e.what() << std::endl;
  }
  if (connection) state.shares.place(connection, state.limits);
}

}  // namespace ostrel

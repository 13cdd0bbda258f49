// Hostile clients for bench/hostile_load.sh: idle connections that are
// opened and left silent, and slow senders that drip a request one byte at a
// time (every 0.5-1 s). Half of the slow senders drip the request head; the
// other half send the head at once and drip the short body, so they finish a
// request about every 20 s and start the next on the same connection.
// Everything runs on one thread over poll().
//
//   hostile_clients PORT IDLE SLOW SECONDS [HOST]
//
// The server gives up on a connection silent for 60 s and on a request head
// still incomplete after 60 s, so runs shorter than that should end with
// every connection still open. At the end each idle connection that is still
// open is asked for GET /healthz, which shows the server really holds it
// rather than leaving it in the listen queue.
//
// Prints "key value" lines on standard output; exits 1 when a connection
// could not be made (refused, reset or timed out), 2 on a usage or set-up
// error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kConnectTimeout{10'000};
constexpr milliseconds kProbeTimeout{5'000};
constexpr int kMinDripMs = 500;
constexpr int kMaxDripMs = 1000;

enum class Role { Idle, SlowHead, SlowBody };
enum class State { Connecting, Open, ClosedByServer, Failed };

struct Conn {
  int fd = -1;
  Role role = Role::Idle;
  State state = State::Connecting;
  Clock::time_point started;
  Clock::time_point next_send;
  std::size_t sent = 0;  // bytes of the current request written
  std::string received;
  bool probing = false;
  bool probe_answered = false;
};

struct Totals {
  int connected = 0;
  int refused = 0;
  int closed_early = 0;
  int open_at_end = 0;
};

struct Report {
  Totals idle, slow;
  long slow_bytes_sent = 0;
  int slow_responses = 0;
  int slow_non_2xx = 0;
  int idle_unexpected_replies = 0;
  int idle_probed = 0;
  int idle_probe_answered = 0;
  std::map<std::string, int> failures;  // what went wrong, counted
};

std::string slow_request() {
  static const std::string body = R"({"text":"张三13812345678"})";
  return "POST /api/v1/mask HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::size_t head_size(const std::string& request) {
  return request.find("\r\n\r\n") + 4;
}

bool raise_fd_limit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  lim.rlim_cur = lim.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

Totals& totals_of(Report& r, const Conn& c) {
  return c.role == Role::Idle ? r.idle : r.slow;
}

void fail(Report& r, Conn& c, const std::string& why) {
  r.failures[why]++;
  totals_of(r, c).refused++;
  c.state = State::Failed;
  close(c.fd);
  c.fd = -1;
}

void closed_by_server(Report& r, Conn& c, const std::string& why) {
  // During the closing probe the run is over: nothing closed early.
  r.failures[(c.probing ? "closed during the probe: " : "closed by the server: ") + why]++;
  if (!c.probing) totals_of(r, c).closed_early++;
  c.state = State::ClosedByServer;
  close(c.fd);
  c.fd = -1;
}

int random_drip_ms(std::mt19937& rng) {
  return std::uniform_int_distribution<int>(kMinDripMs, kMaxDripMs)(rng);
}

bool start_connect(Conn& c, const sockaddr_in& addr, Report& r) {
  c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c.fd < 0) {
    std::cerr << "socket: " << std::strerror(errno) << "\n";
    return false;
  }
  int one = 1;
  setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  c.started = Clock::now();
  if (connect(c.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    c.state = State::Open;
    totals_of(r, c).connected++;
  } else if (errno != EINPROGRESS) {
    fail(r, c, std::string("connect: ") + std::strerror(errno));
  }
  return true;
}

void finish_connect(Conn& c, Report& r, std::mt19937& rng) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    fail(r, c, std::string("connect: ") + std::strerror(err));
    return;
  }
  c.state = State::Open;
  totals_of(r, c).connected++;
  c.next_send = Clock::now() + milliseconds(random_drip_ms(rng));
}

// Takes whole responses off the front of `c.received`; false while the
// first one is incomplete.
bool take_response(Conn& c, int& status) {
  auto end = c.received.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::string head = c.received.substr(0, end);
  status = std::atoi(head.c_str() + head.find(' ') + 1);
  std::size_t length = 0;
  for (std::size_t pos = 0; pos < head.size();) {
    auto eol = head.find("\r\n", pos);
    if (eol == std::string::npos) eol = head.size();
    std::string line = head.substr(pos, eol - pos);
    if (strncasecmp(line.c_str(), "content-length:", 15) == 0)
      length = std::strtoul(line.c_str() + 15, nullptr, 10);
    pos = eol + 2;
  }
  if (c.received.size() < end + 4 + length) return false;
  c.received.erase(0, end + 4 + length);
  return true;
}

void on_readable(Conn& c, Report& r) {
  char buf[16384];
  for (;;) {
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.received.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    std::string why = n == 0 ? "end of stream" : std::strerror(errno);
    std::string first_line = c.received.substr(0, c.received.find("\r\n"));
    if (!first_line.empty()) why += " after \"" + first_line + "\"";
    closed_by_server(r, c, why);
    return;
  }
  int status = 0;
  while (take_response(c, status)) {
    if (c.role == Role::Idle) {
      if (c.probing && status == 200) {
        c.probe_answered = true;
        r.idle_probe_answered++;
      } else {
        r.idle_unexpected_replies++;
        r.failures["idle connection got status " + std::to_string(status)]++;
      }
    } else {
      r.slow_responses++;
      if (status < 200 || status > 299) {
        r.slow_non_2xx++;
        r.failures["slow sender got status " + std::to_string(status)]++;
      }
    }
  }
}

void drip(Conn& c, Report& r, const std::string& request, std::mt19937& rng) {
  // A body dripper sends its head whole, then the body a byte at a time.
  std::size_t count = 1;
  if (c.role == Role::SlowBody && c.sent == 0) count = head_size(request);
  ssize_t n = send(c.fd, request.data() + c.sent, count, MSG_NOSIGNAL);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      closed_by_server(r, c, std::string("send: ") + std::strerror(errno));
    return;
  }
  c.sent += static_cast<std::size_t>(n);
  r.slow_bytes_sent += n;
  if (c.sent == request.size()) c.sent = 0;  // the next request follows on the same connection
  c.next_send = Clock::now() + milliseconds(random_drip_ms(rng));
}

int poll_timeout_ms(Clock::time_point now, Clock::time_point until) {
  auto ms = std::chrono::duration_cast<milliseconds>(until - now).count();
  return static_cast<int>(std::max<long>(0, std::min<long>(ms, 100)));
}

// One round of poll over every live connection; `sending` lets slow
// senders write.
void step(std::vector<Conn>& conns, Report& r, const std::string& request, std::mt19937& rng,
          Clock::time_point until, bool sending) {
  std::vector<pollfd> fds;
  std::vector<std::size_t> which;
  fds.reserve(conns.size());
  for (std::size_t i = 0; i < conns.size(); ++i) {
    const Conn& c = conns[i];
    if (c.state == State::Connecting) {
      fds.push_back({c.fd, POLLOUT, 0});
    } else if (c.state == State::Open) {
      fds.push_back({c.fd, POLLIN | POLLRDHUP, 0});
    } else {
      continue;
    }
    which.push_back(i);
  }
  if (fds.empty()) return;
  int ready = poll(fds.data(), fds.size(), poll_timeout_ms(Clock::now(), until));
  if (ready < 0 && errno != EINTR) {
    std::cerr << "poll: " << std::strerror(errno) << "\n";
    std::exit(2);
  }
  auto now = Clock::now();
  for (std::size_t k = 0; k < fds.size(); ++k) {
    Conn& c = conns[which[k]];
    short ev = fds[k].revents;
    if (c.state == State::Connecting) {
      if (ev != 0) {
        finish_connect(c, r, rng);
      } else if (now - c.started > kConnectTimeout) {
        fail(r, c, "connect: timed out");
      }
      continue;
    }
    if (ev != 0) on_readable(c, r);
    if (sending && c.state == State::Open && c.role != Role::Idle && now >= c.next_send)
      drip(c, r, request, rng);
  }
}

// Asks every idle connection still open for GET /healthz and waits for the
// answers.
void probe_idle(std::vector<Conn>& conns, Report& r, std::mt19937& rng) {
  static const std::string probe = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (Conn& c : conns) {
    if (c.role != Role::Idle || c.state != State::Open) continue;
    if (send(c.fd, probe.data(), probe.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(probe.size())) {
      c.probing = true;
      r.idle_probed++;
    }
  }
  auto until = Clock::now() + kProbeTimeout;
  while (Clock::now() < until && r.idle_probe_answered < r.idle_probed)
    step(conns, r, std::string(), rng, until, false);
}

void print_totals(const char* name, const Totals& t) {
  std::printf("%s_connected %d\n%s_refused %d\n%s_closed_early %d\n%s_open_at_end %d\n", name,
              t.connected, name, t.refused, name, t.closed_early, name, t.open_at_end);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: hostile_clients PORT IDLE SLOW SECONDS [HOST]\n";
    return 2;
  }
  int port = std::atoi(argv[1]);
  int idle = std::atoi(argv[2]);
  int slow = std::atoi(argv[3]);
  double seconds = std::atof(argv[4]);
  const char* host = argc > 5 ? argv[5] : "127.0.0.1";
  if (port <= 0 || port > 65535 || idle < 0 || slow < 0 || seconds <= 0) {
    std::cerr << "hostile_clients: bad arguments\n";
    return 2;
  }
  if (!raise_fd_limit()) std::cerr << "could not raise the open-file limit\n";

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
    std::cerr << "hostile_clients: not an IPv4 address: " << host << "\n";
    return 2;
  }

  std::mt19937 rng(20240611);
  const std::string request = slow_request();
  Report report;
  std::vector<Conn> conns(static_cast<std::size_t>(idle + slow));
  for (int i = 0; i < idle + slow; ++i) {
    Conn& c = conns[static_cast<std::size_t>(i)];
    if (i >= idle) c.role = (i - idle) % 2 == 0 ? Role::SlowHead : Role::SlowBody;
    if (!start_connect(c, addr, report)) return 2;
    if (c.state == State::Open) c.next_send = Clock::now() + milliseconds(random_drip_ms(rng));
  }

  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds));
  while (Clock::now() < deadline) step(conns, report, request, rng, deadline, true);
  for (Conn& c : conns) {
    if (c.state == State::Connecting) fail(report, c, "connect: not done by the end");
    if (c.state == State::Open) totals_of(report, c).open_at_end++;
  }
  probe_idle(conns, report, rng);
  for (Conn& c : conns)
    if (c.fd >= 0) close(c.fd);

  print_totals("idle", report.idle);
  std::printf("idle_probed %d\nidle_probe_answered %d\nidle_unexpected_replies %d\n",
              report.idle_probed, report.idle_probe_answered, report.idle_unexpected_replies);
  print_totals("slow", report.slow);
  std::printf("slow_bytes_sent %ld\nslow_responses %d\nslow_non_2xx %d\n", report.slow_bytes_sent,
              report.slow_responses, report.slow_non_2xx);
  for (const auto& [why, count] : report.failures)
    std::fprintf(stderr, "hostile_clients: %d x %s\n", count, why.c_str());
  return report.idle.refused + report.slow.refused > 0 ? 1 : 0;
}

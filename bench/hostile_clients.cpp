// Hostile clients for bench/hostile_load.sh: idle connections that are
// opened and left silent, and slow senders that drip a request one byte at a
// time (every 0.5-1 s). Half of the slow senders drip the request head; the
// other half send the head at once and drip the short body, so they finish a
// request about every 20 s and start the next on the same connection.
// Everything runs on one thread over poll().
//
//   hostile_clients PORT IDLE SLOW SECONDS [HOST]
//   hostile_clients --burst PORT HELD COUNT [SOURCE]
//
// The second form opens HELD connections and leaves them silent, then
// COUNT more at once, each asking GET /healthz with "Connection: close",
// all from one address (SOURCE, any of 127.0.0.0/8; every user behind one
// proxy) to 127.0.0.1:PORT, and counts what each
// of the COUNT got within 60 s: 200, 503, another status, or nothing
// before the server closed it (never to happen) or before the time ran out.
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

// Connects from `source` to `addr` and waits for the connection; -1 on
// failure.
int connect_now(const sockaddr_in& addr, const sockaddr_in& source) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
      connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int burst(const sockaddr_in& addr, const sockaddr_in& source, int held, int count) {
  std::vector<int> silent;
  for (int i = 0; i < held; ++i) {
    int fd = connect_now(addr, source);
    if (fd >= 0) silent.push_back(fd);
  }
  // The server has given the silent ones their places.
  if (held > 0) poll(nullptr, 0, 500);
  static const std::string request =
      "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  struct Asker {
    int fd = -1;
    std::string received;
    bool done = false;
  };
  std::vector<Asker> askers(static_cast<std::size_t>(count));
  int failed_connects = 0;
  for (Asker& a : askers) {
    a.fd = connect_now(addr, source);
    if (a.fd < 0 || send(a.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                        static_cast<ssize_t>(request.size())) {
      ++failed_connects;
      if (a.fd >= 0) close(a.fd);
      a.fd = -1;
      a.done = true;
    }
  }
  std::map<std::string, int> outcome;
  const auto until = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Asker*> which;
    for (Asker& a : askers) {
      if (a.done) continue;
      fds.push_back({a.fd, POLLIN, 0});
      which.push_back(&a);
    }
    if (fds.empty() || Clock::now() >= until) break;
    if (poll(fds.data(), fds.size(), poll_timeout_ms(Clock::now(), until)) < 0 && errno != EINTR)
      break;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      Asker& a = *which[k];
      char buf[4096];
      ssize_t n = recv(a.fd, buf, sizeof buf, 0);
      if (n > 0) {
        a.received.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // The end (or a reset): what came before it is the answer. Closing
      // gives the server the place back for one that waits.
      a.done = true;
      close(a.fd);
      a.fd = -1;
      if (a.received.starts_with("HTTP/1.1 200")) {
        ++outcome["200"];
      } else if (a.received.starts_with("HTTP/1.1 503")) {
        ++outcome["503"];
      } else if (a.received.starts_with("HTTP/")) {
        ++outcome["other"];
      } else {
        ++outcome["unanswered"];
      }
    }
  }
  for (Asker& a : askers) {
    if (!a.done) ++outcome["timed_out"];
    if (a.fd >= 0) close(a.fd);
  }
  for (int fd : silent) close(fd);
  std::printf("burst_held %zu\nburst_connect_failed %d\n", silent.size(), failed_connects);
  for (const char* key : {"200", "503", "other", "unanswered", "timed_out"}) {
    std::printf("burst_%s %d\n", key, outcome[key]);
  }
  return 0;
}

bool parse_addr(int port, const char* host, sockaddr_in& addr) {
  addr = sockaddr_in{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return port > 0 && port <= 65535 && inet_pton(AF_INET, host, &addr.sin_addr) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--burst") {
    sockaddr_in addr{};
    sockaddr_in source{};
    const int held = std::atoi(argv[3]);
    const int count = std::atoi(argv[4]);
    if (!parse_addr(std::atoi(argv[2]), "127.0.0.1", addr) ||
        !parse_addr(1, argc > 5 ? argv[5] : "127.0.0.1", source) || held < 0 || count <= 0) {
      std::cerr << "hostile_clients: bad arguments\n";
      return 2;
    }
    source.sin_port = 0;  // any
    if (!raise_fd_limit()) std::cerr << "could not raise the open-file limit\n";
    return burst(addr, source, held, count);
  }
  if (argc < 5) {
    std::cerr << "usage: hostile_clients PORT IDLE SLOW SECONDS [HOST]\n"
                 "       hostile_clients --burst PORT HELD COUNT [SOURCE]\n";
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

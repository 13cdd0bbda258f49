// The fixed cost of a request, for bench/request_latency.sh: POST
// /api/v1/detect of texts of three sizes (2 characters, about 3 KB, about
// 256 KB), one after another over one kept-alive loopback connection.
// Prints the median and the 99th percentile per size.
//
//   latency_client PORT [ROUNDS] [SIZE]     (SIZE: "2 chars", "3 KB" or "256 KB"
//                                            to run that size alone)
//
// Exits 1 when a request fails or the connection breaks, 2 on a usage or
// set-up error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_texts.h"

namespace {

std::string request_for(const std::string& text) {
  const std::string body = "{\"text\":\"" + text + "\"}";
  return "POST /api/v1/detect HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one reply (Content-Length framing); false on a broken connection
// or a status other than 200.
bool read_reply(int fd, std::string& buffer) {
  buffer.clear();
  char chunk[65536];
  std::size_t head_end = std::string::npos;
  std::size_t total = 0;
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = buffer.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string head = buffer.substr(0, head_end);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head.compare(0, 12, "http/1.1 200") != 0) return false;
        const std::size_t at = head.find("content-length:");
        if (at == std::string::npos) return false;
        total = head_end + 4 + std::strtoul(head.c_str() + at + 15, nullptr, 10);
      }
    }
    if (head_end != std::string::npos && buffer.size() >= total) return buffer.size() == total;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: latency_client PORT [ROUNDS]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2000;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    return 2;
  }
  struct Size {
    const char* name;
    std::string text;
    int rounds;
  };
  const Size sizes[] = {
      {"2 chars", "张三", rounds},
      {"3 KB", ostrel::bench::request_text(3 * 1024), rounds},
      {"256 KB", ostrel::bench::request_text(256 * 1024), std::max(20, rounds / 50)},
  };
  const char* only = argc > 3 ? argv[3] : nullptr;
  std::string reply;
  for (const Size& size : sizes) {
    if (only && std::strcmp(only, size.name) != 0) continue;
    const std::string request = request_for(size.text);
    std::vector<double> micros;
    // The first few warm the connection and the engines.
    for (int i = 0; i < size.rounds + 10; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!send_all(fd, request) || !read_reply(fd, reply)) {
        std::fprintf(stderr, "%s: request failed\n", size.name);
        return 1;
      }
      const auto took = std::chrono::steady_clock::now() - start;
      if (i >= 10) micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    }
    std::printf("%-8s p50 %9.1f us  p99 %9.1f us  (%zu requests, %zu bytes of text)\n", size.name,
                percentile(micros, 0.50), percentile(micros, 0.99), micros.size(),
                size.text.size());
  }
  ::close(fd);
  return 0;
}

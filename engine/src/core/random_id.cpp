#include "core/random_id.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace ostrel {

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

namespace {

bool read_urandom(unsigned char* buf, std::size_t n) {
  std::FILE* f = std::fopen("/dev/urandom", "rb");
  if (!f) return false;
  std::size_t got = std::fread(buf, 1, n, f);
  std::fclose(f);
  return got == n;
}

bool read_getrandom(unsigned char* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(buf + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

std::string random_hex() {
  unsigned char buf[16];
  // One system call; the device file only where the call is missing.
  if (!read_getrandom(buf, sizeof buf) && !read_urandom(buf, sizeof buf)) {
    // An identifier from a guessable source would let others take over
    // sessions; stopping is the only safe answer.
    std::cerr << "系统随机数来源不可用，无法生成安全的标识" << std::endl;
    std::abort();
  }
  return hex_lower(std::string_view(reinterpret_cast<const char*>(buf), sizeof buf));
}

}  // namespace ostrel

// A stand-in for the error-report service, the update feed and the
// download server on 127.0.0.1, for tests and for trying the personal mode
// by hand. It records each request (method, path, headers, exact body) and
// answers by path prefix; its packages are signed with a key of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel::testing {

// A minisign key pair of the tests, with a random key id.
struct TestSigner {
  TestSigner();
  std::string key_id;      // 8 bytes
  std::string public_key;  // 32 bytes
  std::string secret_key;  // 64 bytes
  // The public-key text and the same as one Base64 line.
  std::string public_key_text() const;
  std::string public_key_base64() const;
  // A signature text over `file`: "ED" (prehashed) or "Ed" (legacy).
  std::string sign(std::string_view file, bool prehashed = true,
                   std::string_view trusted_comment = "timestamp:1 file:pkg.deb") const;
};

std::string base64_of(std::string_view bytes);

// The package every "/pkg/" path serves: 3,670,016 bytes.
const std::string& fake_package();

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string header(std::string_view name) const;
};

class FakeService {
 public:
  // `log_path`, when given, gets each request appended.
  explicit FakeService(std::string log_path = {});
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;
  std::vector<RecordedRequest> requests() const;
  const TestSigner& signer() const { return signer_; }
  void stop();

 private:
  void accept_loop();
  void serve(int fd);
  void record(const RecordedRequest& r);

  TestSigner signer_;
  std::string log_path_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace ostrel::testing

// Fuzz target for what the personal mode reads from outside: error texts
// scrubbed before they are queued (from the browser, faults, the model
// loader), minisign key and signature texts from the update feed, and the
// content-length of a download. Besides "no crash, no hang, no leak" it
// checks that a scrubbed text is valid UTF-8 and keeps no long number, and
// that a fingerprint has its fixed shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "personal/http_client.h"
#include "personal/minisign.h"
#include "report/fingerprint.h"
#include "report/scrub.h"
#include "text/unicode.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_scrub(std::string_view in) {
  const std::string out = ostrel::sanitize_error_text_with_home(in, "/home/user");
  check(ostrel::is_valid_utf8(out));
  std::size_t run = 0;
  for (char c : out) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    check(run < 6);
  }
  const std::string fp = ostrel::compute_fingerprint("auto", out);
  check(fp.size() == 21 && fp.starts_with("auto:"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  check_scrub(in);
  (void)ostrel::parse_minisign_public_key(in);
  (void)ostrel::parse_minisign_signature(in);
  // The input as both texts, and split at its first NUL.
  (void)ostrel::minisign_verify_texts(in, in, in);
  if (auto nul = in.find('\0'); nul != std::string_view::npos) {
    (void)ostrel::minisign_verify_texts(in.substr(0, nul), in.substr(nul + 1), "package");
  }
  if (auto n = ostrel::parse_content_length(in)) {
    check(!in.empty() && (in[0] == '+' || (in[0] >= '0' && in[0] <= '9')));
  }
  return 0;
}

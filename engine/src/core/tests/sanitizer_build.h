// Whether this test binary was built with AddressSanitizer, for the tests
// whose subject the sanitizer changes: its allocator keeps its own heap
// figures, it needs free descriptors and address space of its own, and it
// makes the slow round trips slower than their deadlines.
#pragma once

namespace ostrel::testing {

constexpr bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace ostrel::testing

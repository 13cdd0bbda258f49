/*
 * Splits [0, count) into near-equal bands and runs one band on the calling thread and the rest on
 * threads of their own. A band whose thread could not be started runs on the caller instead. Every
 * thread is joined before the first captured exception is rethrown.
 */
#include "image/parallel_rows.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ostrel {

void for_each_band(std::size_t count, std::size_t parts, std::size_t min_band,
                   const std::function<void(std::size_t begin, std::size_t end)>& work) {
  if (count == 0) return;
  const std::size_t most = count / std::max<std::size_t>(min_band, 1);
  // For example, count 100, min_band 32 and parts 8 give most 3 and n 3, so band_start yields
  // bands 0–33, 33–66 and 66–100. A min_band of 0 is taken as 1.
  const std::size_t n = std::clamp<std::size_t>(std::min(parts, most), 1, count);
  if (n == 1) {
    work(0, count);
    return;
  }
  auto band_start = [&](std::size_t i) { return count * i / n; };
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto run_band = [&](std::size_t i) {
    try {
      work(band_start(i), band_start(i + 1));
    } catch (...) {
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<std::size_t> left;  // bands no thread could be started for
  threads.reserve(n - 1);
  for (std::size_t i = 1; i < n; ++i) {
    try {
      threads.emplace_back(run_band, i);
    } catch (const std::system_error&) {
      left.push_back(i);
    }
  }
  run_band(0);
  for (std::size_t i : left) run_band(i);
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ostrel

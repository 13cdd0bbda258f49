/*
 * Checks the worker count worked out from a processor count: 2 stays 2, 32 is capped at 8, and
 * zero or an unknown count gives 4.
 */
#include "core/processors.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(Processors, ThreadsFollowTheProcessors) {
  EXPECT_EQ(worker_threads(2), 2);
  EXPECT_EQ(worker_threads(32), 8);
  EXPECT_EQ(worker_threads(8), 8);
  EXPECT_EQ(worker_threads(0), 4);
  EXPECT_EQ(worker_threads(std::nullopt), 4);
  ASSERT_TRUE(available_processors().has_value());
  EXPECT_GE(*available_processors(), 1);
  EXPECT_EQ(worker_threads(), worker_threads(available_processors()));
}

}  // namespace
}  // namespace ostrel

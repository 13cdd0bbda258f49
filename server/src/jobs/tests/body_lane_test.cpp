// The transport asks before it reads a body which lane it waits in: the
// route policies' text routes (REST text, the browser's text commands,
// MCP) up to 1 MB have the text reserve, every other body the main lane.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/pool_task.h"

namespace ostrel {
namespace {

TEST(RequestBodyLaneTest, TextRoutesSmallBodiesUseTheReserve) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  const struct {
    std::string_view path;
    uint64_t body_bytes;
    Admission::Lane lane;
  } cases[] = {
      {"/api/v1/detect", 3000, Admission::Lane::Small},
      {"/api/v1/mask", kMiB, Admission::Lane::Small},
      {"/api/v1/restore", 0, Admission::Lane::Small},
      {"/api/v1/mask", kMiB + 1, Admission::Lane::Main},
      {"/api/v1/detect", uint64_t{1} << 40, Admission::Lane::Main},
      {"/api/v1/mask-file", 3000, Admission::Lane::Main},
      {"/api/v1/redact-file", 3000, Admission::Lane::Main},
      {"/api/v1/schemes", 0, Admission::Lane::Main},
      {"/api/v1/detect/", 3000, Admission::Lane::Main},
      {"/api/cmd/detect", 3000, Admission::Lane::Small},
      {"/api/cmd/preview", kMiB, Admission::Lane::Small},
      {"/api/cmd/commit", 0, Admission::Lane::Small},
      {"/api/cmd/restore", 3000, Admission::Lane::Small},
      {"/api/cmd/detect", kMiB + 1, Admission::Lane::Main},
      {"/api/cmd/export_file", 3000, Admission::Lane::Main},
      {"/api/cmd/batch_start", 3000, Admission::Lane::Main},
      {"/api/cmd/open", 3000, Admission::Lane::Main},
      {"/api/cmd/detect/", 3000, Admission::Lane::Main},
      // The tool is not known before the body is read: every MCP body up
      // to 1 MB has the reserve.
      {"/mcp", kMiB, Admission::Lane::Small},
      {"/mcp", kMiB + 1, Admission::Lane::Main},
      {"/mcp/", 10, Admission::Lane::Main},
      {"/api/upload/open", 3000, Admission::Lane::Main},
      {"/", 10, Admission::Lane::Main},
  };
  for (const auto& c : cases) {
    Request head;
    head.method = "POST";
    head.path = std::string(c.path);
    EXPECT_EQ(request_body_lane(head, c.body_bytes), c.lane) << c.path << " " << c.body_bytes;
  }
}

}  // namespace
}  // namespace ostrel

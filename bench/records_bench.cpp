// Reading a large text request body and writing its reply: the cost every
// REST mask request pays before and after the engine. Sizes 20 MiB and 4x
// that; throughput should stay flat (linear time).
#include <benchmark/benchmark.h>

#include <string>

#include "records/mapping_json.h"
#include "records/pretty_writer.h"
#include "records/requests.h"

namespace {

// A JSON body {"text": ..., "scheme": ..., "mapping": ...} whose text is
// `mib` MiB of mixed Chinese and ASCII with line breaks and quotes.
std::string make_body(std::size_t mib) {
  const std::string line =
      "张三于2023年5月6日在北京市朝阳区签署合同，联系电话13800138000，"
      "邮箱 zhang.san@example.com，金额￥12,345.67元。\\n\\\"备注\\\"\\t";
  std::string text;
  const std::size_t target = mib << 20;
  text.reserve(target + line.size());
  while (text.size() < target) text += line;
  std::string body = "{\"scheme\":\"legal\",\"style\":\"Placeholder\",\"text\":\"";
  body += text;
  body += "\",\"mapping\":{\"entries\":{\"[人名1]\":\"张三\",\"[地址1]\":\"北京市朝阳区\"}}}";
  return body;
}

void BM_ReadTextReqAndWriteReply(benchmark::State& state) {
  const std::string body = make_body(20 * static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto req = ostrel::read_text_req_from_body(body);
    if (!req.ok()) {
      state.SkipWithError("body refused");
      return;
    }
    nlohmann::json reply = nlohmann::json::object();
    reply["mapping"] = ostrel::write_mapping_reply_value(*req.value().opts.mapping);
    reply["masked"] = std::move(req.value().text);
    reply["replaced"] = 0;
    std::string out = ostrel::to_compact_json(reply);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ReadTextReqAndWriteReply)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_ReadTextReqOnly(benchmark::State& state) {
  const std::string body = make_body(20 * static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto req = ostrel::read_text_req_from_body(body);
    benchmark::DoNotOptimize(req.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ReadTextReqOnly)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

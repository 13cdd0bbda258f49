// What POST /api/v1/detect does on its blocking thread, in-process: read the
// JSON body, turn its options into settings, detect on a pooled engine and
// write the reply, for the texts bench/request_latency.sh sends. Set beside
// BM_DetectRequestText (detection alone on the same text) and the latency
// over loopback, it tells the request's fixed cost from detection's own.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "api/options.h"
#include "api/text_replies.h"
#include "bench_texts.h"
#include "detect/detect.h"
#include "jobs/engine_pool.h"
#include "jobs/request_options.h"
#include "records/requests.h"

namespace {

using namespace ostrel;

std::string body_for(const std::string& text) {
  return "{\"text\":\"" + text + "\"}";
}

std::string text_for(std::size_t bytes) {
  return bytes <= 6 ? std::string("张三") : bench::request_text(bytes);
}

void BM_DetectRequestText(benchmark::State& state) {
  const std::string text = text_for(static_cast<std::size_t>(state.range(0)));
  Engine engine = new_engine();
  (void)detect(engine, text, true);  // compiles the patterns
  for (auto _ : state) {
    auto r = detect(engine, text, true);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DetectRequestText)->Arg(6)->Arg(3 << 10)->Unit(benchmark::kMicrosecond);

void BM_DetectRequestBody(benchmark::State& state) {
  const std::string text = text_for(static_cast<std::size_t>(state.range(0)));
  const std::string body = body_for(text);
  std::vector<Engine> engines;
  engines.push_back(new_engine());
  EnginePool pool(std::move(engines));
  (void)detect_with_engine(pool, Settings{}, "", text);  // compiles the patterns
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    auto req = read_text_req_from_body(body);
    auto settings = settings_from_opts(req.value().opts);
    auto spans =
        detect_with_engine(pool, settings.value(), req.value().opts.dict, req.value().text);
    std::string reply = detect_reply_json(spans.value(), req.value().text);
    reply_bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DetectRequestBody)->Arg(6)->Arg(3 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace

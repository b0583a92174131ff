// The engine's handling of one chat comment, on the calling thread, with the program's logging
// installed (the file through the log worker, the console to /dev/null) and N entries already
// in the queue:
// - Refused: the queue is full, so the comment is refused with a notice and a log line.
// - Accepted: the comment is queued (log line, notice, scheduler run, published rows); between
//   iterations, untimed, a failed resolution takes that entry out again, so N stays put.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/engine.hpp"
#include "program_logging.hpp"

namespace {

using namespace quelvo;

chat::ChatMsg comment(const std::string& viewer, int n) {
  auto d = std::make_unique<chat::ChatData>();
  d->comment = fmt::format("!dj artista canción {}", n);
  d->uniqueId = viewer;
  d->nickname = "Espectador " + viewer;
  d->userId = fmt::format("70{}", 1000000 + n);
  d->msgId = fmt::format("7{}", 900000 + n);
  d->followRole = 1;
  return chat::ChatMsg{chat::ChatMsg::Event{std::move(d)}};
}

struct BenchEngine {
  BenchEngine(std::size_t max_queue, int prefill) {
    bench::install_program_logging();
    config::Config cfg;
    cfg.limits.max_queue = max_queue;
    cfg.limits.user_cooldown_seconds = 0;
    engine::EnginePorts ports;
    ports.start_resolve = [](resolver::YtdlpResolver, engine::SongQuery, sync::Sender<resolver::ResolveOutcome>,
                             engine::RequestId) {};
    ports.now = [] { return std::chrono::steady_clock::now(); };
    char cache_template[] = "/tmp/quelvo-bench-cache-XXXXXX";
    cache = mkdtemp(cache_template);
    eng = std::make_unique<engine::Engine>(cfg, cache, shared, engine::RepaintCallback([] {}), ports);
    for (int i = 0; i < prefill; ++i) eng->handle_chat_msg(comment(fmt::format("prefill_{}", i), i));
  }
  ~BenchEngine() {
    eng.reset();
    std::filesystem::remove_all(cache);
  }
  std::filesystem::path cache;
  std::shared_ptr<engine::SharedStateCell> shared = std::make_shared<engine::SharedStateCell>(0.6f);
  std::unique_ptr<engine::Engine> eng;
};

void BM_RefusedComment(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchEngine b(static_cast<std::size_t>(n), n);
  if (b.eng->queue().size() != static_cast<std::size_t>(n)) state.SkipWithError("prefill refused");
  std::vector<chat::ChatMsg> batch;
  int next = 0;
  for (auto _ : state) {
    if (batch.empty()) {
      state.PauseTiming();
      for (int i = 0; i < 1000; ++i, ++next) batch.push_back(comment(fmt::format("viewer_{}", next), next));
      state.ResumeTiming();
    }
    b.eng->handle_chat_msg(std::move(batch.back()));
    batch.pop_back();
  }
  state.counters["queue"] = static_cast<double>(b.eng->queue().size());
}
BENCHMARK(BM_RefusedComment)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_AcceptedComment(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchEngine b(501, n);
  if (b.eng->queue().size() != static_cast<std::size_t>(n)) state.SkipWithError("prefill refused");
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    chat::ChatMsg msg = comment(fmt::format("viewer_{}", next % 1000), next);
    ++next;
    state.ResumeTiming();
    b.eng->handle_chat_msg(std::move(msg));
    state.PauseTiming();
    const engine::RequestId id = b.eng->queue().entries().back().id;
    b.eng->on_resolved(resolver::ResolveOutcome{
        id.value, std::unexpected(resolver::ResolveError::of(resolver::ResolveErrorKind::NoResults))});
    state.ResumeTiming();
  }
  state.counters["queue"] = static_cast<double>(b.eng->queue().size());
}
BENCHMARK(BM_AcceptedComment)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

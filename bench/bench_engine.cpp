// A burst of chat comments from many viewers: the engine's own handling of each comment
// (command parsing, the rules, the queue, notices, the published snapshot) against decoding
// the same relay messages alone. Both run in one process on the same messages.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chat/decode.hpp"
#include "engine/engine.hpp"
#include "log/log.hpp"

namespace {

using namespace quelvo;

constexpr int BURST = 1000;

std::vector<std::string> burst_messages() {
  std::vector<std::string> out;
  out.reserve(BURST);
  for (int i = 0; i < BURST; ++i) {
    out.push_back(fmt::format(
        R"({{"event":"chat","data":{{"comment":"!dj canción número {} de la noche","uniqueId":"viewer_{}",)"
        R"("nickname":"Espectador {}","userId":"{}","msgId":"{}","isModerator":false,"isSubscriber":{},)"
        R"("isHost":false,"followRole":{},"profilePictureUrl":"https://p16.example/{}.jpg"}}}})",
        i, i, i, 7000000 + i, 9000000 + i, i % 3 == 0 ? "true" : "false", i % 2, i));
  }
  return out;
}

engine::EnginePorts bench_ports() {
  engine::EnginePorts p;
  p.start_resolve = [](resolver::YtdlpResolver, engine::SongQuery, sync::Sender<resolver::ResolveOutcome>,
                       engine::RequestId) {};
  p.now = [] { return std::chrono::steady_clock::now(); };
  return p;
}

void BM_DecodeOnly(benchmark::State& state) {
  const auto messages = burst_messages();
  for (auto _ : state) {
    for (const auto& m : messages) {
      auto outcome = chat::decode_message(m, false);
      benchmark::DoNotOptimize(outcome);
    }
  }
  state.SetItemsProcessed(state.iterations() * BURST);
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMicrosecond);

void BM_EngineHandling(benchmark::State& state) {
  const auto messages = burst_messages();
  std::vector<chat::ChatData> decoded;
  for (const auto& m : messages) {
    auto outcome = chat::decode_message(m, false);
    decoded.push_back(*std::get<chat::DecodeOutcome::Event>(outcome.value).data);
  }
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh engine per burst (default rules: queue of 50, one request per viewer), and the
    // burst's messages as the chat client hands them over.
    auto shared = std::make_shared<engine::SharedStateCell>(0.6f);
    auto eng = std::make_unique<engine::Engine>(config::Config{}, "/nonexistent-bench-cache", shared,
                                                engine::RepaintCallback([] {}), bench_ports());
    std::vector<chat::ChatMsg> msgs;
    msgs.reserve(BURST);
    for (const auto& d : decoded) msgs.push_back(chat::ChatMsg{chat::ChatMsg::Event{std::make_unique<chat::ChatData>(d)}});
    state.ResumeTiming();
    for (auto& m : msgs) eng->handle_chat_msg(std::move(m));
    benchmark::DoNotOptimize(eng->queue().size());
    state.PauseTiming();
    eng.reset();
    msgs.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * BURST);
}
BENCHMARK(BM_EngineHandling)->Unit(benchmark::kMicrosecond);

// The same with the program's default filter (info) switched on: every event is built and
// handed to a sink, which drops it.
class DropSink final : public log::Sink {
 public:
  bool enabled(log::Level level, std::string_view) const noexcept override { return level >= log::Level::Info; }
  void write(const log::Event& event) noexcept override { benchmark::DoNotOptimize(event.fields.size()); }
};

void BM_EngineHandlingWithInfoLog(benchmark::State& state) {
  auto sink = std::make_shared<DropSink>();
  log::add_listener(sink);
  BM_EngineHandling(state);
  log::remove_listener(sink.get());
}
BENCHMARK(BM_EngineHandlingWithInfoLog)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

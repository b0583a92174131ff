// decode_message on a mixed relay stream against a full DOM parse of the same messages.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "chat/decode.hpp"

// Counts heap allocations, to show what decoding costs besides time.
namespace {
// Bumped once per call to the replaced operator new; relaxed order is enough because only
// differences taken on the same thread, around one decode call, are read.
std::atomic<std::uint64_t> g_allocations{0};
}
// Every global allocation through new comes here and is counted; a zero-byte request asks malloc
// for one byte so each call gets a distinct pointer, and a failed malloc throws std::bad_alloc as
// the standard operator new does.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both the plain and the sized delete go to free, matching the malloc in the replaced new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A relay-like stream: mostly other events (likes, gifts, joins, viewer counts) whose payloads
// run from a few hundred bytes to a few KiB, and about one chat comment in eight.
std::vector<std::string> relay_stream() {
  // Fixed seed, so every run and both benchmarks see the same 2000 messages.
  std::mt19937 rng(1234);
  std::vector<std::string> out;
  const char* events[] = {"like", "gift", "member", "roomUser", "social", "share"};
  for (int i = 0; i < 2000; ++i) {
    const std::string user = "{\"userId\":\"70" + std::to_string(rng() % 100000000) +
                             "\",\"uniqueId\":\"viewer_" + std::to_string(rng() % 5000) +
                             "\",\"nickname\":\"Viewer \\u2728 " + std::to_string(i) +
                             "\",\"profilePictureUrl\":\"https://p16-sign.tiktokcdn.com/avatar/" +
                             std::to_string(rng()) + ".webp?x-expires=1700000000&x-signature=abc%2Fdef\"," +
                             "\"followRole\":" + std::to_string(rng() % 3) +
                             ",\"isModerator\":false,\"isNewGifter\":false,\"isSubscriber\":false,\"topGifterRank\":null," +
                             "\"userBadges\":[{\"type\":\"privilege\",\"name\":\"Level " + std::to_string(rng() % 50) +
                             "\"}],\"userDetails\":{\"createTime\":\"0\",\"bioDescription\":\"Música, juegos y más\"}";
    // Messages 0, 8, 16 and so on are chat comments: 250 of the 2000.
    if (i % 8 == 0) {
      out.push_back("{\"event\":\"chat\",\"data\":" + user + ",\"comment\":\"!dj artista canción " +
                    std::to_string(i) + "\",\"msgId\":\"7" + std::to_string(rng()) + "\",\"isHost\":false}}");
      continue;
    }
    std::string data = user;
    // From 0 to 11 gift objects per message; with 0 the array is written as "[]", so payload sizes
    // spread widely.
    const int extra = static_cast<int>(rng() % 12);
    data += ",\"gifts\":[";
    for (int k = 0; k < extra; ++k) {
      if (k) data += ',';
      data += "{\"giftId\":" + std::to_string(5000 + k) + ",\"repeatCount\":" + std::to_string(rng() % 100) +
              ",\"diamondCount\":1.5e0,\"giftName\":\"Rose\",\"giftPictureUrl\":\"https://p19-webcast.tiktokcdn.com/img/" +
              std::to_string(rng()) + "~tplv-obj.png\",\"describe\":\"sent Rose\"}";
    }
    data += "],\"likeCount\":" + std::to_string(rng() % 30) + ",\"totalLikeCount\":" + std::to_string(rng()) + "}";
    out.push_back(std::string("{\"event\":\"") + events[rng() % 6] + "\",\"data\":" + data + "}");
  }
  return out;
}

// Built on the first call and then reused by both benchmarks for the rest of the process.
const std::vector<std::string>& stream() {
  static const std::vector<std::string> s = relay_stream();
  return s;
}

// One pass's byte total, so SetBytesProcessed reports throughput in bytes of relay text per
// second.
std::int64_t stream_bytes() {
  std::int64_t n = 0;
  for (const auto& m : stream()) n += static_cast<std::int64_t>(m.size());
  return n;
}

void BM_decode_message(benchmark::State& state) {
  std::size_t events = 0;
  std::uint64_t other_allocations = 0, others = 0;
  for (auto _ : state) {
    for (const auto& m : stream()) {
      // Allocations are counted around this one call and kept only when the outcome is not an
      // event, so the counter shows what the other messages cost.
      const auto before = g_allocations.load(std::memory_order_relaxed);
      auto o = quelvo::chat::decode_message(m, false);
      if (!o.is_event()) {
        other_allocations += g_allocations.load(std::memory_order_relaxed) - before;
        ++others;
      }
      events += o.is_event();
      benchmark::DoNotOptimize(o);
    }
  }
  state.SetBytesProcessed(state.iterations() * stream_bytes());
  // Events seen per pass over the stream.
  state.counters["chat"] = static_cast<double>(events) / static_cast<double>(state.iterations());
  state.counters["allocs_per_other_event"] =
      others ? static_cast<double>(other_allocations) / static_cast<double>(others) : 0.0;
}
BENCHMARK(BM_decode_message);

// Baseline on the same messages: a full nlohmann DOM parse of each one.
void BM_nlohmann_dom_parse(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& m : stream()) {
      auto doc = nlohmann::json::parse(m);
      benchmark::DoNotOptimize(doc);
    }
  }
  state.SetBytesProcessed(state.iterations() * stream_bytes());
}
BENCHMARK(BM_nlohmann_dom_parse);

}  // namespace

BENCHMARK_MAIN();

// The level meter on the render thread's path: Metered per interleaved sample against a
// plain copy of the same samples, and decoding plus metering a stereo 44.1 kHz AAC file
// against its length in real time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "player/decoder.hpp"
#include "player/levels.hpp"

namespace {

using namespace quelvo::player;

// Hands out the same stereo 44.1 kHz samples again and again, copying them as a decoder would.
class MemorySource final : public Source {
 public:
  explicit MemorySource(const std::vector<float>& samples) : samples_(samples) {}
  // Each call copies from the start of the samples, up to out's size, so it never returns 0 and
  // never ends.
  std::size_t read(std::span<float> out) override {
    const std::size_t n = std::min(out.size(), samples_.size());
    std::copy_n(samples_.begin(), n, out.begin());
    return n;
  }
  std::uint32_t sample_rate() const override { return 44100; }
  std::uint16_t channels() const override { return 2; }
  std::optional<std::chrono::nanoseconds> total_duration() const override { return std::nullopt; }
  // Seeking is accepted and ignored, since every read starts at the beginning anyway.
  std::expected<void, SeekError> try_seek(std::chrono::nanoseconds) override { return {}; }

 private:
  const std::vector<float>& samples_;
};

const std::vector<float>& music_like() {
  static const std::vector<float> v = [] {
    // 1024 interleaved stereo frames, 2048 floats.
    std::vector<float> s(1024 * 2);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = 0.4f * std::sin(static_cast<float>(i / 2) * 0.0627f) + noise(rng);
    return s;
  }();
  return v;
}

void BM_PlainCopy(benchmark::State& state) {
  MemorySource src(music_like());
  std::vector<float> out(music_like().size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(src.read(out));
    // Makes the copy into out count as observed, so it is not optimised away.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
  // The rate, inverted, is time per sample, e.g. 2048 samples in 1 µs reads as about 0.49 ns.
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * out.size()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                       benchmark::Counter::kIs1000);
}
BENCHMARK(BM_PlainCopy);

void BM_Metered(benchmark::State& state) {
  // The same source and buffer as BM_PlainCopy, wrapped by Metered, so the difference between the
  // two is the meter's own cost.
  Metered metered(std::make_unique<MemorySource>(music_like()), std::make_shared<BandLevels>());
  std::vector<float> out(music_like().size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(metered.read(out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * out.size()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                       benchmark::Counter::kIs1000);
}
BENCHMARK(BM_Metered);

constexpr double AAC_SECONDS = 60.0;

const std::filesystem::path& aac_file() {
  // Made once per process: ffmpeg's aevalsrc writes 60 s of stereo 44.1 kHz audio (the two channel
  // expressions are split by '|') and encodes it as 192 kb/s AAC; if ffmpeg fails the run aborts.
  // The pid in the name lets parallel runs each use their own file.
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / ("quelvo-bench-" + std::to_string(::getpid()) + ".m4a");
    const std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i 'aevalsrc=0.4*sin(2*PI*440*t)+0.2*sin(2*PI*3100*t)|"
        "0.4*sin(2*PI*660*t)+0.1*random(0):s=44100:d=" +
        std::to_string(AAC_SECONDS) + "' -c:a aac -b:a 192k '" + p.string() + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    return p;
  }();
  return path;
}

void BM_DecodeAndMeterAac(benchmark::State& state) {
  const auto& path = aac_file();
  std::vector<float> out(2048);
  auto levels = std::make_shared<BandLevels>();
  std::size_t samples = 0;
  for (auto _ : state) {
    // Each iteration opens and decodes the whole file from the start.
    auto file = AudioFile::open(path);
    auto decoder = Decoder::open(std::move(*file));
    if (!decoder) {
      state.SkipWithError("cannot decode the file");
      return;
    }
    // read returns 0 at the end of the file, which ends the loop; samples keeps adding up across
    // iterations.
    Metered metered(std::move(*decoder), levels);
    while (const std::size_t n = metered.read(out)) samples += n;
  }
  // Items are interleaved samples, two per stereo frame.
  state.SetItemsProcessed(static_cast<std::int64_t>(samples));
  // Seconds of audio per second of work: how many times faster than real time.
  state.counters["x_real_time"] = benchmark::Counter(AAC_SECONDS * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
// At least 3 s of measuring, so the file is decoded several times.
BENCHMARK(BM_DecodeAndMeterAac)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

// A hand-written main instead of BENCHMARK_MAIN, so the generated file is removed after all runs.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The path is rebuilt here rather than taken from aac_file, so nothing is generated when that
  // benchmark was filtered out; the error_code form keeps a missing file from throwing.
  std::filesystem::remove(std::filesystem::temp_directory_path() / ("quelvo-bench-" + std::to_string(::getpid()) + ".m4a"), ec);
  return 0;
}

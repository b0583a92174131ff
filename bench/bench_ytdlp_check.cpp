// The engine's start-up check of the yt-dlp folder beside the program (the build's own,
// build/quelvo-app/yt-dlp): the look at its files against its manifest alone, and the whole
// check (the look, `yt-dlp --version`, the version against its .setup) against the check without
// the look, which was all of it before. Both in one run, on the same folder.
#include <benchmark/benchmark.h>

#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <memory>

#include "engine/engine.hpp"
#include "platform/executables.hpp"
#include "resolver/included_check.hpp"

namespace {

using namespace quelvo;
namespace fs = std::filesystem;

// build/bench/bench_ytdlp_check -> build/quelvo-app/yt-dlp
fs::path build_folder() {
  const auto exe = platform::current_executable_path();
  return exe ? exe->parent_path().parent_path() / "quelvo-app" / "yt-dlp" : fs::path();
}

void BM_FolderLook(benchmark::State& state) {
  const fs::path folder = build_folder();
  if (!resolver::check_included_folder(folder)) {
    state.SkipWithError("the build's yt-dlp folder is not set up (or is damaged)");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(resolver::check_included_folder(folder));
}
BENCHMARK(BM_FolderLook)->Unit(benchmark::kMillisecond);

// state.range(0): 1 with the look, 0 without.
void BM_StartUpCheck(benchmark::State& state) {
  const fs::path program = build_folder() / "yt-dlp";
  if (!platform::is_executable_file(program)) {
    state.SkipWithError("the build's yt-dlp folder is not set up");
    return;
  }
  boost::asio::thread_pool runtime(2);
  for (auto _ : state) {
    engine::EnginePorts ports = engine::live_ports(runtime.get_executor());
    ports.start_audio = nullptr;
    ports.included_ytdlp = [program] { return program; };
    if (state.range(0) == 0) ports.check_included = nullptr;
    auto shared = std::make_shared<engine::SharedStateCell>(0.5f);
    engine::Engine e(config::Config{}, fs::temp_directory_path(), shared, engine::RepaintCallback(), std::move(ports));
    e.check_ytdlp();
    // A check that failed (a notice said so) measures nothing.
    if (!shared->copy().notices.empty()) {
      state.SkipWithError("the start-up check did not pass on the build's yt-dlp folder");
      break;
    }
  }
  runtime.join();
}
BENCHMARK(BM_StartUpCheck)->ArgName("look")->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

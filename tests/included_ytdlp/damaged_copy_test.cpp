// A damaged copy of the folder that the build sets up (a file of it deleted, a module broken):
// the real start-up check fails on it, and the engine names it as the copy beside the program
// and says how to repair it, before anyone has asked for a song.
#include "engine/engine.hpp"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "log/capture.hpp"
#include "resolver/location.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::engine {
namespace {

namespace fs = std::filesystem;
using quelvo::testing::TempDir;

// A copy of the real folder (Deno's binary linked, not copied), damaged by `damage`.
fs::path damaged_copy(const TempDir& dir, const std::function<void(const fs::path&)>& damage) {
  const fs::path real = quelvo::testing::included_ytdlp_copy().program.parent_path();
  const fs::path copy = dir / "yt-dlp";
  fs::create_directories(copy / "libexec");
  for (const auto& entry : fs::directory_iterator(real)) {
    if (entry.path().filename() == "libexec") continue;
    fs::copy(entry.path(), copy / entry.path().filename(), fs::copy_options::recursive);
  }
  fs::copy_file(real / "libexec" / "yt-dlp", copy / "libexec" / "yt-dlp");
  fs::create_symlink(real / "libexec" / "deno", copy / "libexec" / "deno");
  damage(copy);
  return copy / "yt-dlp";
}

struct Damage {
  const char* what;
  std::function<void(const fs::path&)> apply;
};

TEST(DamagedIncludedYtdlp, FailsItsStartUpCheckAndIsNamedWithItsRepair) {
  const auto why = quelvo::testing::why_unavailable(quelvo::testing::included_ytdlp_copy());
  if (!why.empty()) GTEST_SKIP() << why;
  const Damage damages[] = {
      {"its entry script deleted", [](const fs::path& f) { fs::remove(f / "libexec" / "yt-dlp"); }},
      {"a module broken",
       [](const fs::path& f) { quelvo::testing::write_file(f / "lib" / "yt_dlp" / "version.py", "__version__ = (\n"); }},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    TempDir dir;
    const fs::path program = damaged_copy(dir, d.apply);
    boost::asio::thread_pool runtime(2);
    EnginePorts ports = live_ports(runtime.get_executor());
    ports.start_audio = nullptr;
    ports.included_ytdlp = [program] { return program; };
    auto shared = std::make_shared<SharedStateCell>(0.5f);
    config::Config config;  // no yt-dlp path: the copy beside the program is chosen
    Engine engine(config, dir / "cache", shared, RepaintCallback(), std::move(ports));
    ASSERT_EQ(engine.resolver().ytdlp_program, program.string());

    log::Capture capture;
    engine.check_ytdlp();
    const auto named = capture.find(resolver::INCLUDED_YTDLP_FAILED_LOG);
    ASSERT_EQ(named.size(), 1u) << capture.count("yt-dlp listo") << " ready lines";
    EXPECT_EQ(named[0].field("ruta")->value, program.string());
    const auto state = shared->copy();
    ASSERT_FALSE(state.notices.empty());
    EXPECT_EQ(state.notices.back().text.view(), resolver::INCLUDED_YTDLP_FAILED_NOTICE);
    EXPECT_FALSE(state.ytdlp_missing);
    runtime.join();
  }
}

}  // namespace
}  // namespace quelvo::engine

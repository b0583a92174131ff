// A damaged copy of the folder that the build sets up, beside a program (a file of it deleted or
// without its execute bit, a module broken, another version than it names): it is still the
// one that runs, the real start-up check fails on it, and the engine names it as the copy
// beside the program and says how to repair it, before anyone has asked for a song.
#include "engine/engine.hpp"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "log/capture.hpp"
#include "resolver/included_check.hpp"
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

// The same version text with its last digit changed: what a folder whose yt-dlp is not the one
// its set-up names would say it holds (same length, so its manifest still holds).
std::string another_version(std::string v) {
  v.back() = v.back() == '9' ? '0' : static_cast<char>(v.back() + 1);
  return v;
}

// What the start-up check of the engine says of a copy of the folder beside a program at
// `dir/quelvo`, found as the program finds it.
struct Checked {
  std::string program;  // what the engine runs
  std::vector<log::Event> named;
  std::vector<log::Event> ready;
  std::vector<std::string> notices;
};

Checked check_beside(const TempDir& dir) {
  boost::asio::thread_pool runtime(2);
  EnginePorts ports = live_ports(runtime.get_executor());
  ports.start_audio = nullptr;
  const fs::path exe = dir / "quelvo";
  ports.included_ytdlp = [exe] { return resolver::included_ytdlp_beside(exe); };
  // yt-dlp may take longer than its 30 s to start on a loaded machine: the version run here
  // waits for its answer.
  ports.check_ytdlp = [live = std::move(ports.check_ytdlp)](const resolver::YtdlpResolver& r, const StopRequest& stop) {
    auto patient = r;
    patient.limits.version = std::chrono::minutes(5);
    return live(patient, stop);
  };
  auto shared = std::make_shared<SharedStateCell>(0.5f);
  config::Config config;  // no yt-dlp path: the copy beside the program is chosen
  Engine engine(config, dir / "cache", shared, RepaintCallback(), std::move(ports));
  log::Capture capture;
  engine.check_ytdlp();
  Checked out{engine.resolver().ytdlp_program, capture.find(resolver::INCLUDED_YTDLP_FAILED_LOG),
              capture.find("yt-dlp listo"), {}};
  for (const auto& n : shared->copy().notices) out.notices.emplace_back(n.text.view());
  runtime.join();
  return out;
}

TEST(DamagedIncludedYtdlp, FailsItsStartUpCheckAndIsNamedWithItsRepair) {
  const auto why = quelvo::testing::why_unavailable(quelvo::testing::included_ytdlp_copy());
  if (!why.empty()) GTEST_SKIP() << why;
  const auto setup = resolver::check_included_folder(quelvo::testing::included_ytdlp_copy().program.parent_path());
  ASSERT_TRUE(setup) << "the build's own folder: " << setup.error();
  const std::string version = setup->ytdlp_version;
  const Damage damages[] = {
      {"its launcher without its execute bit",
       [](const fs::path& f) { fs::permissions(f / "yt-dlp", fs::perms::owner_read | fs::perms::owner_write); }},
      {"its launcher replaced by a folder",
       [](const fs::path& f) {
         fs::remove(f / "yt-dlp");
         fs::create_directory(f / "yt-dlp");
       }},
      {"its launcher deleted", [](const fs::path& f) { fs::remove(f / "yt-dlp"); }},
      {"its lib/ removed (Debian's yt_dlp would answer)", [](const fs::path& f) { fs::remove_all(f / "lib"); }},
      {"the YouTube extractor removed",
       [](const fs::path& f) { fs::remove_all(f / "lib" / "yt_dlp" / "extractor" / "youtube"); }},
      {"bin/deno removed (no JavaScript runtime)", [](const fs::path& f) { fs::remove(f / "bin" / "deno"); }},
      {"libexec/deno removed", [](const fs::path& f) { fs::remove(f / "libexec" / "deno"); }},
      {"its entry script deleted", [](const fs::path& f) { fs::remove(f / "libexec" / "yt-dlp"); }},
      {"a module broken",
       [](const fs::path& f) { quelvo::testing::write_file(f / "lib" / "yt_dlp" / "version.py", "__version__ = (\n"); }},
      {"another yt-dlp than its .setup names",
       [&](const fs::path& f) {
         std::ifstream in(f / ".setup");
         std::stringstream text;
         text << in.rdbuf();
         in.close();
         std::string s = text.str();
         const auto at = s.find("yt-dlp=" + version + "\n");
         ASSERT_NE(at, std::string::npos) << s;
         s.replace(at + 7, version.size(), another_version(version));
         quelvo::testing::write_file(f / ".setup", s);
       }},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    TempDir dir;
    const fs::path program = damaged_copy(dir, d.apply);
    const auto checked = check_beside(dir);
    ASSERT_EQ(checked.program, program.string()) << "the folder beside the program is not the one that runs";
    ASSERT_EQ(checked.named.size(), 1u) << checked.ready.size() << " ready lines";
    EXPECT_EQ(checked.named[0].field("ruta")->value, program.string());
    ASSERT_FALSE(checked.notices.empty());
    EXPECT_EQ(checked.notices.back(), resolver::INCLUDED_YTDLP_FAILED_NOTICE);
  }

  // The same copy undamaged passes, with the version its .setup names.
  TempDir dir;
  damaged_copy(dir, [](const fs::path&) {});
  const auto checked = check_beside(dir);
  EXPECT_TRUE(checked.named.empty()) << checked.named.at(0).field("err")->value;
  ASSERT_EQ(checked.ready.size(), 1u);
  EXPECT_EQ(checked.ready[0].field("version")->value, version);
}

}  // namespace
}  // namespace quelvo::engine

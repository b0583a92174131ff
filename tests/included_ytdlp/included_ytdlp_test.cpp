// The yt-dlp folder that the build sets up beside the executable: it is the yt-dlp that runs
// when none is configured, it is the version that was fetched and it has Deno, and every
// process that its yt-dlp starts dies with the run.
#include "resolver/location.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/executables.hpp"
#include "resolver/coro.hpp"
#include "resolver/resolve.hpp"
#include "resolver/runner.hpp"
#include "support/child_process.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"
#include "ui/settings/ytdlp_location.hpp"

namespace quelvo::resolver {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quelvo::testing::process_gone;
using quelvo::testing::run_coro;
using quelvo::testing::TempDir;
using quelvo::testing::wait_until;
using K = ResolveErrorKind;

// The folder beside quelvo, as the build set it up.
fs::path real_folder() { return quelvo::testing::included_ytdlp_copy().program.parent_path(); }

#define SKIP_UNLESS_SET_UP()                                                                  \
  do {                                                                                        \
    const auto why = quelvo::testing::why_unavailable(quelvo::testing::included_ytdlp_copy()); \
    if (!why.empty()) GTEST_SKIP() << why;                                                    \
  } while (0)

// What the set-up says it fetched: "yt-dlp", "deno", "astring", "meriyah" to their versions.
std::map<std::string, std::string> fetched() {
  std::map<std::string, std::string> out;
  std::ifstream in(real_folder() / ".setup");
  for (std::string line; std::getline(in, line);)
    if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  return out;
}

std::expected<RunOutput, ResolveError> run(const fs::path& program, std::vector<std::string> args,
                                           std::chrono::steady_clock::duration limit = 60s) {
  return run_coro(run_program(program.string(), std::move(args), limit, ResolveError::of(K::DownloadTimeout)));
}

std::string explain(const std::expected<RunOutput, ResolveError>& r) {
  if (!r) return "run failed: " + r.error().text();
  return "status " + std::to_string(r->status) + "\nstdout:\n" + r->std_out + "\nstderr:\n" + r->std_err;
}

TEST(IncludedYtdlp, RunsWhenNoPathIsConfiguredAndTheWindowSaysItComesWithQuelvo) {
  SKIP_UNLESS_SET_UP();
  // The set-up put it where the program looks, beside its executable.
  EXPECT_EQ(included_ytdlp_beside(real_folder().parent_path() / "quelvo"), real_folder() / "yt-dlp");

  // This test executable has the folder beside it as well; a yt-dlp on the PATH (Debian's)
  // does not change the choice.
  const auto exe = platform::current_executable_path();
  ASSERT_TRUE(exe);
  const fs::path beside = exe->parent_path() / "yt-dlp" / "yt-dlp";
  ASSERT_EQ(included_ytdlp(), beside);
  EXPECT_EQ(choose_ytdlp_program(""), beside.string());
  EXPECT_EQ(choose_ytdlp_program(" \t "), beside.string());
  EXPECT_EQ(choose_ytdlp_program("/usr/bin/yt-dlp"), "/usr/bin/yt-dlp");  // a configured path still wins

  const auto shown = ui::detect_ytdlp("  ");
  EXPECT_EQ(shown.location.kind, YtdlpLocation::Kind::Included);
  EXPECT_EQ(shown.location.path, beside);
  EXPECT_EQ(shown.status_line, "Incluida con Quelvo · se detecta sola");
  EXPECT_EQ(shown.hint, beside.string());
}

TEST(IncludedYtdlp, IsTheFetchedVersionAndHasDenoAsItsJavaScriptRuntime) {
  SKIP_UNLESS_SET_UP();
  const auto versions = fetched();
  ASSERT_TRUE(versions.contains("yt-dlp") && versions.contains("deno")) << "no versions in " << real_folder() / ".setup";

  YtdlpResolver resolver;
  resolver.ytdlp_program = choose_ytdlp_program("");
  auto version = run_coro(resolver.ytdlp_version());
  ASSERT_TRUE(version) << version.error().text();
  EXPECT_EQ(*version, versions.at("yt-dlp"));
  EXPECT_GT(*version, std::string("2025.11"));  // the first that needs a JavaScript runtime for YouTube

  auto verbose = run(resolver.ytdlp_program, {"-v", "--ignore-config"});
  ASSERT_TRUE(verbose) << explain(verbose);
  EXPECT_NE(verbose->std_err.find("[debug] JS runtimes: deno-" + versions.at("deno") + "\n"), std::string::npos)
      << explain(verbose);
  // Debian's Python runs it, whatever python3 comes first on the PATH.
  EXPECT_NE(verbose->std_err.find("[debug] Python 3.11."), std::string::npos) << explain(verbose);
}

// The folder's launcher and Deno with a stand-in for yt-dlp's Python package (see
// tests/fixtures/yt-dlp-stand-in), which shows what the real one finds and starts Deno as it does.
class StandIn {
 public:
  StandIn() {
    const fs::path folder = dir_ / "yt-dlp";
    fs::create_directories(folder / "lib");
    fs::copy_file(real_folder() / "yt-dlp", program());
    fs::permissions(program(), fs::perms::owner_all);
    for (const char* part : {"bin", "libexec", "deno-dir"}) fs::create_directory_symlink(real_folder() / part, folder / part);
    fs::copy(fs::path(QUELVO_FIXTURES_DIR) / "yt-dlp-stand-in", folder / "lib", fs::copy_options::recursive);
  }
  fs::path program() const { return dir_ / "yt-dlp" / "yt-dlp"; }
  fs::path folder() const { return dir_ / "yt-dlp"; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(IncludedYtdlp, TheLauncherRunsDebiansPythonWithTheFoldersDenoAndItsCache) {
  SKIP_UNLESS_SET_UP();
  StandIn s;
  auto env = run(s.program(), {"env"});
  ASSERT_TRUE(env && env->status == 0) << explain(env);
  const auto lines = lines_of(env->std_out);
  ASSERT_EQ(lines.size(), 3u) << explain(env);
  EXPECT_EQ(lines[0], "/usr/bin/python3");
  EXPECT_TRUE(lines[1].starts_with((s.folder() / "bin").string() + ":")) << lines[1];
  EXPECT_EQ(lines[2], (s.folder() / "deno-dir").string());

  // yt-dlp's own check before it uses Deno's solver: its npm packages load from the cache alone.
  const fs::path solver = real_folder() / "lib/yt_dlp/extractor/youtube/jsc/_builtin/vendor/yt.solver.deno.lib.js";
  auto check = run(s.program(), {"solver-check", solver.string()});
  ASSERT_TRUE(check) << explain(check);
  EXPECT_EQ(check->std_out, "0\n") << explain(check);
}

// The folder's yt-dlp is its own package only: with that package gone, or a folder of its name
// without __init__.py, the system's yt_dlp (Debian's, which YouTube refuses) does not answer in
// its place.
TEST(IncludedYtdlp, TheLauncherRunsTheFoldersOwnPackageOnly) {
  SKIP_UNLESS_SET_UP();
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "lib/yt_dlp removed" : "lib/yt_dlp/__init__.py removed");
    StandIn s;
    const fs::path package = s.folder() / "lib" / "yt_dlp";
    if (whole) fs::remove_all(package);
    else fs::remove(package / "__init__.py");
    auto r = run(s.program(), {"--version"});
    ASSERT_TRUE(r) << explain(r);
    EXPECT_NE(r->status, 0) << explain(r);
    EXPECT_EQ(r->std_out, "") << explain(r);
    EXPECT_NE(r->std_err.find("No module named 'yt_dlp' in " + (s.folder() / "lib").string()), std::string::npos)
        << explain(r);
  }
}

// A run of the stand-in that starts a Deno which never ends.
struct DenoForever {
  StandIn s;
  fs::path marker = s.dir() / "deno-up";
  std::vector<std::string> args() const { return {"deno-forever", marker.string()}; }
  // Deno itself has written the marker: it runs, past its wrapper.
  bool up() const { return fs::exists(marker) && fs::exists(marker.string() + ".pids"); }
  std::vector<pid_t> pids() const {
    std::ifstream in(marker.string() + ".pids");
    pid_t ytdlp = 0, deno = 0;
    in >> ytdlp >> deno;
    return {ytdlp, deno};
  }
  void expect_all_gone() const {
    const auto all = pids();
    const char* names[] = {"yt-dlp", "deno"};
    for (std::size_t i = 0; i < all.size(); ++i) {
      ASSERT_GT(all[i], 0) << names[i];
      const bool gone = wait_until([&] { return process_gone(all[i]); }, 10s);
      if (!gone) ::kill(all[i], SIGKILL);
      EXPECT_TRUE(gone) << names[i] << " (pid " << all[i] << ") outlived its run";
    }
  }
};

TEST(IncludedYtdlp, DenoDiesWithARunThatPassesItsTimeLimit) {
  SKIP_UNLESS_SET_UP();
  DenoForever d;
  // Long enough for Python and Deno to start on a loaded machine.
  auto r = run(d.s.program(), d.args(), 15s);
  ASSERT_FALSE(r) << explain(r);
  EXPECT_EQ(r.error().kind, K::DownloadTimeout);
  ASSERT_TRUE(d.up()) << "Deno did not start within the time limit";
  d.expect_all_gone();
}

TEST(IncludedYtdlp, DenoDiesWithACancelledRun) {
  SKIP_UNLESS_SET_UP();
  DenoForever d;
  boost::asio::io_context ioc;
  boost::asio::cancellation_signal cancel;
  std::optional<std::expected<RunOutput, ResolveError>> result;
  std::exception_ptr error;
  boost::asio::co_spawn(ioc, run_program(d.s.program().string(), d.args(), 120s, ResolveError::of(K::DownloadTimeout)),
                        boost::asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, auto r) {
                          error = e;
                          result = std::move(r);
                        }));
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!d.up() && !result && std::chrono::steady_clock::now() < until) ioc.run_for(10ms);
  ASSERT_TRUE(d.up()) << (result ? explain(*result) : "Deno did not start within 60 s");
  cancel.emit(boost::asio::cancellation_type::terminal);
  while (!result && !error && std::chrono::steady_clock::now() < until) ioc.run_for(10ms);
  EXPECT_FALSE(error);
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().io, std::errc::operation_canceled);
  d.expect_all_gone();
}

// The program killed outright: yt-dlp dies by its parent-death signal, and its Deno with it.
TEST(IncludedYtdlp, DenoDiesWithTheProgramKilledOutright) {
  SKIP_UNLESS_SET_UP();
  DenoForever d;
  // The statement runs in a forked copy of this test process, which is then killed.
  EXPECT_EXIT(
      {
        std::thread runner([&] {
          boost::asio::io_context ioc;
          boost::asio::co_spawn(ioc, run_program(d.s.program().string(), d.args(), 120s, ResolveError::of(K::DownloadTimeout)),
                                boost::asio::detached);
          ioc.run();
        });
        wait_until([&] { return d.up(); }, 60s);
        ::kill(::getpid(), SIGKILL);
        runner.join();
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ASSERT_TRUE(d.up()) << "Deno did not start within 60 s";
  d.expect_all_gone();
}

}  // namespace
}  // namespace quelvo::resolver

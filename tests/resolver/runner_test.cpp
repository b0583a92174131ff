#include "resolver/runner.hpp"

#include <gtest/gtest.h>

#include "printers.hpp"
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "coro.hpp"
#include "log/capture.hpp"
#include "resolver/resolve.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_runtime.hpp"

namespace quelvo::resolver {
namespace {

using namespace std::chrono_literals;
using quelvo::testing::process_gone;
using quelvo::testing::read_pid;
using quelvo::testing::run_coro;
using quelvo::testing::TempDir;
using K = ResolveErrorKind;

std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  quelvo::testing::write_file(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

std::expected<RunOutput, ResolveError> run(const std::string& program, std::vector<std::string> args = {},
                                           std::chrono::milliseconds limit = 60s,
                                           ResolveError on_timeout = ResolveError::of(K::DownloadTimeout)) {
  return run_coro(run_program(program, std::move(args), limit, on_timeout));
}

// What a run starts that leaves its process group: a process in a session of its own
// (setsid), and a job of a shell with job control (set -m), each noting its pid in `dir`.
std::string leaving_the_group(const TempDir& dir) {
  return "setsid sleep 1000 & echo $! > " + (dir / "own_session").string() + "\nbash -c 'set -m; sleep 1000 & echo $! > " +
         (dir / "job").string() + "; sleep 1000' &\n";
}

// The pids that `names` in `dir` hold all name processes that end within a generous bound.
void expect_gone(const TempDir& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const pid_t pid = read_pid(dir / name);
    ASSERT_GT(pid, 0) << name;
    const bool gone = quelvo::testing::wait_until([&] { return process_gone(pid); }, 10s);
    if (!gone) ::kill(pid, SIGKILL);
    EXPECT_TRUE(gone) << name << " (pid " << pid << ") outlived the run";
  }
}

TEST(RunProgram, ExitCodeAndBothOutputsComeBackWhateverTheCode) {
  TempDir dir;
  const auto prog = script(dir, "fails", R"(echo "out $1 $2"; echo "boom" >&2; read x; echo "stdin:$x."; exit 3)");
  log::Capture capture;
  auto r = run(prog, {"a b", "--c"});
  ASSERT_TRUE(r) << r.error().text();
  // What a failing test prints of the run: the exact command line, the status, both outputs.
  auto done = capture.find("yt-dlp terminó", "quelvo_core::resolver::ytdlp");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].level, log::Level::Debug);
  EXPECT_EQ(done[0].field("orden")->value, prog + " 'a b' '--c'");
  EXPECT_EQ(done[0].field("status")->value, "3");
  EXPECT_EQ(done[0].field("stderr")->value, "boom");
  EXPECT_EQ(done[0].field("stdout")->value, "out a b --c\nstdin:.");
  EXPECT_EQ(r->status, 3u);
  EXPECT_EQ(r->std_out, "out a b --c\nstdin:.\n");  // arguments stay whole; stdin is empty
  EXPECT_EQ(r->std_err, "boom\n");

  auto ok = run(script(dir, "ok", "printf done"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 0u);
  EXPECT_EQ(ok->std_out, "done");
}

TEST(RunProgram, AChildKilledByASignalReportsItAsShellsDo) {
  TempDir dir;
  auto r = run(script(dir, "killed", "kill -9 $$"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 128u + 9u);
}

TEST(RunProgram, InvalidUtf8IsReplaced) {
  TempDir dir;
  auto r = run(script(dir, "bytes", R"(printf 'a\377\376b'; printf '\300x' >&2)"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->std_out, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
  EXPECT_EQ(r->std_err, "\xEF\xBF\xBDx");
}

// The writer, in the background, writes the cap and a little more (what the pipe holds) and
// says so; the program then exits, with a process of its own left behind that holds the pipes.
TEST(RunProgram, OutputIsCappedAndWhatStaysBehindIsKilled) {
  TempDir dir;
  const auto done = (dir / "done").string();
  const auto prog = script(dir, "big", "(head -c " + std::to_string(PIPE_READ_LIMIT + 32 * 1024) +
                                           " /dev/zero | tr '\\0' a; touch " + done + ") 2>/dev/null &\n"
                                           "sleep 1000 &\necho $! > " + (dir / "writer").string() +
                                           "\nwhile [ ! -e " + done + " ]; do sleep 0.05; done\nexit 0");
  auto r = run(prog);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->std_out.size(), PIPE_READ_LIMIT);
  EXPECT_EQ(r->std_out.find_first_not_of('a'), std::string::npos);
  const pid_t writer = read_pid(dir / "writer");
  ASSERT_GT(writer, 0);
  EXPECT_TRUE(quelvo::testing::wait_until([&] { return process_gone(writer); }, 10s));
}

// The program ends by itself and leaves behind processes outside its group, holding its
// output open: the run still ends, and they end with it.
TEST(RunProgram, WhatLeftTheGroupEndsWithTheRun) {
  TempDir dir;
  const auto prog = script(dir, "leaves", leaving_the_group(dir) + "while [ ! -s " + (dir / "job").string() +
                                              " ]; do sleep 0.05; done\necho done");
  auto r = run(prog);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->std_out, "done\n");
  EXPECT_EQ(r->status, 0u);
  expect_gone(dir, {"own_session", "job"});
}

TEST(RunProgram, AChildBlockedOnAFullPipeEndsAtTheLimit) {
  TempDir dir;
  auto r = run(script(dir, "blocked", "head -c 2097152 /dev/zero"), {}, 300ms, ResolveError::of(K::SearchTimeout));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::SearchTimeout);
}

TEST(RunProgram, AChildThatNeverEndsIsKilledWithItsWholeGroup) {
  TempDir dir;
  log::Capture capture;
  const auto prog = script(dir, "hangs", "sleep 1000 &\necho $! > " + (dir / "grandchild").string() + "\n" +
                                             leaving_the_group(dir) + "echo $$ > " + (dir / "child").string() +
                                             "\nsleep 1000");
  const auto started = std::chrono::steady_clock::now();
  // Long enough for the script to note its pids even on a loaded machine.
  auto r = run(prog, {}, 3s, ResolveError::of(K::NotResponding));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::NotResponding);
  // The deadline is the least a run of a child that never ends can last; the most is the limit
  // plus whatever a loaded machine adds to killing and reaping.
  EXPECT_GE(took, 3s);
  EXPECT_LT(took, 30s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  auto warns = capture.find("yt-dlp se pasó del tiempo y se lo mató", "quelvo_core::resolver::ytdlp");
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_EQ(warns[0].level, log::Level::Warn);
  ASSERT_NE(warns[0].field("limit"), nullptr);
  EXPECT_EQ(warns[0].field("limit")->value, "3s");
  expect_gone(dir, {"child", "grandchild", "own_session", "job"});
}

// Every file that the system cannot run is a start failure with the system's reason, seen as
// such by the start-up check, and is never run by anything else (a shell, say): a program that
// is not there is a missing yt-dlp; one that is there and cannot run is `Io`.
TEST(RunProgram, EachStartFailureNamesItsOwnCauseAndRunsNothing) {
  TempDir dir;
  auto make = [&](const std::string& name, const std::string& bytes, std::filesystem::perms perms) {
    quelvo::testing::write_file(dir / name, bytes);
    std::filesystem::permissions(dir / name, perms);
    return (dir / name).string();
  };
  // What each file would do if anything ran it.
  auto touch = [&](const std::string& name) { return "touch " + (dir / ("ran-" + name)).string(); };
  const auto rwx = std::filesystem::perms::owner_all;
  const auto rw = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  std::filesystem::create_directory(dir / "folder");
  quelvo::testing::write_file(dir / "file", "x");
  struct Case {
    std::string what;
    std::string program;
    K kind;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"missing interpreter", make("interp", "#!/nonexistent/python3\n" + touch("interp") + "\n", rwx), K::Io,
       "No such file or directory"},
      {"CRLF after the interpreter", make("crlf", "#!/bin/sh\r\n" + touch("crlf") + "\r\n", rwx), K::Io,
       "No such file or directory"},
      {"no #! line", make("noshebang", touch("noshebang") + "\n", rwx), K::Io, "Exec format error"},
      {"empty file", make("empty", "", rwx), K::Io, "Exec format error"},
      {"random bytes", make("bytes", touch("bytes") + "\n" + std::string("\x00\x9c\xff\x7f\x01\xe3", 6) + "\n", rwx),
       K::Io, "Exec format error"},
      {"no execute bit", make("noexec", "#!/bin/sh\n" + touch("noexec") + "\n", rw), K::Io, "Permission denied"},
      {"a folder", (dir / "folder").string(), K::Io, "Permission denied"},
      {"a file as a folder", (dir / "file" / "yt-dlp").string(), K::Io, "Not a directory"},
      {"a name too long", (dir / std::string(300, 'y')).string(), K::Io, "File name too long"},
      {"missing file", (dir / "nowhere" / "yt-dlp").string(), K::YtdlpMissing, "No such file or directory"},
      {"name in no PATH folder", "quelvo-no-such-program-3f9a", K::YtdlpMissing, "No such file or directory"},
  };
  // One case's failed assertion ends that case only.
  auto check = [](const Case& c) {
    SCOPED_TRACE(c.what + ": " + c.program);
    log::Capture capture;
    YtdlpResolver resolver;
    resolver.ytdlp_program = c.program;
    auto r = run_coro(resolver.ytdlp_version());
    ASSERT_FALSE(r) << "version " << *r;
    EXPECT_EQ(r.error().kind, c.kind) << r.error().text();
    if (c.kind == K::Io) {
      EXPECT_EQ(r.error().io.message(), c.why);
    }
    auto warns = capture.find("no se pudo iniciar yt-dlp", "quelvo_core::resolver::ytdlp");
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_EQ(warns[0].level, log::Level::Warn);
    EXPECT_EQ(warns[0].field("programa")->value, c.program);
    ASSERT_NE(warns[0].field("err"), nullptr);
    EXPECT_EQ(warns[0].field("err")->value, c.why);
    EXPECT_EQ(capture.count("yt-dlp terminó"), 0u);
  };
  for (const auto& c : cases) check(c);
  for (const auto& name : quelvo::testing::names_in(dir.path()))
    EXPECT_NE(name.rfind("ran-", 0), 0u) << name << " was run";
}

// The child holds no descriptor of this process but its three, and none of its signal settings.
TEST(RunProgram, TheChildInheritsNoDescriptorAndNoSignalSetting) {
  TempDir dir;
  const int open_fd = ::fcntl(STDERR_FILENO, F_DUPFD, 50);  // not close-on-exec
  ASSERT_GE(open_fd, 0);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before{};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
  sigset_t usr1;
  sigset_t mask_before;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &mask_before), 0);
  // The shell reads its own settings with its built-ins: while it starts a command (grep) it
  // blocks every signal for a moment, which a command reading them could catch.
  const auto prog = script(dir, "look", "[ -e /proc/$$/fd/" + std::to_string(open_fd) +
                                            " ] && echo leaked\n"
                                            "while IFS= read -r line; do case $line in Sig[BI]*) "
                                            "echo \"$line\";; esac; done < /proc/$$/status");
  auto r = run(prog);
  ::pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
  ::sigaction(SIGPIPE, &before, nullptr);
  ::close(open_fd);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->std_out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n") << r->std_err;
}

// Someone else reaps the child (here: SIGCHLD ignored, so the kernel does): the wait fails, and
// that must end the run at once, not at its deadline as a time-out.
TEST(RunProgram, AWaitFailureEndsTheRunAtOnceWithIo) {
  TempDir dir;
  const auto prog = script(dir, "quick", "exit 0");
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before{};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
  log::Capture capture;
  const auto started = std::chrono::steady_clock::now();
  auto r = run(prog, {}, 60s, ResolveError::of(K::NotResponding));
  const auto took = std::chrono::steady_clock::now() - started;
  ::sigaction(SIGCHLD, &before, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::Io) << r.error().text();
  // No child to wait for; or, when the kernel was quicker than the start, none to watch.
  EXPECT_TRUE(r.error().io == std::error_code(ECHILD, std::system_category()) ||
              r.error().io == std::error_code(ESRCH, std::system_category()))
      << r.error().io.message();
  EXPECT_EQ(capture.count("yt-dlp se pasó del tiempo y se lo mató"), 0u);
  EXPECT_EQ(capture.count("yt-dlp falló mientras corría"), 1u);
  // Far below the 60 s limit even on a loaded machine.
  EXPECT_LT(took, 30s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// The program killed outright (SIGKILL, no clean-up): its yt-dlp must not go on downloading,
// and what yt-dlp started in turn (ffmpeg) must not go on either, in its group or out of it.
TEST(RunProgram, EverythingARunStartedDiesWithTheProgramThatStartedIt) {
  TempDir dir;
  const auto child_file = dir / "child";
  const auto grandchild_file = dir / "grandchild";
  const auto prog = script(dir, "hangs",
                           "sleep 1000 &\necho $! > " + grandchild_file.string() + "\n" + leaving_the_group(dir) +
                               "while [ ! -s " + (dir / "job").string() + " ]; do sleep 0.05; done\necho $$ > " +
                               child_file.string() + "\nexec sleep 1000");
  // The statement runs in a forked copy of this test process, which is then killed.
  EXPECT_EXIT(
      {
        std::thread runner([&] {
          boost::asio::io_context ioc;
          boost::asio::co_spawn(ioc, run_program(prog, {}, 60s, ResolveError::of(K::DownloadTimeout)),
                                boost::asio::detached);
          ioc.run();
        });
        quelvo::testing::wait_until([&] { return read_pid(child_file) > 0; }, 20s);
        ::kill(::getpid(), SIGKILL);
        runner.join();
      },
      ::testing::KilledBySignal(SIGKILL), "");
  expect_gone(dir, {"child", "grandchild", "own_session", "job"});
}

// Runs one after the other on one runtime, as a download run and its probe: the second must
// still end at its own limit.
boost::asio::awaitable<ResolveErrorKind> two_runs(std::string quick, std::string slow) {
  auto first = co_await run_program(quick, {}, 60s, ResolveError::of(K::DownloadTimeout));
  EXPECT_TRUE(first);
  auto second = co_await run_program(slow, {}, 200ms, ResolveError::of(K::SearchTimeout));
  co_return second ? K::Io : second.error().kind;
}

// Waiting for a child's exit costs no work while the child runs: the run is woken by the
// exit, not by a timer that looks now and then. (The handlers that the runtime runs for a run
// of a child that outlives its outputs by 2 s are counted; a poll would add one per look.)
TEST(RunProgram, WaitingForTheExitRunsNothingMeanwhile) {
  TempDir dir;
  const auto quick = script(dir, "quick", "exec >&- 2>&-; exit 0");
  const auto slow = script(dir, "slow", "exec >&- 2>&-; sleep 2");
  auto handlers_of_a_run = [](const std::string& prog) {
    boost::asio::io_context ioc;
    auto result = boost::asio::co_spawn(ioc, run_program(prog, {}, 60s, ResolveError::of(K::DownloadTimeout)),
                                        boost::asio::use_future);
    std::size_t handlers = 0;
    while (ioc.run_one()) ++handlers;
    EXPECT_TRUE(result.get()) << prog;
    return handlers;
  };
  const std::size_t base = handlers_of_a_run(quick);
  const std::size_t waited = handlers_of_a_run(slow);
  // A few more for a wake-up that comes early (a stale event of a reused descriptor number).
  EXPECT_LE(waited, base + 6) << "a run of a quick child ran " << base << " handlers";
}

TEST(RunProgram, ALaterRunOnTheSameRuntimeStillTimesOut) {
  TempDir dir;
  EXPECT_EQ(run_coro(two_runs(script(dir, "quick", "exit 0"), script(dir, "slow", "sleep 1000"))), K::SearchTimeout);
}

TEST(RunProgram, DurationText) {
  EXPECT_EQ(duration_text(30s), "30s");
  EXPECT_EQ(duration_text(180s), "180s");
  EXPECT_EQ(duration_text(300ms), "0.3s");
}

// Starts a run of a child that never ends and waits until the child has written its pid, and
// its own children theirs.
struct HangingRun {
  TempDir dir;
  std::string prog;
  HangingRun() {
    prog = script(dir, "hangs", "sleep 1000 &\necho $! > " + (dir / "grandchild").string() + "\n" +
                                    leaving_the_group(dir) + "echo $$ > " + (dir / "child").string() + "\nsleep 1000");
  }
  bool started() const {
    for (const char* name : {"child", "grandchild", "own_session", "job"})
      if (!std::filesystem::exists(dir / name) || read_pid(dir / name) <= 0) return false;
    return true;
  }
  void expect_all_gone() const { expect_gone(dir, {"child", "grandchild", "own_session", "job"}); }
};

TEST(RunProgram, CancellationKillsTheChild) {
  HangingRun h;
  boost::asio::io_context ioc;
  boost::asio::cancellation_signal cancel;
  std::optional<std::expected<RunOutput, ResolveError>> result;
  std::exception_ptr error;
  boost::asio::co_spawn(ioc, run_program(h.prog, {}, 60s, ResolveError::of(K::DownloadTimeout)),
                        boost::asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, auto r) {
                          error = e;
                          result = std::move(r);
                        }));
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!h.started() && std::chrono::steady_clock::now() < until) ioc.run_for(10ms);
  ASSERT_TRUE(h.started());
  cancel.emit(boost::asio::cancellation_type::terminal);
  while (!result && !error && std::chrono::steady_clock::now() < until) ioc.run_for(10ms);
  EXPECT_FALSE(error);  // no exception leaves a run
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().kind, K::Io);
  EXPECT_EQ(result->error().io, std::errc::operation_canceled);
  h.expect_all_gone();
}

TEST(RunProgram, DroppingARunKillsTheChild) {
  HangingRun h;
  {
    boost::asio::io_context ioc;
    boost::asio::co_spawn(ioc, run_program(h.prog, {}, 60s, ResolveError::of(K::DownloadTimeout)),
                          boost::asio::detached);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!h.started() && std::chrono::steady_clock::now() < until) ioc.run_for(10ms);
    ASSERT_TRUE(h.started());
  }  // the io_context goes with the run still waiting
  h.expect_all_gone();
}

}  // namespace
}  // namespace quelvo::resolver

namespace quelvo::resolver {
namespace {

// The child's exit shows on its pidfd once; an exit that lands between the runner's check and
// the start of its wait must still end the run long before the deadline. Many short runs, four
// at a time on the program's kind of runtime, make that moment likely.
TEST(RunProgram, ManyShortRunsAllEndWithoutWaitingForTheDeadline) {
  TempDir dir;
  const auto prog = script(dir, "quick", "exec >&- 2>&-; exit 0");
  quelvo::testing::TestRuntime runtime;
  constexpr int RUNS = 400;
  std::atomic<int> finished{0};
  std::atomic<int> slow{0};
  std::vector<std::future<void>> done;
  for (int worker = 0; worker < 4; ++worker) {
    done.push_back(boost::asio::co_spawn(
        runtime.executor(),
        [&]() -> boost::asio::awaitable<void> {
          for (int i = 0; i < RUNS / 4; ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto r = co_await run_program(prog, {}, 20s, ResolveError::of(K::DownloadTimeout));
            if (!r || std::chrono::steady_clock::now() - start > 10s) ++slow;
            ++finished;
          }
        },
        boost::asio::use_future));
  }
  for (auto& d : done) d.get();
  EXPECT_EQ(finished.load(), RUNS);
  EXPECT_EQ(slow.load(), 0) << "runs that failed or waited for the deadline";
}

}  // namespace
}  // namespace quelvo::resolver

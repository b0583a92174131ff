/*
 * Tests logging setup: install_logging routes records to a log file, an optional console
 * descriptor or standard error, filtered per target. The Pipe, StderrTo and Uninstall helpers
 * capture console output and undo process-wide state when each test ends. Uninstall is declared
 * after the pipes, so it is destroyed before them and the sink is gone before its descriptor
 * closes.
 */
#include "log/setup.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>

#include <fcntl.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace quelvo::log {
namespace {

using quelvo::testing::read_file;
using quelvo::testing::TempDir;

// A pipe standing in for the console; everything written is read back after the fact.
struct Pipe {
  // The read end is non-blocking, so drain stops once the pipe is empty instead of waiting for a
  // writer.
  int fds[2] = {-1, -1};
  Pipe() {
    EXPECT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // Reads until read returns 0 or -1 (EAGAIN on an empty pipe) and returns everything gathered.
  std::string drain() const {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
};

// Points standard error at `fd` while alive.
struct StderrTo {
  // Member initialisers run before the constructor body, so the original descriptor 2 is saved
  // before dup2 replaces it.
  int saved = ::dup(2);
  explicit StderrTo(int fd) { ::dup2(fd, 2); }
  ~StderrTo() {
    ::dup2(saved, 2);
    ::close(saved);
  }
};

// Uninstalls the process-wide destination when a test ends, so that the next one can install.
struct Uninstall {
  ~Uninstall() { remove_global_sink(); }
};

TEST(InstallLogging, FileHasTargetsAndNoColoursConsoleHasColoursAndNoTargets) {
  TempDir tmp;
  Pipe console;
  Uninstall uninstall;
  {
    // With the filter "info,ffmpeg=warn", the quelvo debug record is below info and the ffmpeg
    // info record is below warn, so only the two records in the regex remain.
    auto guard = install_logging({.logs_dir = tmp / "logs",
                                  .filter = *Filter::parse("info,ffmpeg=warn"),
                                  .console_fd = console.fds[1],
                                  .colours = true});
    ASSERT_TRUE(guard) << guard.error().text();
    info("quelvo", "arrancando Quelvo", {text("version", "0.1.0")});
    debug("quelvo", "oculto");
    emit(Level::Info, "ffmpeg", "filtrado");  // a library's record passes the same filter
    emit(Level::Error, "ffmpeg::mp3", "pasa", {shown("err", "datos inválidos")});
  }
  // The guard's scope has ended before the file is read back.
  const auto file = read_file(tmp / "logs/quelvo.log");
  // Microsecond UTC timestamps, the level right-aligned to five characters (hence two spaces
  // before INFO), then target, message and fields.
  const std::regex file_re(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO quelvo: arrancando Quelvo version="0\.1\.0"
\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ERROR ffmpeg::mp3: pasa err=datos inválidos
)");
  EXPECT_TRUE(std::regex_match(file, file_re)) << file;
  EXPECT_EQ(file.find('\x1b'), std::string::npos);
  const auto out = console.drain();
  // On the console the level is wrapped in green (INFO) or red (ERROR) escape codes and no target
  // is shown.
  EXPECT_NE(out.find("\x1b[32m INFO\x1b[0m arrancando Quelvo version=\"0.1.0\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[31mERROR\x1b[0m pasa err=datos inválidos\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("quelvo:"), std::string::npos);
  EXPECT_EQ(out.find("oculto"), std::string::npos);
  EXPECT_EQ(out.find("filtrado"), std::string::npos);
}

TEST(InstallLogging, ErrorsAreValuesWithTheirTexts) {
  TempDir tmp;
  Uninstall uninstall;
  // A path that runs through a regular file makes opening fail with not_a_directory.
  quelvo::testing::write_file(tmp / "file", "x");
  auto bad = install_logging(tmp / "file/logs", false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, LogSetupError::Kind::OpenFile);
  EXPECT_EQ(bad.error().code, std::errc::not_a_directory);

  auto first = install_logging({.logs_dir = tmp / "a", .filter = Filter(), .console_fd = -1});
  ASSERT_TRUE(first);
  // `first` is still alive, so a second install is refused.
  auto second = install_logging({.logs_dir = tmp / "b", .filter = Filter(), .console_fd = -1});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, LogSetupError::Kind::AlreadySet);
  EXPECT_EQ(second.error().text(), "no se pudo inicializar el log: ya hay un destino de log instalado");
}

TEST(InstallLogging, DumpModeLogsToStandardErrorAndReadsTheEnvironment) {
  TempDir tmp;
  Pipe err;
  Uninstall uninstall;
  ::setenv("QUELVO_LOG", "warn,quelvo::pipeline=debug", 1);
  ::setenv("NO_COLOR", "1", 1);
  {
    StderrTo redirect(err.fds[1]);
    // Dump mode writes to standard error, which is now the pipe. QUELVO_LOG and NO_COLOR are unset
    // straight after, so this test only shows them being read during the install.
    auto guard = install_logging(tmp.path(), true);
    ::unsetenv("QUELVO_LOG");
    ::unsetenv("NO_COLOR");
    ASSERT_TRUE(guard) << guard.error().text();
    debug("quelvo::pipeline", "conectado, esperando mensajes");
    info("quelvo", "oculto");
    // Removed while standard error is still redirected, so nothing is written to the real stderr
    // afterwards.
    remove_global_sink();
  }
  const auto out = err.drain();
  // Dump-mode lines show no target: quelvo::pipeline=debug lets the debug record through, and warn
  // hides the info one.
  EXPECT_TRUE(out.ends_with("Z DEBUG conectado, esperando mensajes\n")) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find("oculto"), std::string::npos);
}

TEST(ConsoleColours, OnlyANonEmptyNoColorTurnsThemOff) {
  EXPECT_TRUE(colours_from_no_color(nullptr));
  EXPECT_TRUE(colours_from_no_color(""));
  // Any non-empty value turns colours off, even "0".
  EXPECT_FALSE(colours_from_no_color("1"));
  EXPECT_FALSE(colours_from_no_color("0"));
  ::setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(console_colours_from_env());
  ::setenv("NO_COLOR", "yes", 1);
  EXPECT_FALSE(console_colours_from_env());
  ::unsetenv("NO_COLOR");
  EXPECT_TRUE(console_colours_from_env());
}

// A console whose reader has gone must not kill the program with SIGPIPE; the signal mask of
// the writing thread is left as it was.
TEST(ConsoleOutput, ClosedPipeIsIgnored) {
  // Runs in a child process under EXPECT_EXIT. Exit code 0 means the child survived SIGPIPE's
  // default action and left SIGPIPE unblocked, 1 means SIGPIPE was left blocked, and 2 means the
  // pipe could not be made.
  auto attempt = [] {
    std::signal(SIGPIPE, SIG_DFL);
    int fds[2];
    if (::pipe(fds) != 0) std::_Exit(2);
    ::close(fds[0]);
    ConsoleOutput console(fds[1], false);
    console.write_line("nadie lee\n");
    console.write_line("otra vez\n");
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    // _Exit ends the child without running exit handlers inherited from the test runner.
    std::_Exit(sigismember(&mask, SIGPIPE) == 0 ? 0 : 1);
  };
  EXPECT_EXIT(attempt(), ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleOutput, FileAndPipeGetEveryLineWhole) {
  TempDir dir;
  const int file = ::open((dir / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    ConsoleOutput to_file(file, false);
    ConsoleOutput to_pipe(fds[1], false);
    for (auto* out : {&to_file, &to_pipe}) {
      out->write_line("uno\n");
      out->write_line("dos ñ\n");
    }
  }
  ::close(file);
  ::close(fds[1]);
  std::string piped(64, '\0');
  // The expected text is 11 bytes, since ñ takes two bytes in UTF-8, so one 64-byte read gets it
  // all. max keeps a failed read (-1) from becoming a huge size.
  piped.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fds[0], piped.data(), piped.size()))));
  ::close(fds[0]);
  EXPECT_EQ(piped, "uno\ndos ñ\n");
  std::ifstream in(dir / "console.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "uno\ndos ñ\n");
}

}  // namespace
}  // namespace quelvo::log

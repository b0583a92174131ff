#include "resolver/runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
// Process v2 of Boost 1.81 names these unqualified without including them when it is built on
// std::filesystem.
#include <boost/optional.hpp>
#include <boost/type_traits/decay.hpp>
#include <boost/type_traits/is_convertible.hpp>
#include <boost/process/v2/process.hpp>
#include <fmt/format.h>

#include "log/log.hpp"
#include "platform/executables.hpp"
#include "text/unicode.hpp"

extern char** environ;

namespace quelvo::resolver {
namespace {

namespace asio = boost::asio;
namespace bp = boost::process::v2;
using namespace boost::asio::experimental::awaitable_operators;

constexpr std::string_view TARGET = "quelvo_core::resolver::ytdlp";

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Spawned {
  pid_t pid = -1;
  Fd out;
  Fd err;
};

std::error_code errno_code(int e) { return {e, std::system_category()}; }

// Starts the child with posix_spawn, which is safe in a multi-threaded process (nothing runs
// between the fork and the exec but the spawn's own file actions).
std::expected<Spawned, std::error_code> spawn_child(const std::filesystem::path& exe,
                                                    const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(errno_code(errno));
  Fd out_read(out[0]), out_write(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return std::unexpected(errno_code(errno));
  Fd err_read(err[0]), err_write(err[1]);

  posix_spawn_file_actions_t actions;
  if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) return std::unexpected(errno_code(rc));
  posix_spawnattr_t attr;
  if (int rc = ::posix_spawnattr_init(&attr); rc != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(errno_code(rc));
  }

  int rc = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  // Nothing else of this process (sockets, other children's pipes) leaks into the child.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  sigset_t no_signals;
  sigset_t all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  // Its own process group (so that the whole group can be killed), no blocked signals and
  // default dispositions (an ignored SIGPIPE here must not be inherited).
  if (rc == 0)
    rc = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = ::posix_spawnattr_setpgroup(&attr, 0);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr, &no_signals);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr, &all_signals);

  pid_t pid = -1;
  if (rc == 0) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    std::string exe_text = exe.string();
    argv.push_back(exe_text.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
  }
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(errno_code(rc));

  Spawned s;
  s.pid = pid;
  s.out = std::move(out_read);
  s.err = std::move(err_read);
  return s;
}

// Kills the child's whole process group when the run ends, however it ends. Declared after the
// process object, so that it runs before the process object's own kill-and-reap.
struct GroupKiller {
  pid_t pgid = -1;
  ~GroupKiller() { kill(); }
  void kill() const noexcept {
    if (pgid > 0) ::kill(-pgid, SIGKILL);
  }
};

asio::awaitable<std::string> read_capped(asio::readable_pipe& pipe) {
  std::string buf;
  while (buf.size() < PIPE_READ_LIMIT) {
    const std::size_t have = buf.size();
    const std::size_t want = std::min<std::size_t>(64 * 1024, PIPE_READ_LIMIT - have);
    buf.resize(have + want);
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buf.data() + have, want), asio::as_tuple(asio::use_awaitable));
    buf.resize(have + n);
    if (ec == asio::error::eof) break;
    if (ec) throw boost::system::system_error(ec);
  }
  co_return buf;
}

std::uint32_t status_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status);
  return 128u + static_cast<std::uint32_t>(info.si_status);
}

// Waits for the child's exit on its pidfd and reaps it. Readiness is only a hint: Asio can
// deliver a stale event for a descriptor slot that an earlier run used, so each wake-up checks
// without blocking and waits again when the child still runs. (Process v2's own async_wait
// calls a blocking waitpid on any readiness, which would stall the runtime's thread.)
asio::awaitable<std::uint32_t> wait_exit(asio::posix::stream_descriptor& pidfd, pid_t pid) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) != 0) {
      if (errno == EINTR) continue;
      throw boost::system::system_error(boost::system::error_code(errno, boost::system::system_category()));
    }
    if (info.si_pid == pid) co_return status_of(info);
    auto [ec] = co_await pidfd.async_wait(asio::posix::descriptor_base::wait_read, asio::as_tuple(asio::use_awaitable));
    if (ec) throw boost::system::system_error(ec);
  }
}

std::optional<std::filesystem::path> program_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return std::filesystem::path(program);
  return platform::find_on_path(program);
}

}  // namespace

std::string duration_text(std::chrono::steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  return fmt::format("{}s", static_cast<double>(ms) / 1000.0);
}

asio::awaitable<std::expected<RunOutput, ResolveError>> run_program(std::string program, std::vector<std::string> args,
                                                                    std::chrono::steady_clock::duration limit,
                                                                    ResolveError on_timeout) {
  auto exec = co_await asio::this_coro::executor;

  const auto exe = program_path(program);
  if (!exe) co_return std::unexpected(ResolveError::of(ResolveErrorKind::YtdlpMissing));
  auto spawned = spawn_child(*exe, args);
  if (!spawned) {
    if (spawned.error() == std::errc::no_such_file_or_directory)
      co_return std::unexpected(ResolveError::of(ResolveErrorKind::YtdlpMissing));
    co_return std::unexpected(ResolveError::io_error(spawned.error()));
  }

  // The process object kills and reaps a child still running when the run ends; the group
  // killer, destroyed first, takes whatever the child started.
  bp::process proc(exec, spawned->pid);
  GroupKiller group{spawned->pid};
  const int pidfd_raw = static_cast<int>(::syscall(SYS_pidfd_open, spawned->pid, 0));
  if (pidfd_raw < 0) co_return std::unexpected(ResolveError::io_error(errno_code(errno)));
  asio::posix::stream_descriptor pidfd(exec, pidfd_raw);
  asio::readable_pipe out(exec, spawned->out.release());
  asio::readable_pipe err(exec, spawned->err.release());

  asio::steady_timer deadline(exec);
  deadline.expires_after(limit);

  std::optional<RunOutput> finished;
  std::error_code failure;
  bool timed_out = false;
  try {
    auto result = co_await ((read_capped(out) && read_capped(err) && wait_exit(pidfd, spawned->pid)) ||
                            deadline.async_wait(asio::use_awaitable));
    if (auto* done = std::get_if<0>(&result)) {
      auto& [o, e, status] = *done;
      finished = RunOutput{text::to_valid_utf8(o), text::to_valid_utf8(e), status};
    } else {
      timed_out = true;
    }
  } catch (const boost::system::system_error& e) {
    failure = e.code();
  }

  // A run cancelled from outside ends with the cancellation, not with a result of its own; the
  // guards kill the child on the way out.
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);

  if (finished) co_return std::move(*finished);

  if (timed_out) {
    group.kill();
    // Reaped without blocking the runtime; an error here changes nothing.
    try {
      co_await wait_exit(pidfd, spawned->pid);
    } catch (const boost::system::system_error&) {
    }
    log::warn(TARGET, "yt-dlp se pasó del tiempo y se lo mató", {log::shown("limit", duration_text(limit))});
    co_return std::unexpected(std::move(on_timeout));
  }
  co_return std::unexpected(ResolveError::io_error(failure));
}

}  // namespace quelvo::resolver

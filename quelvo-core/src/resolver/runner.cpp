#include "resolver/runner.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "log/log.hpp"
#include "platform/executables.hpp"
#include "platform/spawn.hpp"
#include "resolver/raw_track.hpp"
#include "text/unicode.hpp"

namespace quelvo::resolver {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

constexpr std::string_view TARGET = "quelvo_core::resolver::ytdlp";

std::error_code errno_code(int e) { return {e, std::system_category()}; }

// The guard's pidfd as its own descriptor, or -1.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// How long a guard that was told to stop may take to end what the run started and exit; past
// it, its whole group is killed (and what left the group stays).
constexpr std::chrono::seconds GUARD_STOP_BOUND{5};

// The guard, from its start to its reaping. Whatever way the run ends (its end, the time limit,
// an error, cancellation, the coroutine frame destroyed), a guard that still runs is told to
// stop, which ends everything the run started, and the guard is reaped. Until then its pid,
// which is also the group's id, cannot be given to another process.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) noexcept : pid_(pid) {}
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ~ChildGuard() { finish(); }

  pid_t pid() const noexcept { return pid_; }
  // Tells the guard to end the run; never waits.
  void stop() const noexcept {
    if (!reaped_) ::kill(pid_, SIGTERM);
  }
  // Stops a guard that still runs and reaps it; blocks until it has ended the run (a few
  // milliseconds), GUARD_STOP_BOUND at most, then until its killed group has gone.
  void finish() noexcept {
    if (reaped_) return;
    siginfo_t info{};
    const bool exited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                        info.si_pid == pid_;
    if (!exited) {
      stop();
      const platform::UniqueFd pidfd(open_pidfd(pid_));
      pollfd ready{pidfd.get(), POLLIN, 0};
      const int bound = static_cast<int>(std::chrono::milliseconds(GUARD_STOP_BOUND).count());
      while (pidfd.get() >= 0 && ::poll(&ready, 1, bound) < 0 && errno == EINTR) {
      }
      if (pidfd.get() < 0 || (ready.revents & POLLIN) == 0) ::kill(-pid_, SIGKILL);
    }
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

using Read = std::expected<std::string, error_code>;
using Exit = std::expected<std::uint32_t, error_code>;

asio::awaitable<Read> read_capped(asio::readable_pipe& pipe) {
  std::string buf;
  while (buf.size() < PIPE_READ_LIMIT) {
    const std::size_t have = buf.size();
    const std::size_t want = std::min<std::size_t>(64 * 1024, PIPE_READ_LIMIT - have);
    buf.resize(have + want);
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buf.data() + have, want), asio::as_tuple(asio::use_awaitable));
    buf.resize(have + n);
    if (ec == asio::error::eof) break;
    if (ec) co_return std::unexpected(ec);
  }
  co_return buf;
}

// What the start pipe says: 0 once the program runs (the pipe's end), else the errno of what
// failed before.
using Started = std::expected<int, error_code>;

asio::awaitable<Started> read_started(asio::readable_pipe& pipe) {
  int error = 0;
  std::size_t have = 0;
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(
        asio::buffer(reinterpret_cast<char*>(&error) + have, sizeof error - have), asio::as_tuple(asio::use_awaitable));
    have += n;
    if (ec == asio::error::eof) co_return have == 0 ? 0 : EIO;
    if (ec) co_return std::unexpected(ec);
    if (have == sizeof error) co_return error != 0 ? error : EIO;
  }
}

std::uint32_t status_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status);
  return 128u + static_cast<std::uint32_t>(info.si_status);
}

// The child's exit status when it has exited (not reaped: ChildGuard reaps), none while it runs.
std::optional<Exit> exit_status(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      if (info.si_pid == pid) return status_of(info);
      return std::nullopt;
    }
    if (errno != EINTR) return std::unexpected(error_code(errno, boost::system::system_category()));
  }
}

// One wait for the child's pidfd to turn readable. The pidfd turns readable once, at the exit,
// and the reactor hands that edge only to a wait already queued; so the wait is queued first
// and the exit looked for after it, and a wait for an exit that came before is cancelled at
// once. Both happen on the run's strand, where the wait completes too.
template <typename Token>
auto async_wait_pidfd(asio::posix::stream_descriptor& pidfd, pid_t pid, Token&& token) {
  return asio::async_initiate<Token, void(error_code)>(
      [&pidfd, pid](auto handler) {
        pidfd.async_wait(asio::posix::descriptor_base::wait_read, std::move(handler));
        if (exit_status(pid)) pidfd.cancel();
      },
      token);
}

// Waits for the child's exit on its pidfd, without reaping it. A wake-up is only a hint (the
// reactor may also hand on a stale event of an earlier descriptor with the same number): the
// exit is always confirmed by waitid.
asio::awaitable<Exit> wait_exit(asio::posix::stream_descriptor& pidfd, pid_t pid) {
  for (;;) {
    if (auto exited = exit_status(pid)) co_return *exited;
    const auto [ec] = co_await async_wait_pidfd(pidfd, pid, asio::as_tuple(asio::use_awaitable));
    if (!ec) continue;
    // Cancelled by its own look after queuing, or from outside (the run's race has ended).
    auto state = co_await asio::this_coro::cancellation_state;
    if (ec != asio::error::operation_aborted || state.cancelled() != asio::cancellation_type::none)
      co_return std::unexpected(ec);
  }
}

// The completion rule of a run's race: the first failure of a read or of the wait ends it at
// once, so does the deadline; otherwise it goes on until the start, the reads and the wait have
// all finished. The group calls it from each operation's completion, which all run on the
// run's strand, one at a time.
class FirstFailureEnds {
 public:
  explicit FirstFailureEnds(int& pending) : pending_(&pending) {}

  template <typename T>
  asio::cancellation_type_t operator()(const std::exception_ptr& ex, const std::expected<T, error_code>& r) const {
    if (ex || !r) return asio::cancellation_type::terminal;
    return --*pending_ == 0 ? asio::cancellation_type::terminal : asio::cancellation_type::none;
  }
  asio::cancellation_type_t operator()(const error_code&) const { return asio::cancellation_type::terminal; }

 private:
  int* pending_;
};

std::optional<std::filesystem::path> program_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return std::filesystem::path(program);
  return platform::find_on_path(program);
}

std::string quoted_args(const std::string& program, const std::vector<std::string>& args) {
  std::string out = program;
  for (const auto& a : args) {
    out += " '";
    for (char c : a) {
      if (c == '\'') out += "'\\''";
      else out += c;
    }
    out += '\'';
  }
  return out;
}

std::error_code code_of(const std::exception_ptr& ex) {
  try {
    std::rethrow_exception(ex);
  } catch (const boost::system::system_error& e) {
    return e.code();
  } catch (const std::system_error& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  } catch (...) {
    return std::make_error_code(std::errc::io_error);
  }
}

std::expected<RunOutput, ResolveError> io_failure(const std::string& program, std::error_code ec) {
  log::warn(TARGET, "yt-dlp falló mientras corría", {log::text("programa", program), log::shown("err", ec.message())});
  return std::unexpected(ResolveError::io_error(ec));
}

asio::awaitable<std::expected<RunOutput, ResolveError>> run_guarded(const std::string& program,
                                                                    const std::vector<std::string>& args,
                                                                    std::chrono::steady_clock::duration limit,
                                                                    ResolveError& on_timeout) {
  // This coroutine runs on the run's own strand (see run_program), and so does every part of the
  // run (the reads, the exit wait, the deadline).
  const asio::any_io_executor exec = co_await asio::this_coro::executor;

  const auto exe = program_path(program);
  auto start_failed = [&](const platform::SpawnError& e) -> std::expected<RunOutput, ResolveError> {
    log::warn(TARGET, e.guard_failed ? "no se pudo iniciar el guardián de yt-dlp" : "no se pudo iniciar yt-dlp",
              {log::text("programa", e.guard_failed ? platform::guard_program_path().string() : program),
               log::shown("err", e.error.message())});
    // Only a program that is not there is a missing yt-dlp; a file that is there and cannot be
    // run (a folder, no execute bit, not a program, its interpreter missing) is the system's
    // failure to start it.
    if (e.program_missing) return std::unexpected(ResolveError::of(ResolveErrorKind::YtdlpMissing));
    return std::unexpected(ResolveError::io_error(e.error));
  };
  if (!exe) co_return start_failed(platform::SpawnError{errno_code(ENOENT), true, false});
  auto spawned = platform::spawn_piped(*exe, args);
  if (!spawned) co_return start_failed(spawned.error());
  // From here on the guard answers for the child, whatever throws.
  ChildGuard child(spawned->pid);

  const int pidfd_raw = open_pidfd(child.pid());
  if (pidfd_raw < 0) co_return io_failure(program, errno_code(errno));
  platform::UniqueFd pidfd_owned(pidfd_raw);
  // Each descriptor is handed over only once its Asio object holds it.
  asio::posix::stream_descriptor pidfd(exec);
  pidfd.assign(pidfd_owned.get());
  pidfd_owned.release();
  asio::readable_pipe started(exec);
  started.assign(spawned->started.get());
  spawned->started.release();
  asio::readable_pipe out(exec);
  out.assign(spawned->out.get());
  spawned->out.release();
  asio::readable_pipe err(exec);
  err.assign(spawned->err.get());
  spawned->err.release();

  asio::steady_timer deadline(exec);
  deadline.expires_after(limit);

  int pending = 4;
  auto [order, ex_start, r_start, ex_out, r_out, ex_err, r_err, ex_exit, r_exit, ec_deadline] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(exec, read_started(started), asio::deferred),
          asio::co_spawn(exec, read_capped(out), asio::deferred), asio::co_spawn(exec, read_capped(err), asio::deferred),
          asio::co_spawn(exec, wait_exit(pidfd, child.pid()), asio::deferred), deadline.async_wait(asio::deferred))
          .async_wait(FirstFailureEnds(pending), asio::use_awaitable);

  // A run cancelled from outside ends here; the guard ends the child on the way out.
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    co_return std::unexpected(ResolveError::io_error(std::make_error_code(std::errc::operation_canceled)));

  // The program never ran: the guard has ended (or ends) by itself.
  if (!ex_start && r_start && *r_start != 0) co_return start_failed(platform::start_failure(*r_start, *exe));

  if (!ex_start && r_start && !ex_out && r_out && !ex_err && r_err && !ex_exit && r_exit) {
    // The guard has exited, after it ended what the program left running: reap it.
    child.finish();
    RunOutput output{text::to_valid_utf8(*r_out), text::to_valid_utf8(*r_err), *r_exit};
    QUELVO_LOG(Debug, TARGET, "yt-dlp terminó", log::text("orden", quoted_args(program, args)),
               log::shown("status", output.status), log::text("stderr", trim_white(output.std_err)),
               log::text("stdout", trim_white(output.std_out)));
    co_return output;
  }

  // The first to finish decided: a failure of a read or of the wait, or the deadline.
  for (std::size_t index : order) {
    std::error_code failure;
    if (index == 0 && (ex_start || !r_start)) failure = ex_start ? code_of(ex_start) : std::error_code(r_start.error());
    if (index == 1 && (ex_out || !r_out)) failure = ex_out ? code_of(ex_out) : std::error_code(r_out.error());
    if (index == 2 && (ex_err || !r_err)) failure = ex_err ? code_of(ex_err) : std::error_code(r_err.error());
    if (index == 3 && (ex_exit || !r_exit)) failure = ex_exit ? code_of(ex_exit) : std::error_code(r_exit.error());
    if (index == 4) break;
    if (failure) co_return io_failure(program, failure);
  }

  child.stop();
  // Waited for without blocking the runtime, while the guard ends the run; an error here
  // changes nothing (the guard's group is killed on the way out).
  asio::steady_timer stop_bound(exec);
  stop_bound.expires_after(GUARD_STOP_BOUND);
  (void)co_await asio::experimental::make_parallel_group(asio::co_spawn(exec, wait_exit(pidfd, child.pid()), asio::deferred),
                                                         stop_bound.async_wait(asio::deferred))
      .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  child.finish();
  log::warn(TARGET, "yt-dlp se pasó del tiempo y se lo mató", {log::shown("limit", duration_text(limit))});
  QUELVO_LOG(Debug, TARGET, "yt-dlp cortado", log::text("orden", quoted_args(program, args)));
  co_return std::unexpected(std::move(on_timeout));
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
  std::exception_ptr failure;
  try {
    // The whole run, this coroutine's own steps included, goes on one strand. The race's parallel
    // group cancels the losers from inside a winner's completion and frees its state when the
    // coroutine that awaits it resumes; on the runtime's two threads a loser could otherwise
    // still be completing on the other one and touch that freed state.
    const asio::any_io_executor strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, run_guarded(program, args, limit, on_timeout), asio::use_awaitable);
  } catch (...) {
    failure = std::current_exception();
  }
  co_return io_failure(program, code_of(failure));
}

}  // namespace quelvo::resolver

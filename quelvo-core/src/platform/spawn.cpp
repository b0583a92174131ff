#include "platform/spawn.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

extern char** environ;

namespace quelvo::platform {
namespace {

// The kernel's own form of sigaction, for the signals the C library reserves (a handler of
// SIG_DFL needs no restorer). Async-signal-safe: one system call.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

void reset_reserved_signal(int sig) noexcept {
  KernelSigaction dfl{SIG_DFL, 0, nullptr, 0};
  (void)::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
}

std::error_code errno_code(int e) { return {e, std::system_category()}; }

// What the guard gets when the thread that started it ends.
constexpr int GUARD_PARENT_GONE = SIGTERM;

// Everything the child needs, made ready before the fork: between fork and exec the child of
// a multi-threaded process may only make async-signal-safe calls (no allocation, no locks).
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  int status_fd = -1;  // the write end of the pipe that carries a failed exec's errno
  pid_t parent = -1;
  long fd_limit = 1024;  // for closing by hand where close_range is missing
  sigset_t no_signals{};
};

// A descriptor moved above 2 (or -1 with errno set), so that placing the child's three
// descriptors on 0, 1 and 2 never overwrites one of them with another; a process started with a
// standard descriptor closed gets those low numbers back from pipe() and open().
int above_standard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int e = errno;
  ::close(fd);
  errno = e;
  return moved;
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_code(errno));
  Pipe p;
  p.read = UniqueFd(above_standard(fds[0]));
  if (p.read.get() < 0) {
    const int e = errno;
    ::close(fds[1]);
    return std::unexpected(errno_code(e));
  }
  p.write = UniqueFd(above_standard(fds[1]));
  if (p.write.get() < 0) return std::unexpected(errno_code(errno));
  return p;
}

[[noreturn]] void report_and_exit(int status_fd, int error) noexcept {
  while (::write(status_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

void close_range_by_hand(long first, long last) noexcept {
  for (long fd = first; fd <= last; ++fd) ::close(static_cast<int>(fd));
}

// Closes every descriptor from 3 up but `keep`.
void close_all_but(int keep, long fd_limit) noexcept {
  constexpr unsigned FIRST = STDERR_FILENO + 1;
  const auto k = static_cast<unsigned>(keep);
  if (k > FIRST && ::close_range(FIRST, k - 1, 0) != 0) close_range_by_hand(FIRST, keep - 1);
  if (::close_range(k + 1, UINT_MAX, 0) != 0) close_range_by_hand(keep + 1, fd_limit - 1);
}

// The program's process between the guard's fork and exec. Only async-signal-safe calls.
[[noreturn]] void run_program(const ChildPlan& p, pid_t guard) noexcept {
  // The program dies with its guard too, should the guard itself be killed.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(p.status_fd, errno);
  if (::getppid() != guard) ::_exit(127);

  if (::dup2(p.stdin_fd, STDIN_FILENO) < 0 || ::dup2(p.stdout_fd, STDOUT_FILENO) < 0 ||
      ::dup2(p.stderr_fd, STDERR_FILENO) < 0)
    report_and_exit(p.status_fd, errno);
  // Nothing else of this process (sockets, other children's pipes) leaks into the child.
  close_all_but(p.status_fd, p.fd_limit);
  // The guard has set every disposition back to the default; the mask goes last.
  if (::sigprocmask(SIG_SETMASK, &p.no_signals, nullptr) != 0) report_and_exit(p.status_fd, errno);

  // execve, not execvp: the C library's execvp hands a file that is not a program to /bin/sh.
  ::execve(p.path, p.argv, p.envp);
  report_and_exit(p.status_fd, errno);
}

// The child of this process: the group's leader and the program's guard. Tied to the starting
// thread by its parent-death signal, it outlives the program only to kill the whole group
// with SIGKILL when this process ends (however it ends, SIGKILL included) or when it is told
// to stop; otherwise it ends with the program, with the program's exit code (128 + the
// signal's number for a program ended by a signal, as shells report it). It holds none of the
// run's descriptors. Only async-signal-safe calls; every signal stays blocked and the ones it
// waits for are taken with sigwaitinfo.
[[noreturn]] void run_guard(const ChildPlan& p) noexcept {
  if (::setpgid(0, 0) != 0) report_and_exit(p.status_fd, errno);
  // Dispositions back to the defaults first, so that no handler of this process ever runs in
  // the program and a signal that this process ignores is not dropped for the guard (an
  // ignored signal is discarded even while blocked). The C library refuses the signals it
  // keeps for itself, which a parent may still have left ignored: those go to the kernel.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    if (::sigaction(sig, &dfl, nullptr) != 0) reset_reserved_signal(sig);
  }
  if (::prctl(PR_SET_PDEATHSIG, GUARD_PARENT_GONE) != 0) report_and_exit(p.status_fd, errno);
  // The parent may have gone before the signal was asked for; then nothing would ever send it.
  if (::getppid() != p.parent) ::_exit(127);

  const pid_t guard = ::getpid();
  // _Fork: no fork handlers run in a child of a multi-threaded process.
  const pid_t program = ::_Fork();
  if (program < 0) report_and_exit(p.status_fd, errno);
  if (program == 0) run_program(p, guard);
  if (::close_range(0, UINT_MAX, 0) != 0) close_range_by_hand(0, p.fd_limit - 1);

  sigset_t wake;
  sigemptyset(&wake);
  for (int sig : {SIGCHLD, GUARD_PARENT_GONE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&wake, sig);
  for (;;) {
    const int sig = ::sigwaitinfo(&wake, nullptr);
    if (sig < 0) continue;  // interrupted
    if (sig != SIGCHLD) {
      ::kill(0, SIGKILL);  // the group, the guard with it
      ::_exit(137);
    }
    int status = 0;
    if (::waitpid(program, &status, WNOHANG) != program) continue;  // stopped or resumed
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    ::_exit(128 + WTERMSIG(status));
  }
}

}  // namespace

std::expected<SpawnedChild, SpawnError> spawn_piped(const std::filesystem::path& exe,
                                                    const std::vector<std::string>& args) {
  auto failure = [](int e) { return std::unexpected(SpawnError{errno_code(e), false}); };

  auto out = make_pipe();
  if (!out) return std::unexpected(SpawnError{out.error(), false});
  auto err = make_pipe();
  if (!err) return std::unexpected(SpawnError{err.error(), false});
  auto status = make_pipe();
  if (!status) return std::unexpected(SpawnError{status.error(), false});
  UniqueFd null_in(above_standard(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (null_in.get() < 0) return failure(errno);

  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 1);
  argv_text.push_back(exe.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  ChildPlan plan;
  plan.path = exe.c_str();
  plan.argv = argv.data();
  plan.envp = environ;
  plan.stdin_fd = null_in.get();
  plan.stdout_fd = out->write.get();
  plan.stderr_fd = err->write.get();
  plan.status_fd = status->write.get();
  plan.parent = ::getpid();
  if (const long limit = ::sysconf(_SC_OPEN_MAX); limit > 0) plan.fd_limit = limit;
  sigemptyset(&plan.no_signals);

  // Every signal stays blocked in the child until its dispositions are back to the defaults.
  sigset_t all_signals;
  sigset_t before;
  sigfillset(&all_signals);
  ::pthread_sigmask(SIG_SETMASK, &all_signals, &before);
  const pid_t pid = ::fork();
  if (pid == 0) run_guard(plan);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) return failure(fork_error);

  // The write ends are the child's now. The status pipe reaches its end when the child's exec
  // has closed it; before that, the child writes why its exec (or a step before it) failed.
  out->write.reset();
  err->write.reset();
  status->write.reset();
  null_in.reset();
  int child_error = 0;
  ssize_t n = 0;
  do {
    n = ::read(status->read.get(), &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return SpawnedChild{pid, std::move(out->read), std::move(err->read)};

  const int e = n == static_cast<ssize_t>(sizeof child_error) ? child_error : (n < 0 ? errno : EIO);
  // A child that reported has exited already; one that did not is not left behind.
  if (n != static_cast<ssize_t>(sizeof child_error)) ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  SpawnError result{errno_code(e), false};
  if (e == ENOENT) {
    struct stat st{};
    result.program_missing = ::stat(exe.c_str(), &st) != 0;
  }
  return std::unexpected(result);
}

}  // namespace quelvo::platform

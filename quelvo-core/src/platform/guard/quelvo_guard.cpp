// quelvo-guard: the guard of one child run, a program of its own so that what waits beside
// each run is a few pages, not a copy of the window's process (see platform/spawn.hpp).
//
//   quelvo-guard PARENT_PID PROGRAM [ARG]...
//
// spawn_piped starts it with standard input, output and error in place, descriptor 3 the write
// end of the start pipe, nothing else open, its own process group, default dispositions and
// SIGCHLD, SIGTERM, SIGINT and SIGHUP blocked. It answers for every process that the run starts:
// - as a child subreaper it is handed every descendant whose parent ends (a daemon, one that
//   left the group with setsid, a job of a shell with job control), not init;
// - it forks PROGRAM, which dies with it (parent-death signal SIGKILL) and runs with an empty
//   signal mask; a failed exec writes its errno on descriptor 3, whose end otherwise tells the
//   starter that PROGRAM runs;
// - when PROGRAM ends, it ends every descendant left and exits with PROGRAM's exit code (128 +
//   the signal's number for a program ended by a signal, as shells report it);
// - when the thread that started it ends (its parent-death signal, SIGTERM), or it is told to
//   stop (SIGTERM, SIGINT, SIGHUP), it ends every descendant and exits with 137.
// Single-threaded; it holds none of the run's descriptors once PROGRAM has started.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int START_FD = 3;
constexpr int STOPPED_STATUS = 137;
constexpr int START_FAILED_STATUS = 127;
// How long the guard goes on ending descendants that will not die (stuck in the kernel) before
// it leaves them.
constexpr int GIVE_UP_SECONDS = 10;

[[noreturn]] void report_and_exit(int error) {
  while (::write(START_FD, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(START_FAILED_STATUS);
}

// The pids listed in a /proc children file.
void read_pids(const std::string& path, std::vector<pid_t>& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  long value = 0;
  bool in_number = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      in_number = true;
    } else if (in_number) {
      out.push_back(static_cast<pid_t>(value));
      value = 0;
      in_number = false;
    }
  }
  if (in_number) out.push_back(static_cast<pid_t>(value));
}

// The children of `pid`, from each of its threads (a child belongs to the thread that forked it).
void children_of(pid_t pid, std::vector<pid_t>& out) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    read_pids(tasks + "/" + entry->d_name + "/children", out);
  }
  ::closedir(dir);
}

// Every process below this one, parents before their children.
std::vector<pid_t> descendants() {
  std::vector<pid_t> found;
  children_of(::getpid(), found);
  for (std::size_t i = 0; i < found.size() && found.size() < 100000; ++i) children_of(found[i], found);
  return found;
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return START_FAILED_STATUS;
}

// Kills every descendant and reaps what comes back to this subreaper, until no child is left.
// A descendant forked meanwhile is found on a later round: once its parent has died it is this
// guard's child. `program_status` gets the program's status when it is reaped here.
void end_descendants(pid_t program, int* program_status) {
  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  const time_t give_up = ::time(nullptr) + GIVE_UP_SECONDS;
  for (;;) {
    for (const pid_t pid : descendants()) ::kill(pid, SIGKILL);
    bool reaped = false;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(-1, &status, WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return;  // ECHILD: nothing is left
      if (r == 0) break;
      reaped = true;
      if (r == program && program_status != nullptr) *program_status = status;
    }
    if (::time(nullptr) > give_up) return;
    if (!reaped) {
      const timespec tick{0, 20'000'000};
      (void)::sigtimedwait(&child_signal, nullptr, &tick);
    }
  }
}

// The kernel's own form of sigaction, for the signals the C library keeps for itself and
// leaves ignored in a spawned process (a handler of SIG_DFL needs no restorer).
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

// Every disposition back to the default, so that the program finds none ignored (an ignored
// disposition outlives exec).
void default_dispositions() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    if (::sigaction(sig, &dfl, nullptr) != 0) {
      KernelSigaction kernel_dfl{SIG_DFL, 0, nullptr, 0};
      (void)::syscall(SYS_rt_sigaction, sig, &kernel_dfl, nullptr, sizeof kernel_dfl.mask);
    }
  }
}

// The program's process between fork and exec.
[[noreturn]] void run_program(pid_t guard, char** argv) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(errno);
  if (::getppid() != guard) ::_exit(START_FAILED_STATUS);
  default_dispositions();
  sigset_t none;
  sigemptyset(&none);
  if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) report_and_exit(errno);
  // execve, not execvp: the C library's execvp hands a file that is not a program to /bin/sh.
  ::execve(argv[0], argv, environ);
  report_and_exit(errno);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) report_and_exit(EINVAL);
  char* end = nullptr;
  const long parent = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || parent <= 0) report_and_exit(EINVAL);
  if (::fcntl(START_FD, F_SETFD, FD_CLOEXEC) != 0) ::_exit(START_FAILED_STATUS);

  // Tied to the starting thread; the parent may have gone before that was asked for.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) report_and_exit(errno);
  if (::getppid() != static_cast<pid_t>(parent)) ::_exit(START_FAILED_STATUS);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) report_and_exit(errno);
  sigset_t wake;
  sigemptyset(&wake);
  for (const int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&wake, sig);
  if (::sigprocmask(SIG_BLOCK, &wake, nullptr) != 0) report_and_exit(errno);

  const pid_t guard = ::getpid();
  const pid_t program = ::fork();
  if (program < 0) report_and_exit(errno);
  if (program == 0) run_program(guard, argv + 2);
  // The run's descriptors are the program's alone now, the start pipe's end too.
  if (::close_range(0, UINT_MAX, 0) != 0)
    for (int fd = 0; fd <= START_FD; ++fd) ::close(fd);

  for (;;) {
    const int sig = ::sigwaitinfo(&wake, nullptr);
    if (sig < 0) continue;  // interrupted
    if (sig != SIGCHLD) {
      end_descendants(program, nullptr);
      ::_exit(STOPPED_STATUS);
    }
    // Reaps what ended (orphans handed to this guard among them) until the program is seen.
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(-1, &status, WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      if (r == program) {
        end_descendants(program, nullptr);
        ::_exit(exit_code_of(status));
      }
    }
  }
}

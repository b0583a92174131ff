#include "platform/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/executables.hpp"

extern char** environ;

namespace quelvo::platform {
namespace {

std::error_code errno_code(int e) { return {e, std::system_category()}; }

// Descriptors where the guard finds them.
constexpr int GUARD_START_FD = 3;

// A descriptor moved above 3 (or -1 with errno set), so that placing the guard's four
// descriptors on 0 to 3 never overwrites one of them with another; a process started with a
// standard descriptor closed gets those low numbers back from pipe() and open().
int above_guard_fds(int fd) {
  if (fd < 0 || fd > GUARD_START_FD) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, GUARD_START_FD + 1);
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
  p.read = UniqueFd(above_guard_fds(fds[0]));
  if (p.read.get() < 0) {
    const int e = errno;
    ::close(fds[1]);
    return std::unexpected(errno_code(e));
  }
  p.write = UniqueFd(above_guard_fds(fds[1]));
  if (p.write.get() < 0) return std::unexpected(errno_code(errno));
  return p;
}

// The posix_spawn objects, released on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool have_actions = false;
  bool have_attr = false;
  ~SpawnSetup() {
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
    if (have_attr) posix_spawnattr_destroy(&attr);
  }
};

// The guard's start: its four descriptors (the start pipe last, so that a source numbered 3
// is placed before it is overwritten) and nothing else, its own group, every disposition back
// to the default (a signal this process ignores would be dropped for it) and the signals it
// waits for blocked from its first instruction (a stop that comes early waits for it).
int prepare(SpawnSetup& s, int in, int out, int err, int started) {
  if (int e = posix_spawn_file_actions_init(&s.actions)) return e;
  s.have_actions = true;
  if (int e = posix_spawn_file_actions_adddup2(&s.actions, in, STDIN_FILENO)) return e;
  if (int e = posix_spawn_file_actions_adddup2(&s.actions, out, STDOUT_FILENO)) return e;
  if (int e = posix_spawn_file_actions_adddup2(&s.actions, err, STDERR_FILENO)) return e;
  if (int e = posix_spawn_file_actions_adddup2(&s.actions, started, GUARD_START_FD)) return e;
  if (int e = posix_spawn_file_actions_addclosefrom_np(&s.actions, GUARD_START_FD + 1)) return e;
  if (int e = posix_spawnattr_init(&s.attr)) return e;
  s.have_attr = true;
  sigset_t all;
  sigfillset(&all);
  sigset_t waited;
  sigemptyset(&waited);
  for (const int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&waited, sig);
  if (int e = posix_spawnattr_setsigdefault(&s.attr, &all)) return e;
  if (int e = posix_spawnattr_setsigmask(&s.attr, &waited)) return e;
  if (int e = posix_spawnattr_setpgroup(&s.attr, 0)) return e;
  return posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

}  // namespace

std::filesystem::path guard_program_path() {
  static const std::filesystem::path path = [] {
    const auto exe = current_executable_path();
    return exe ? exe->parent_path() / GUARD_PROGRAM : std::filesystem::path(GUARD_PROGRAM);
  }();
  return path;
}

SpawnError start_failure(int error, const std::filesystem::path& exe) {
  SpawnError result{errno_code(error), false, false};
  if (error == ENOENT) {
    struct stat st{};
    result.program_missing = ::stat(exe.c_str(), &st) != 0;
  }
  return result;
}

std::expected<SpawnedChild, SpawnError> spawn_piped(const std::filesystem::path& exe,
                                                    const std::vector<std::string>& args) {
  auto failure = [](std::error_code ec) { return std::unexpected(SpawnError{ec, false, false}); };
  auto out = make_pipe();
  if (!out) return failure(out.error());
  auto err = make_pipe();
  if (!err) return failure(err.error());
  auto started = make_pipe();
  if (!started) return failure(started.error());
  UniqueFd null_in(above_guard_fds(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (null_in.get() < 0) return failure(errno_code(errno));

  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 3);
  const std::filesystem::path guard = guard_program_path();
  argv_text.push_back(guard.string());
  argv_text.push_back(std::to_string(::getpid()));
  argv_text.push_back(exe.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (int e = prepare(setup, null_in.get(), out->write.get(), err->write.get(), started->write.get()))
    return failure(errno_code(e));
  pid_t pid = -1;
  if (int e = ::posix_spawn(&pid, guard.c_str(), &setup.actions, &setup.attr, argv.data(), environ))
    return std::unexpected(SpawnError{errno_code(e), false, true});
  return SpawnedChild{pid, std::move(out->read), std::move(err->read), std::move(started->read)};
}

}  // namespace quelvo::platform

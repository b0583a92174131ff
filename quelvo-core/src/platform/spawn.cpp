#include "platform/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

extern char** environ;

namespace quelvo::platform {
namespace {

std::error_code errno_code(int e) { return {e, std::system_category()}; }

// util-linux's setpriv sets the parent-death signal and then execs the program. posix_spawn
// cannot set that signal itself, and forking this multi-threaded process to set it by hand
// is what posix_spawn exists to avoid. Looked for in the system's own folders only.
const std::optional<std::filesystem::path>& setpriv_program() {
  static const std::optional<std::filesystem::path> found = []() -> std::optional<std::filesystem::path> {
    for (const char* candidate : {"/usr/bin/setpriv", "/bin/setpriv"})
      if (::access(candidate, X_OK) == 0) return std::filesystem::path(candidate);
    return std::nullopt;
  }();
  return found;
}

// What execve would say about `exe`, asked beforehand: once setpriv stands in front of the
// program, a failed exec would only show as its exit code.
std::error_code check_startable(const std::filesystem::path& exe) {
  struct stat st{};
  if (::stat(exe.c_str(), &st) != 0) return errno_code(errno);
  if (!S_ISREG(st.st_mode)) return errno_code(EACCES);
  if (::access(exe.c_str(), X_OK) != 0) return errno_code(errno);
  return {};
}

class SpawnSettings {
 public:
  SpawnSettings() {
    if (int rc = ::posix_spawn_file_actions_init(&actions_); rc != 0) {
      error_ = rc;
      return;
    }
    actions_ok_ = true;
    if (int rc = ::posix_spawnattr_init(&attr_); rc != 0) {
      error_ = rc;
      return;
    }
    attr_ok_ = true;
  }
  ~SpawnSettings() {
    if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  int error() const noexcept { return error_; }
  posix_spawn_file_actions_t* actions() noexcept { return &actions_; }
  posix_spawnattr_t* attr() noexcept { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
  bool actions_ok_ = false;
  bool attr_ok_ = false;
  int error_ = 0;
};

}  // namespace

void UniqueFd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool children_die_with_parent() { return setpriv_program().has_value(); }

std::expected<SpawnedChild, std::error_code> spawn_piped(const std::filesystem::path& exe,
                                                         const std::vector<std::string>& args) {
  if (auto ec = check_startable(exe)) return std::unexpected(ec);

  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(errno_code(errno));
  UniqueFd out_read(out[0]), out_write(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return std::unexpected(errno_code(errno));
  UniqueFd err_read(err[0]), err_write(err[1]);

  SpawnSettings s;
  int rc = s.error();
  if (rc == 0) rc = ::posix_spawn_file_actions_addopen(s.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(s.actions(), out_write.get(), STDOUT_FILENO);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(s.actions(), err_write.get(), STDERR_FILENO);
  // Nothing else of this process (sockets, other children's pipes) leaks into the child.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(s.actions(), STDERR_FILENO + 1);

  sigset_t no_signals;
  sigset_t all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  // An ignored SIGPIPE or a blocked signal of this process must not be inherited.
  if (rc == 0)
    rc = ::posix_spawnattr_setflags(s.attr(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = ::posix_spawnattr_setpgroup(s.attr(), 0);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(s.attr(), &no_signals);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(s.attr(), &all_signals);
  if (rc != 0) return std::unexpected(errno_code(rc));

  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 5);
  const auto& setpriv = setpriv_program();
  if (setpriv) {
    for (const char* a : {"setpriv", "--pdeathsig", "KILL", "--"}) argv_text.emplace_back(a);
  }
  argv_text.push_back(exe.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const char* path = setpriv ? setpriv->c_str() : exe.c_str();
  rc = ::posix_spawn(&pid, path, s.actions(), s.attr(), argv.data(), environ);
  if (rc != 0) return std::unexpected(errno_code(rc));

  SpawnedChild child;
  child.pid = pid;
  child.out = std::move(out_read);
  child.err = std::move(err_read);
  return child;
}

}  // namespace quelvo::platform

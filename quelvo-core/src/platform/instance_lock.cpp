#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quelvo::platform {
namespace {

std::error_code errno_code(int e) { return {e != 0 ? e : EIO, std::generic_category()}; }

pid_t read_holder(int fd) {
  char buf[32] = {};
  ssize_t n = 0;
  do {
    n = ::pread(fd, buf, sizeof buf - 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  long pid = 0;
  for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9' && pid < 1'000'000'000; ++i) pid = pid * 10 + (buf[i] - '0');
  return static_cast<pid_t>(pid);
}

}  // namespace

std::expected<InstanceLock, std::variant<LockHeld, LockFailure>> InstanceLock::take(const std::filesystem::path& path) {
  using Result = std::expected<InstanceLock, std::variant<LockHeld, LockFailure>>;
  // O_NOFOLLOW: a link planted in the folder could make the lock (and its pid) land elsewhere.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644));
  if (fd.get() < 0) return Result(std::unexpect, LockFailure{errno_code(errno)});
  int locked = 0;
  do {
    locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) return Result(std::unexpect, LockHeld{read_holder(fd.get())});
    return Result(std::unexpect, LockFailure{errno_code(errno)});
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // The pid is only a hint for a second start; failing to write it loses nothing.
  if (::ftruncate(fd.get(), 0) == 0) (void)!::pwrite(fd.get(), pid.data(), pid.size(), 0);
  return InstanceLock(std::move(fd));
}

}  // namespace quelvo::platform

#pragma once
// One holder at a time of a lock file, for one program run per configuration folder. The lock
// is the kernel's (flock on the open file): it goes with its holder however the holder ends,
// SIGKILL included, and a file left behind holds nothing. The holder writes its pid into the
// file, so that a second start can tell whose it is.
//
// Blocking and short (one open and a few calls); any thread. The lock object belongs to its
// holder; its file descriptor is close-on-exec, so no child started later keeps the lock.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

#include "platform/unique_fd.hpp"

namespace quelvo::platform {

struct LockHeld {
  pid_t holder = 0;  // as the holder wrote it; 0 when it cannot be read
};

struct LockFailure {
  std::error_code error;  // opening or locking failed for another reason (a read-only folder, say)
};

class InstanceLock {
 public:
  // Takes the lock on `path`, creating the file when it is missing, and writes this process's
  // pid into it. Never waits for another holder.
  static std::expected<InstanceLock, std::variant<LockHeld, LockFailure>> take(const std::filesystem::path& path);

  InstanceLock(InstanceLock&&) noexcept = default;
  InstanceLock& operator=(InstanceLock&&) noexcept = default;
  // Releases the lock (by closing the file); the file stays.
  ~InstanceLock() = default;

 private:
  explicit InstanceLock(UniqueFd fd) noexcept : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace quelvo::platform

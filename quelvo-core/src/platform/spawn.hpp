#pragma once
// Starting a child program with piped outputs, for the yt-dlp runner.
//
// `spawn_piped` may be called from any thread and blocks only until the child has started.
// The child gets its own process group (so that the whole group can be killed), standard
// input from /dev/null, standard output and error on two pipes whose reading ends the caller
// owns, no other descriptor of this process, an empty signal mask and default dispositions.
//
// The child is also tied to the thread that starts it: when that thread ends (above all when
// this process is killed outright, with no chance to clean up), the kernel sends the child
// SIGKILL. Only the child itself is tied; programs it starts in turn are not. So children
// must be started from threads that outlive them (the runtime's worker threads do).
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quelvo::platform {

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset() noexcept;

 private:
  int fd_ = -1;
};

struct SpawnedChild {
  pid_t pid = -1;  // also the child's process group
  UniqueFd out;    // reading end of its standard output
  UniqueFd err;    // reading end of its standard error
};

// Checks that `exe` can be started, then starts it with `args` (argv[0] is `exe`). The error
// is the system's: no_such_file_or_directory when nothing is there, permission_denied for a
// folder or a file without an execute bit, filename_too_long, too_many_files_open, ...
std::expected<SpawnedChild, std::error_code> spawn_piped(const std::filesystem::path& exe,
                                                         const std::vector<std::string>& args);

// Whether children are tied to their starting thread on this system (the tie is made by
// util-linux's setpriv, which the spawn step runs in front of the program when it is there).
bool children_die_with_parent();

}  // namespace quelvo::platform

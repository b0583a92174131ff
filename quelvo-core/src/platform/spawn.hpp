#pragma once
// Starting a child program with piped outputs, for the yt-dlp runner.
//
// `spawn_piped` may be called from any thread and blocks only until the child has run its
// program (or failed to). The child gets its own process group (so that the whole group can be
// killed), standard input from /dev/null, standard output and error on two pipes whose reading
// ends the caller owns, no other descriptor of this process, an empty signal mask and default
// dispositions.
//
// The program is run by the system itself and by nothing else: a file that the system cannot
// run (no "#!" line, an interpreter that is not there, a folder, no execute bit) is a start
// failure with the system's own error, never a shell's attempt at it.
//
// The child that this process forks is a guard: the group's leader, which forks the program
// and ends with it, with its exit code (128 + the signal's number for a program ended by a
// signal). The guard is tied to the thread that starts it: when that thread ends (above all
// when this process is killed outright, with no chance to clean up), the kernel tells the
// guard, and the guard kills the whole group with SIGKILL, so nothing that the program started
// in the group outlives this process. (A process that leaves the group, with setsid, is not
// reached.) So children must be started from threads that outlive them (the runtime's worker
// threads do). The guard is a forked copy of this process that holds no descriptor and waits
// in one system call; the pages this process writes while it lives are copied once.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/unique_fd.hpp"

namespace quelvo::platform {

struct SpawnedChild {
  pid_t pid = -1;  // the guard's, which is also the group's id
  UniqueFd out;    // reading end of its standard output
  UniqueFd err;    // reading end of its standard error
};

struct SpawnError {
  // The system's: no_such_file_or_directory, permission_denied (a folder, no execute bit),
  // executable_format_error (not a program), filename_too_long, too_many_files_open, ...
  std::error_code error;
  // Nothing is at the program's path. The system also says no_such_file_or_directory for a
  // script whose interpreter is missing; then the program is there and this is false.
  bool program_missing = false;
};

// Starts `exe` (a path; it is not looked up) with `args`; argv[0] is `exe`.
std::expected<SpawnedChild, SpawnError> spawn_piped(const std::filesystem::path& exe,
                                                    const std::vector<std::string>& args);

}  // namespace quelvo::platform

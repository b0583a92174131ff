#pragma once
// Starting a child program with piped outputs, for the yt-dlp runner.
//
// `spawn_piped` may be called from any thread and never waits for the program: it starts the
// run's guard, the small program `quelvo-guard` beside the executable (see
// guard/quelvo_guard.cpp), with posix_spawn, which shares this process's memory until the
// guard's exec instead of copying it, and returns. The guard leads the run's own process group,
// forks the program and ends with it, with its exit code (128 + the signal's number for a
// program ended by a signal). The program gets standard input from /dev/null, standard output
// and error on two pipes whose reading ends the caller owns, no other descriptor of this
// process, an empty signal mask and default dispositions. Whether it started shows on a third
// pipe, `started`: its end comes once the program runs; before that, the guard or the program
// writes the errno of what failed (an int); `start_failure` tells what that means.
//
// The program is run by the system itself and by nothing else: a file that the system cannot
// run (no "#!" line, an interpreter that is not there, a folder, no execute bit) is a start
// failure with the system's own error, never a shell's attempt at it.
//
// The guard is a child subreaper: it ends every process that the run started, also those that
// left the group (setsid, a shell's jobs), when the program ends, when it gets SIGTERM, and when
// the thread that started it ends (above all when this process is killed outright, with no
// chance to clean up). So children must be started from threads that outlive them (the
// runtime's worker threads do).
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/unique_fd.hpp"

namespace quelvo::platform {

// The guard's file name, in the executable's folder.
inline constexpr const char* GUARD_PROGRAM = "quelvo-guard";

struct SpawnedChild {
  pid_t pid = -1;   // the guard's, which is also the group's id
  UniqueFd out;     // reading end of the program's standard output
  UniqueFd err;     // reading end of its standard error
  UniqueFd started; // reading end of the start pipe
};

struct SpawnError {
  // The system's: no_such_file_or_directory, permission_denied (a folder, no execute bit),
  // executable_format_error (not a program), filename_too_long, too_many_files_open, ...
  std::error_code error;
  // Nothing is at the program's path. The system also says no_such_file_or_directory for a
  // script whose interpreter is missing; then the program is there and this is false.
  bool program_missing = false;
  // The guard itself could not be started (it is not beside the executable, say).
  bool guard_failed = false;
};

// Starts `exe` (a path; it is not looked up) with `args` under its guard; argv[0] is `exe`.
// The error is the guard's start failing; the program's own shows on `started`.
std::expected<SpawnedChild, SpawnError> spawn_piped(const std::filesystem::path& exe,
                                                    const std::vector<std::string>& args);

// What the errno written on the start pipe for `exe` means.
SpawnError start_failure(int error, const std::filesystem::path& exe);

// Where the guard is looked for: beside the running executable.
std::filesystem::path guard_program_path();

}  // namespace quelvo::platform

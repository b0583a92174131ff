#pragma once
// Looking at a test's child processes from outside: the pid a stand-in program wrote to a file,
// and whether a process has exited. Any thread.
#include <filesystem>

#include <sys/types.h>

namespace quelvo::testing {

// The pid written to `file`, or 0 when there is none (yet).
pid_t read_pid(const std::filesystem::path& file);

// Whether `pid` has exited; a zombie counts as gone, since its reaper is not the test.
bool process_gone(pid_t pid);

}  // namespace quelvo::testing

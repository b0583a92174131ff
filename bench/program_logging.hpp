#pragma once
// The program's logging for a benchmark, installed once per process on first call: the file in
// a temporary folder (through the log worker), the console to /dev/null. Call it from the
// benchmark's main thread; the guard lives until the process ends.
#include <optional>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "log/setup.hpp"

namespace quelvo::bench {

inline void install_program_logging() {
  static std::optional<log::LogGuard> guard = [] {
    char dir_template[] = "/tmp/quelvo-bench-log-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto g = log::install_logging(log::LoggingOptions{
        .logs_dir = dir ? dir : "/tmp", .filter = log::Filter(), .console_fd = null_fd, .colours = true});
    return g ? std::optional<log::LogGuard>(std::move(*g)) : std::nullopt;
  }();
  (void)guard;
}

}  // namespace quelvo::bench

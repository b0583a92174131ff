#pragma once
// The console output: whole lines written straight to standard output (or standard error in
// the chat dump mode, whose standard output carries only the dump). Any thread may write; a
// small mutex keeps lines from interleaving. Write failures (a closed pipe) are ignored.
#include <mutex>
#include <string_view>

namespace quelvo::log {

// Whether the console uses colours, from the value of NO_COLOR: only a non-empty value turns
// them off.
bool colours_from_no_color(const char* value) noexcept;
// The same from the environment.
bool console_colours_from_env() noexcept;

class ConsoleOutput {
 public:
  // `fd` is borrowed (1 or 2 in the program; a pipe in tests).
  ConsoleOutput(int fd, bool colours) noexcept;
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  bool colours() const noexcept { return colours_; }
  void write_line(std::string_view line) noexcept;

 private:
  int fd_;
  bool colours_;
  // Only a pipe or a socket raises SIGPIPE when its reader has gone; a terminal, a file or
  // /dev/null never does, and their lines skip the two signal-mask calls.
  bool may_raise_sigpipe_;
  std::mutex mutex_;
};

}  // namespace quelvo::log

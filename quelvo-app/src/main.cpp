// Quelvo's entry: take the start instant first, keep stop signals for the window (before any
// thread exists), run, and on an error print its full chain to standard error, show it in a
// message box when there is a display, and exit with status 1.
#include <chrono>
#include <span>
#include <string>

#include "ui/dialogs/error_box.hpp"
#include "startup.hpp"
#include "stop_signals.hpp"

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  quelvo::app::block_stop_signals();
  auto result = quelvo::app::run(started, std::span<char* const>(argv, static_cast<std::size_t>(argc)));
  if (!result) {
    quelvo::app::tell_error(result.error());
    quelvo::app::show_error_box("Error: " + result.error().full());
    return 1;
  }
  return 0;
}

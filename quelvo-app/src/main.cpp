// Quelvo's entry: take the start instant first, run, and on an error print its full chain to
// standard error and exit with status 1.
#include <chrono>
#include <cstdio>
#include <span>

#include "startup.hpp"

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  auto result = quelvo::app::run(started, std::span<char* const>(argv, static_cast<std::size_t>(argc)));
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().full().c_str());
    return 1;
  }
  return 0;
}

#pragma once
// The m:ss form of a duration. Pure; any thread.
#include <chrono>
#include <cstdint>
#include <string>

namespace quelvo::ui {

// Whole seconds (the fraction dropped) as minutes without padding or upper bound, a colon and
// two-digit seconds: 0:00, 1:05, 62:05. A negative duration shows as 0:00.
std::string format_mss(std::uint64_t whole_seconds);

template <typename Rep, typename Period>
std::string format_mss(std::chrono::duration<Rep, Period> d) {
  if (d <= std::chrono::duration<Rep, Period>::zero()) return format_mss(std::uint64_t{0});
  return format_mss(static_cast<std::uint64_t>(std::chrono::floor<std::chrono::seconds>(d).count()));
}

}  // namespace quelvo::ui

#pragma once
// What a failing test that runs yt-dlp prints: every run that the runner logged while a
// capture lived (its exact command line, exit status and standard error, or how it failed),
// so that a failure such as YtdlpFailed explains itself. Header-only: only tests that link the
// core's log module include it.
#include <string>

#include "log/capture.hpp"

namespace quelvo::testing {

inline std::string ytdlp_runs(const log::Capture& capture) {
  std::string out;
  for (const auto& e : capture.events()) {
    if (e.target != "quelvo_core::resolver::ytdlp") continue;
    out += "  ";
    out += log::level_name(e.level);
    out += " " + e.message + "\n";
    for (const auto& f : e.fields) out += "      " + f.name + ": " + f.value + "\n";
  }
  return out.empty() ? "  (no run of yt-dlp was logged)\n" : out;
}

}  // namespace quelvo::testing

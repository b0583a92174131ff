#pragma once
// Running yt-dlp as a child process under one time limit.
//
// `run_program` is a coroutine on the caller's executor (the engine's runtime). The child runs
// under its guard in its own process group with standard input from /dev/null and both outputs
// piped (see platform/spawn.hpp: the guard ends everything the run started when the program
// ends, when it is told to stop and when the starting thread ends, so that a killed program
// leaves nothing of the run behind). Starting it never waits for the program: whether it
// started, the two reads and the wait for the guard's exit (on its pidfd) proceed together
// under one deadline; the first of them to fail ends the run at once. Every way out of a run
// (its end, the time limit, an error, cancellation, or the coroutine frame being destroyed)
// stops a guard that still runs and reaps it, so no program that yt-dlp started outlives the
// run. No exception leaves a run. Runs share nothing: several may go on side by side, each
// with its own child.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "resolver/resolve_error.hpp"

namespace quelvo::resolver {

// Most bytes kept of each of the child's outputs.
inline constexpr std::size_t PIPE_READ_LIMIT = 1'048'576;

inline constexpr std::chrono::seconds VERSION_TIMEOUT{30};
inline constexpr std::chrono::seconds PROBE_TIMEOUT{20};
inline constexpr std::chrono::seconds DOWNLOAD_TIMEOUT{180};

// What a child that ended by itself left. (The outputs are called std_out/std_err because
// `stdout` and `stderr` are macros of the C library.)
struct RunOutput {
  std::string std_out;  // at most PIPE_READ_LIMIT bytes, invalid UTF-8 replaced by U+FFFD
  std::string std_err;  // likewise
  // The exit code; a child ended by a signal reports 128 + the signal's number, as shells do.
  std::uint32_t status = 0;
};

// Runs `program` (a path, or a bare name looked up in the PATH folders) with `args`.
// Gives the outputs and the exit code whatever that code is, `on_timeout` when `limit` passes,
// or, when the run could not be had:
// - `YtdlpMissing`: nothing is at the program's path, or the bare name is in no PATH folder;
// - `Io` with the system's error: any other start failure (a folder, no execute bit, a file
//   that is not a program or whose interpreter is missing, no descriptors or memory left), a
//   read or wait failure, or the run cancelled through its cancellation slot
//   (operation_canceled), which kills the child.
// Each failure is logged at WARN with its system error, which no ResolveError text shows.
boost::asio::awaitable<std::expected<RunOutput, ResolveError>> run_program(std::string program,
                                                                           std::vector<std::string> args,
                                                                           std::chrono::steady_clock::duration limit,
                                                                           ResolveError on_timeout);

// "30s", "0.2s": a duration as the time-out event writes it.
std::string duration_text(std::chrono::steady_clock::duration d);

}  // namespace quelvo::resolver

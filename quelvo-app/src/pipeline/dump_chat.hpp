#pragma once
// The chat dump: a diagnostic run that connects to the built-in relay address and prints the
// raw text of the first chat events on standard output, one per line, nothing else there.
// Its log lines go to standard error and the log file.
//
// Runs on the main thread, which blocks on the channel while the chat client task runs on
// the runtime's workers.
#include <cstdint>
#include <cstdio>

#include "pipeline/runtime.hpp"
#include "url/url.hpp"

namespace quelvo::pipeline {

inline constexpr std::uint64_t DUMP_EVENT_LIMIT = 20;

// Prints until `limit` events have been printed or the client's channel closes; the client
// task is left to the runtime (its owner drops it with the runtime). Returns the count.
std::uint64_t run_dump_chat(Runtime& runtime, url::Url url, bool keep_raw, std::uint64_t limit,
                            std::FILE* out = stdout);

}  // namespace quelvo::pipeline

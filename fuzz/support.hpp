#pragma once
// What every fuzz target shares: the check that stops a run on a broken invariant, and a log
// listener that formats every event and drops the line, so that the logging paths of the code
// under test run on the fuzzer's bytes too. Fuzz targets are single-threaded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "log/line_format.hpp"
#include "log/log.hpp"

namespace quelvo::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

// Writes every event as a log line, then forgets it.
class FormattingSink final : public log::Sink {
 public:
  bool enabled(log::Level, std::string_view) const noexcept override { return true; }
  void write(const log::Event& event) noexcept override {
    const std::string line = log::format_line(event, log::LineStyle{});
    if (line.empty() || line.back() != '\n') std::abort();
  }
};

// Registers the sink once per process.
inline void listen_to_logs() {
  static const bool once = [] {
    log::add_listener(std::make_shared<FormattingSink>());
    return true;
  }();
  (void)once;
}

// Bytes of the fuzzer's input handed out from the front, zero once they run out.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return v;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace quelvo::fuzz

#define FUZZ_CHECK(cond)                                                   \
  do {                                                                     \
    if (!(cond)) ::quelvo::fuzz::fail(#cond, __FILE__, __LINE__);          \
  } while (0)

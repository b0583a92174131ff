#pragma once
// Emitting log events, and the process-wide destinations they go to.
//
// Any thread may emit. Events are handed to every registered sink on the emitting thread;
// sinks must therefore be thread-safe and must not block for long (the file sink queues).
// The audio render callback never logs.
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "log/event.hpp"

namespace quelvo::log {

// A destination of events. `enabled` is the destination's filter.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool enabled(Level level, std::string_view target) const noexcept = 0;
  virtual void write(const Event& event) noexcept = 0;
};

// Whether any sink would take an event of this level and target (cheap when none is registered).
bool enabled(Level level, std::string_view target) noexcept;

void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields = {});

inline void trace(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
  if (enabled(Level::Trace, target)) emit(Level::Trace, target, message, std::move(fields));
}
inline void debug(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
  if (enabled(Level::Debug, target)) emit(Level::Debug, target, message, std::move(fields));
}
inline void info(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
  if (enabled(Level::Info, target)) emit(Level::Info, target, message, std::move(fields));
}
inline void warn(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
  if (enabled(Level::Warn, target)) emit(Level::Warn, target, message, std::move(fields));
}
inline void error(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
  if (enabled(Level::Error, target)) emit(Level::Error, target, message, std::move(fields));
}

// Emits only when enabled, so that the fields are not even built otherwise:
//   QUELVO_LOG(Debug, "quelvo_core::engine", "pedido descartado", log::shown("err", e.text()));
#define QUELVO_LOG(LEVEL, TARGET, MESSAGE, ...)                                              \
  do {                                                                                       \
    if (::quelvo::log::enabled(::quelvo::log::Level::LEVEL, TARGET))                         \
      ::quelvo::log::emit(::quelvo::log::Level::LEVEL, TARGET, MESSAGE, {__VA_ARGS__});      \
  } while (0)

// The process-wide destination (console + file with their filter). Installed once; a second
// installation fails and returns false.
bool install_global_sink(std::shared_ptr<Sink> sink);
// Removes the process-wide destination (at the end of main, and in tests).
void remove_global_sink() noexcept;

// Extra listeners (test captures, bridges). Registration and removal are thread-safe.
void add_listener(std::shared_ptr<Sink> sink);
void remove_listener(const Sink* sink) noexcept;

}  // namespace quelvo::log

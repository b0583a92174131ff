#pragma once
// A test helper: records every event emitted (at every level, from every thread) while it lives.
// Any thread may query it; it is usually owned by one test.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace quelvo::log {

class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Event> events() const;
  // Events whose message equals `message` (and target, when given).
  std::vector<Event> find(std::string_view message, std::string_view target = {}) const;
  bool contains(std::string_view message) const { return !find(message).empty(); }
  std::size_t count(std::string_view message) const { return find(message).size(); }
  // Waits until an event matches, up to `timeout`; returns the first match.
  std::optional<Event> wait_for(std::string_view message, std::chrono::milliseconds timeout) const;
  std::optional<Event> wait_for(const std::function<bool(const Event&)>& pred, std::chrono::milliseconds timeout) const;
  void clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quelvo::log

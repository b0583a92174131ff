/*
 * Keeps a process-wide registry of one global sink and any number of listeners behind a
 * reader-writer lock. It hands each emitted event to those sinks whose filters accept its level
 * and target. Registration takes the lock exclusively and keeps a count of sinks. `enabled` and
 * `emit` read that count first and return at once when nothing is registered.
 */
#include "log/log.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace quelvo::log {

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  // A value outside the five enumerators falls back to "INFO".
  return "INFO";
}

const Field* Event::field(std::string_view name) const noexcept {
  // With repeated names the first field wins.
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

namespace {

struct Registry {
  std::shared_mutex mutex;
  std::shared_ptr<Sink> global;
  std::vector<std::shared_ptr<Sink>> listeners;
  std::atomic<int> count{0};  // sinks registered; lets emit skip the lock when zero
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: threads may log during exit
  return *r;
}

}  // namespace

bool enabled(Level level, std::string_view target) noexcept {
  auto& r = registry();
  if (r.count.load(std::memory_order_acquire) == 0) return false;
  std::shared_lock lock(r.mutex);
  if (r.global && r.global->enabled(level, target)) return true;
  for (const auto& l : r.listeners)
    if (l->enabled(level, target)) return true;
  return false;
}

void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
  auto& r = registry();
  if (r.count.load(std::memory_order_acquire) == 0) return;
  // The event is built once, with its time taken before any lock, and every accepting sink gets
  // the same one.
  Event ev{std::chrono::system_clock::now(), level, std::string(target), std::string(message), std::move(fields)};
  std::shared_lock lock(r.mutex);
  // Sinks write under the shared lock, so removing a sink waits for writes already under way.
  if (r.global && r.global->enabled(level, target)) r.global->write(ev);
  for (const auto& l : r.listeners)
    if (l->enabled(level, target)) l->write(ev);
}

bool install_global_sink(std::shared_ptr<Sink> sink) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  if (r.global || !sink) return false;
  r.global = std::move(sink);
  r.count.fetch_add(1, std::memory_order_release);
  return true;
}

void remove_global_sink() noexcept {
  auto& r = registry();
  std::shared_ptr<Sink> old;
  {
    std::unique_lock lock(r.mutex);
    if (!r.global) return;
    // `old` lives past the locked block, so the sink is destroyed only after the lock is released.
    old = std::move(r.global);
    r.global.reset();
    r.count.fetch_sub(1, std::memory_order_release);
  }
}

void add_listener(std::shared_ptr<Sink> sink) {
  if (!sink) return;
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  // The same sink added twice gets each event twice and needs two removals.
  r.listeners.push_back(std::move(sink));
  r.count.fetch_add(1, std::memory_order_release);
}

void remove_listener(const Sink* sink) noexcept {
  auto& r = registry();
  // Declared before the lock, `keep` is destroyed after the lock is released, so the removed
  // sink's destruction happens outside the lock.
  std::shared_ptr<Sink> keep;
  std::unique_lock lock(r.mutex);
  auto it = std::find_if(r.listeners.begin(), r.listeners.end(), [&](const auto& p) { return p.get() == sink; });
  if (it == r.listeners.end()) return;
  keep = std::move(*it);
  r.listeners.erase(it);
  r.count.fetch_sub(1, std::memory_order_release);
}

}  // namespace quelvo::log

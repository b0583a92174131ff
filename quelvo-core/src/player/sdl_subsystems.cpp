/*
 * Serializes SDL subsystem init and quit through one process-wide holder record. A Held guard
 * waits on the condition variable until no thread is recorded, records its own thread id, and on
 * destruction releases through give_up_sdl_lock_of. Because release matches by thread id, another
 * thread can free a stuck holder; if the stuck thread's guard ever ends later, it finds a
 * different holder (or none) and changes nothing.
 */
#include "player/sdl_subsystems.hpp"

#include <SDL.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace quelvo::player {
namespace {

// The lock is a holder, not a mutex, so that another thread may give it up for a stuck one.
struct InitLock {
  std::mutex mutex;
  std::condition_variable free;
  std::optional<std::thread::id> holder;
};

InitLock& init_lock() {
  static InitLock lock;
  return lock;
}

class Held {
 public:
  Held() {
    InitLock& l = init_lock();
    std::unique_lock guard(l.mutex);
    // The predicate is checked again on every wakeup, so a spurious wakeup or a lost race to
    // another waiter simply waits again.
    l.free.wait(guard, [&] { return !l.holder; });
    l.holder = std::this_thread::get_id();
  }
  ~Held() { give_up_sdl_lock_of(std::this_thread::get_id()); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

}  // namespace

std::expected<void, std::string> init_sdl_subsystems(std::uint32_t flags) {
  Held lock;
  if (SDL_InitSubSystem(flags) != 0) return std::unexpected(std::string(SDL_GetError()));
  return {};
}

void quit_sdl_subsystems(std::uint32_t flags) noexcept {
  Held lock;
  SDL_QuitSubSystem(flags);
}

void give_up_sdl_lock_of(std::thread::id stuck) noexcept {
  InitLock& l = init_lock();
  {
    std::lock_guard guard(l.mutex);
    // Only the recorded holder is released; an id that no longer holds, such as one already given
    // up on, leaves the current holder alone.
    if (l.holder != stuck) return;
    l.holder.reset();
  }
  // Notifying after the guard's scope ends lets woken waiters take the mutex at once; all are
  // woken and the predicate admits only one.
  l.free.notify_all();
}

}  // namespace quelvo::player

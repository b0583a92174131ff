#pragma once
// EngineHandle: the window's end of the engine. It holds the command channel's sending half,
// a reference to SharedState and the quelvo-engine thread; destroying it stops the engine.
//
// Used on the GUI thread only. `send` never blocks. The destructor sends Shutdown and waits
// for the thread, checking every 20 ms, for at most 5 s; then it detaches the thread with a
// warning. The waits are a seam so that tests need not sleep for 5 s.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "engine/command.hpp"
#include "engine/shared_state.hpp"
#include "sync/channel.hpp"

namespace quelvo::pipeline {

inline constexpr std::chrono::milliseconds ENGINE_STOP_TIMEOUT{5000};
inline constexpr std::chrono::milliseconds ENGINE_STOP_POLL{20};

// A started engine thread and the flag its body raises when it returns.
struct EngineThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;

  // Starts `body` on a thread named "quelvo-engine"; throws std::system_error when the thread
  // cannot be started. An exception escaping `body` ends the thread quietly.
  static EngineThread start(std::move_only_function<void()> body);
};

struct StopTiming {
  std::chrono::milliseconds timeout = ENGINE_STOP_TIMEOUT;
  std::chrono::milliseconds poll = ENGINE_STOP_POLL;
};

// Waits until the engine thread's body has returned (`finished`), checking every `timing.poll`,
// for at most `timing.timeout`; false, after the WARN "el engine no cerró a tiempo; se sale
// igual", when it has not. The handle's destructor and the end after a lost display wait so.
bool wait_for_engine(const std::atomic<bool>& finished, StopTiming timing = {});

class EngineHandle {
 public:
  EngineHandle(sync::Sender<engine::EngineCommand> tx, engine::SharedStatePtr shared,
               std::optional<EngineThread> thread, StopTiming timing = {});
  EngineHandle(EngineHandle&& other) noexcept;
  EngineHandle& operator=(EngineHandle&&) = delete;
  EngineHandle(const EngineHandle&) = delete;
  EngineHandle& operator=(const EngineHandle&) = delete;
  ~EngineHandle();

  // Queues the command; after the engine has gone it is dropped with a DEBUG log.
  void send(engine::EngineCommand command) const;

  const engine::SharedStatePtr& shared() const noexcept { return shared_; }

 private:
  // Released in this order after the thread has been dealt with.
  sync::Sender<engine::EngineCommand> tx_;
  engine::SharedStatePtr shared_;
  std::optional<EngineThread> thread_;
  StopTiming timing_;
};

}  // namespace quelvo::pipeline

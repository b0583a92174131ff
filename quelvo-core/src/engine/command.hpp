#pragma once
// EngineCommand: what the window asks of the engine, sent on the unbounded command channel
// (moved in; the window's EngineHandle sends, only Engine::run receives). Tags 0 to 8 are the
// variant's indexes.
#include <memory>
#include <variant>

#include "config/config.hpp"

namespace quelvo::engine {

struct EngineCommand {
  struct Connect {};
  struct Disconnect {};
  struct Pause {};
  struct Resume {};
  struct Skip {};
  struct ClearQueue {};
  struct SetVolume {
    float volume = 0.0f;  // 0.0 to 1.0; the engine clamps it
  };
  struct ApplyConfig {
    std::unique_ptr<config::Config> config;  // never null when sent
  };
  struct Shutdown {};

  using Value = std::variant<Connect, Disconnect, Pause, Resume, Skip, ClearQueue, SetVolume, ApplyConfig, Shutdown>;
  Value value;

  template <typename T>
    requires std::is_constructible_v<Value, T&&>
  EngineCommand(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  static EngineCommand apply_config(config::Config config) {
    return EngineCommand(ApplyConfig{std::make_unique<config::Config>(std::move(config))});
  }
};

}  // namespace quelvo::engine

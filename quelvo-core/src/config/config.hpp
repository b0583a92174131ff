#pragma once
// The streamer's whole configuration: one section record per table of config.toml.
//
// A `Config` is a plain value. Nothing shares one between threads: each holder (the loader's
// caller, the window, the engine) owns its copy, and copies move between threads inside commands.
// `load` and `save` run on the caller's thread and hold no lock; only one save runs at a time
// because both callers live on the main thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/error.hpp"

namespace quelvo::config {

// The local TikFinity relay: plain ws on the loopback interface, port 21213, root path.
inline constexpr std::string_view DEFAULT_WS_URL = "ws://127.0.0.1:21213/";
inline constexpr std::string_view DEFAULT_PREFIX = "!dj";

// Who may request songs. Written and read as its lower-case word.
enum class MinRole : std::uint8_t { Todos = 0, Seguidores = 1, Suscriptores = 2 };

// "todos", "seguidores", "suscriptores".
std::string_view min_role_word(MinRole role) noexcept;
// The role of exactly one of the three words (lower case), else nothing.
std::optional<MinRole> min_role_from_word(std::string_view word) noexcept;

struct ChatCfg {
  std::string ws_url{DEFAULT_WS_URL};
  bool operator==(const ChatCfg&) const = default;
};

struct CommandCfg {
  std::string prefix{DEFAULT_PREFIX};
  MinRole min_role = MinRole::Todos;
  bool allow_urls = true;
  bool operator==(const CommandCfg&) const = default;
};

struct PlayerCfg {
  float volume = 0.6f;                    // 0.0 silent to 1.0 full
  std::uint64_t max_track_seconds = 600;  // 10 to 3600
  bool operator==(const PlayerCfg&) const = default;
};

struct LimitsCfg {
  std::uint64_t user_cooldown_seconds = 60;  // 0 to 3600; 0 switches the wait off
  std::size_t max_queue = 50;                // 1 to 500
  std::size_t max_per_user_in_queue = 1;     // 1 to 10
  std::uint64_t max_download_mb = 60;        // 1 to 500, in MiB
  bool operator==(const LimitsCfg&) const = default;
};

struct ToolsCfg {
  // Kept as entered; empty means "look for yt-dlp automatically". Users trim it before use.
  std::string ytdlp_path;
  bool operator==(const ToolsCfg&) const = default;
};

struct LoadedConfig;

struct Config {
  ChatCfg chat;
  CommandCfg command;
  PlayerCfg player;
  LimitsCfg limits;
  ToolsCfg tools;

  // Puts every invalid or out-of-range value back to its default (never to the nearer bound)
  // and returns one Spanish notice per correction, in the order of the checks. Changes only
  // the fields it corrects; never fails.
  std::vector<std::string> sanitize();

  // Reads config.toml in `config_dir`. Never fails: a missing file gives the defaults and no
  // notice; an unreadable or damaged file gives the defaults and exactly one notice (a damaged
  // one is set aside as config.toml.bak); a good file gives the notices of `sanitize`.
  // Loading never writes config.toml.
  static LoadedConfig load(const std::filesystem::path& config_dir);

  // Writes config.toml in `config_dir` through config.toml.tmp, creating the folder when
  // missing. Does not sanitise. A failure leaves config.toml as it was.
  std::expected<void, ConfigError> save(const std::filesystem::path& config_dir) const;

  bool operator==(const Config&) const = default;
};

struct LoadedConfig {
  Config config;
  std::vector<std::string> notices;
};

// The command-prefix rule: 1 to 16 characters (Unicode scalar values), none of them white
// space, a control character or a direction mark, and well-formed UTF-8. Any thread.
bool is_valid_prefix(std::string_view text) noexcept;

}  // namespace quelvo::config

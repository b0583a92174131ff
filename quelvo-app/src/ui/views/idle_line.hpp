#pragma once
// The line the central panel shows while nothing plays. Pure; any thread.
#include <string>
#include <string_view>

namespace quelvo::ui {

struct IdleFacts {
  bool ytdlp_missing = false;
  bool audio_ok = false;
  bool chat_connected = false;
  std::string_view prefix;  // the window's working copy, valid or not
};

// The first text whose condition holds: yt-dlp missing, then no audio, then not connected,
// else the invitation naming the prefix.
std::string idle_line(const IdleFacts& facts);

}  // namespace quelvo::ui

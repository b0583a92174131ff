#include "player/ffmpeg_library.hpp"

#include "platform/shared_library.hpp"
#include "player/library_logs.hpp"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
}

namespace quelvo::player {

namespace {

// The sonames of the headers built against: a library of another major version has another
// ABI, and would be refused rather than called wrongly.
std::string soname(const char* base, int major) { return std::string(base) + ".so." + std::to_string(major); }

struct Libraries {
  platform::SharedLibrary avutil;
  platform::SharedLibrary swresample;
  platform::SharedLibrary avcodec;
  platform::SharedLibrary avformat;
};

std::expected<Libraries, std::string> open_libraries() {
  // Each depends only on those before it.
  auto avutil = platform::SharedLibrary::open(soname("libavutil", LIBAVUTIL_VERSION_MAJOR));
  if (!avutil) return std::unexpected(std::move(avutil.error()));
  auto swresample = platform::SharedLibrary::open(soname("libswresample", LIBSWRESAMPLE_VERSION_MAJOR));
  if (!swresample) return std::unexpected(std::move(swresample.error()));
  auto avcodec = platform::SharedLibrary::open(soname("libavcodec", LIBAVCODEC_VERSION_MAJOR));
  if (!avcodec) return std::unexpected(std::move(avcodec.error()));
  auto avformat = platform::SharedLibrary::open(soname("libavformat", LIBAVFORMAT_VERSION_MAJOR));
  if (!avformat) return std::unexpected(std::move(avformat.error()));
  return Libraries{std::move(*avutil), std::move(*swresample), std::move(*avcodec), std::move(*avformat)};
}

// Trivially destructible and constant-initialised: it is never torn down, not even at exit,
// so a thread still decoding while the process ends calls into nothing freed. Written only
// by the one `load` (inside the static initialisation below, which orders it before every
// reader).
FfmpegLibrary table;

std::expected<void, std::string> load() {
  auto opened = open_libraries();
  if (!opened) return std::unexpected(std::move(opened.error()));
  const Libraries& libs = *opened;
  // The libraries stay loaded once their holders are dropped (see shared_library.hpp).
  platform::FunctionResolver resolver;
  QUELVO_FFMPEG_FUNCTIONS(QUELVO_RESOLVE_FUNCTION)
  if (auto resolved = std::move(resolver).result(); !resolved) return resolved;
  // FFmpeg's records go through the program's log from its very first call on.
  install_ffmpeg_log_bridge(table);
  return {};
}

}  // namespace

std::expected<const FfmpegLibrary*, std::string> ffmpeg_library() {
  // Initialised once, whichever thread comes first; the others wait for it. Kept until the
  // process ends, a failure too: a library missing now is missing on the next track as well.
  static const std::expected<void, std::string> outcome = load();
  if (!outcome) return std::unexpected(outcome.error());
  return &table;
}

}  // namespace quelvo::player

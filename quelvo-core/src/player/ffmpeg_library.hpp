#pragma once
// FFmpeg, loaded when first needed rather than linked: its libraries (and the many codec and
// network libraries they pull in) cost a noticeable part of the program's start, and nothing
// needs them before the first track is decoded.
//
// `ffmpeg_library()` loads libavutil, libswresample, libavcodec and libavformat once, by the
// sonames of the headers this program was built with, resolves every function the player
// uses into one table and installs the FFmpeg half of the log bridge (library_logs.hpp). The
// outcome, the table or the loader's error, is kept for the rest of the process.
//
// Threads: any thread may call `ffmpeg_library()`, but the first call loads libraries and may
// wait for another thread's load: the render callback must never be the first caller (it is
// handed the table by the one who made its work). The table never changes and is never freed
// (FFmpeg is never unloaded), so its pointers may then be called from any thread, the render
// thread among them: they are plain function pointers and nothing locks.
#include <expected>
#include <string>

#include "platform/shared_library.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace quelvo::player {

// Every FFmpeg function the player calls, with the library it lives in.
#define QUELVO_FFMPEG_FUNCTIONS(X)         \
  X(avutil, av_channel_layout_compare)     \
  X(avutil, av_channel_layout_copy)        \
  X(avutil, av_channel_layout_default)     \
  X(avutil, av_channel_layout_uninit)      \
  X(avutil, av_dict_free)                  \
  X(avutil, av_dict_set)                   \
  X(avutil, av_frame_alloc)                \
  X(avutil, av_frame_free)                 \
  X(avutil, av_frame_unref)                \
  X(avutil, av_free)                       \
  X(avutil, av_freep)                      \
  X(avutil, av_log_format_line2)           \
  X(avutil, av_log_set_callback)           \
  X(avutil, av_malloc)                     \
  X(avutil, av_match_list)                 \
  X(avutil, av_rescale_q)                  \
  X(avutil, av_strerror)                   \
  X(swresample, swr_alloc_set_opts2)       \
  X(swresample, swr_convert)               \
  X(swresample, swr_free)                  \
  X(swresample, swr_init)                  \
  X(avcodec, av_packet_alloc)              \
  X(avcodec, av_packet_free)               \
  X(avcodec, av_packet_unref)              \
  X(avcodec, avcodec_alloc_context3)       \
  X(avcodec, avcodec_find_decoder)         \
  X(avcodec, avcodec_free_context)         \
  X(avcodec, avcodec_get_name)             \
  X(avcodec, avcodec_open2)                \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_receive_frame)        \
  X(avcodec, avcodec_send_packet)          \
  X(avformat, av_find_best_stream)         \
  X(avformat, av_probe_input_buffer2)      \
  X(avformat, av_read_frame)               \
  X(avformat, avformat_alloc_context)      \
  X(avformat, avformat_close_input)        \
  X(avformat, avformat_find_stream_info)   \
  X(avformat, avformat_open_input)         \
  X(avformat, avio_alloc_context)          \
  X(avformat, avio_context_free)

// The functions, each typed as FFmpeg declares it: `ffmpeg.avformat_open_input(...)`.
struct FfmpegLibrary {
  QUELVO_FFMPEG_FUNCTIONS(QUELVO_FUNCTION_FIELD)
};

// The loaded table, or the loader's text for why FFmpeg could not be loaded (which library
// or which function was missing). Loads on the first call only; see above for the threads.
std::expected<const FfmpegLibrary*, std::string> ffmpeg_library();

}  // namespace quelvo::player

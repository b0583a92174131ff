#include "player/decoder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "player/ffmpeg_library.hpp"

namespace quelvo::player {

namespace {

// FFmpeg's demuxer names for MP4/M4A, ADTS, MP3 and Ogg.
constexpr const char* FORMAT_WHITELIST = "mov,mp4,m4a,3gp,3g2,mj2,aac,mp3,ogg";
// FFmpeg's decoder names for AAC, MP3 and Vorbis.
constexpr const char* CODEC_WHITELIST = "aac,mp3float,mp3,vorbis";
constexpr int IO_BUFFER_SIZE = 64 * 1024;
// More decoding errors in a row than this end the track: the rest of the file is damaged.
constexpr int MAX_ERRORS_IN_ROW = 32;
// A decoded sample beyond ±8 (+18 dBFS) does not come from a sound file but from damaged
// data; such a frame is played as silence rather than as a burst of noise.
constexpr float MAX_SANE_SAMPLE = 8.0f;
// What the player's converter can take per frame at most (Vorbis allows 255 channels).
constexpr int MAX_CHANNELS = 255;

std::string av_error_text(const FfmpegLibrary& ff, int err) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> buf{};
  ff.av_strerror(err, buf.data(), buf.size());
  return buf.data();
}

int read_packet(void* opaque, std::uint8_t* buf, int size) {
  const int fd = static_cast<AudioFile*>(opaque)->fd();
  for (;;) {
    const ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
  auto* file = static_cast<AudioFile*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return file->size();
  const off_t r = ::lseek(file->fd(), static_cast<off_t>(offset), whence);
  return r < 0 ? AVERROR(errno) : static_cast<std::int64_t>(r);
}

bool name_in_list(const FfmpegLibrary& ff, const char* names, const char* list) {
  return names && ff.av_match_list(names, list, ',') > 0;
}

}  // namespace

// ---- AudioFile --------------------------------------------------------------------------

std::expected<AudioFile, std::string> AudioFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(std::error_code(e, std::system_category()).message());
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::error_code(EISDIR, std::system_category()).message());
  }
  return AudioFile(fd, static_cast<std::int64_t>(st.st_size), path.string());
}

AudioFile::AudioFile(AudioFile&& o) noexcept : fd_(o.fd_), size_(o.size_), name_(std::move(o.name_)) { o.fd_ = -1; }

AudioFile& AudioFile::operator=(AudioFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    size_ = o.size_;
    name_ = std::move(o.name_);
    o.fd_ = -1;
  }
  return *this;
}

AudioFile::~AudioFile() {
  if (fd_ >= 0) ::close(fd_);
}

// ---- Decoder ----------------------------------------------------------------------------

struct Decoder::Impl {
  Impl(const FfmpegLibrary& library, AudioFile f) : ff(library), file(std::move(f)) {}
  ~Impl() {
    ff.swr_free(&swr);
    ff.av_channel_layout_uninit(&swr_layout);  // a custom-order layout owns its channel map
    ff.av_frame_free(&frame);
    ff.av_packet_free(&packet);
    ff.avcodec_free_context(&codec);
    ff.avformat_close_input(&format);  // leaves our own I/O context alone
    if (io) ff.av_freep(&io->buffer);
    ff.avio_context_free(&io);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  const FfmpegLibrary& ff;  // loaded for good: outlives every decoder
  AudioFile file;  // before the contexts: the I/O context below reads through it
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream_index = -1;

  // The resampler only converts sample formats and interleaves (rate and layout stay).
  SwrContext* swr = nullptr;
  int swr_format = -1;
  int swr_rate = 0;
  AVChannelLayout swr_layout{};

  std::vector<float> pending;  // interleaved samples of the last decoded frame
  std::size_t pending_pos = 0;
  std::uint32_t pending_rate = 0;
  std::uint16_t pending_channels = 0;

  bool demux_done = false;
  bool ended = false;
  int errors_in_row = 0;

  // Converts `frame` into `pending`; false if the frame cannot be used.
  bool convert_frame() {
    const int rate = frame->sample_rate;
    const int channels = frame->ch_layout.nb_channels;
    if (rate <= 0 || channels < 1 || channels > MAX_CHANNELS || frame->nb_samples <= 0) return false;
    if (!swr || swr_format != frame->format || swr_rate != rate ||
        ff.av_channel_layout_compare(&swr_layout, &frame->ch_layout) != 0) {
      ff.swr_free(&swr);
      if (ff.swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_FLT, rate, &frame->ch_layout,
                              static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr) < 0 ||
          ff.swr_init(swr) < 0) {
        ff.swr_free(&swr);
        return false;
      }
      swr_format = frame->format;
      swr_rate = rate;
      ff.av_channel_layout_uninit(&swr_layout);
      if (ff.av_channel_layout_copy(&swr_layout, &frame->ch_layout) < 0) return false;
    }
    pending.resize(static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(channels));
    auto* out = reinterpret_cast<std::uint8_t*>(pending.data());
    const int got = ff.swr_convert(swr, &out, frame->nb_samples, const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got <= 0) return false;
    pending.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(channels));
    bool insane = false;
    for (const float x : pending) insane |= !(std::fabs(x) <= MAX_SANE_SAMPLE);  // NaN counts too
    if (insane) {
      std::fill(pending.begin(), pending.end(), 0.0f);
      ++errors_in_row;
    } else {
      errors_in_row = 0;
    }
    pending_pos = 0;
    pending_rate = static_cast<std::uint32_t>(rate);
    pending_channels = static_cast<std::uint16_t>(channels);
    return true;
  }
};

Decoder::Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Decoder::~Decoder() = default;

std::expected<std::unique_ptr<Decoder>, std::string> Decoder::open(AudioFile file) {
  // FFmpeg is loaded by the first track decoded; the render thread that reads the decoder
  // later only ever uses the table fetched here.
  const auto library = ffmpeg_library();
  if (!library) return std::unexpected("no se pudo cargar FFmpeg: " + library.error());
  const FfmpegLibrary& ff = **library;
  auto impl = std::make_unique<Impl>(ff, std::move(file));
  auto* buffer = static_cast<std::uint8_t*>(ff.av_malloc(IO_BUFFER_SIZE));
  if (!buffer) return std::unexpected(std::string("sin memoria"));
  impl->io = ff.avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, &impl->file, read_packet, nullptr, seek_file);
  if (!impl->io) {
    ff.av_free(buffer);
    return std::unexpected(std::string("sin memoria"));
  }

  // Probe first, so that a refused container is named in the error.
  const AVInputFormat* input = nullptr;
  int ret = ff.av_probe_input_buffer2(impl->io, &input, impl->file.name().c_str(), nullptr, 0, 0);
  if (ret < 0) return std::unexpected(av_error_text(ff, ret));
  if (!name_in_list(ff, input->name, FORMAT_WHITELIST))
    return std::unexpected(std::string("contenedor no admitido: ") + input->name);

  impl->format = ff.avformat_alloc_context();
  if (!impl->format) return std::unexpected(std::string("sin memoria"));
  impl->format->pb = impl->io;
  impl->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  ff.av_dict_set(&options, "format_whitelist", FORMAT_WHITELIST, 0);
  ret = ff.avformat_open_input(&impl->format, impl->file.name().c_str(), input, &options);
  ff.av_dict_free(&options);
  if (ret < 0) return std::unexpected(av_error_text(ff, ret));  // the context is freed on failure

  ret = ff.avformat_find_stream_info(impl->format, nullptr);
  if (ret < 0) return std::unexpected(av_error_text(ff, ret));

  ret = ff.av_find_best_stream(impl->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (ret < 0) return std::unexpected(std::string("el archivo no tiene pista de audio"));
  impl->stream_index = ret;
  AVStream* stream = impl->format->streams[ret];
  const AVCodecID id = stream->codecpar->codec_id;
  if (id != AV_CODEC_ID_AAC && id != AV_CODEC_ID_MP3 && id != AV_CODEC_ID_VORBIS)
    return std::unexpected(std::string("códec no admitido: ") + ff.avcodec_get_name(id));
  for (unsigned i = 0; i < impl->format->nb_streams; ++i)
    if (static_cast<int>(i) != impl->stream_index) impl->format->streams[i]->discard = AVDISCARD_ALL;

  const AVCodec* codec = ff.avcodec_find_decoder(id);
  if (!codec) return std::unexpected(std::string("falta el decodificador de ") + ff.avcodec_get_name(id));
  impl->codec = ff.avcodec_alloc_context3(codec);
  if (!impl->codec) return std::unexpected(std::string("sin memoria"));
  ret = ff.avcodec_parameters_to_context(impl->codec, stream->codecpar);
  if (ret < 0) return std::unexpected(av_error_text(ff, ret));
  impl->codec->pkt_timebase = stream->time_base;
  ff.av_dict_set(&options, "codec_whitelist", CODEC_WHITELIST, 0);
  ret = ff.avcodec_open2(impl->codec, codec, &options);
  ff.av_dict_free(&options);
  if (ret < 0) return std::unexpected(av_error_text(ff, ret));

  impl->packet = ff.av_packet_alloc();
  impl->frame = ff.av_frame_alloc();
  if (!impl->packet || !impl->frame) return std::unexpected(std::string("sin memoria"));
  impl->pending.reserve(8192);

  std::optional<std::chrono::nanoseconds> duration;
  if (impl->format->duration != AV_NOPTS_VALUE && impl->format->duration > 0)
    duration = std::chrono::microseconds(impl->format->duration);  // AV_TIME_BASE is 1,000,000
  else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    duration = std::chrono::nanoseconds(
        ff.av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1'000'000'000}));

  std::unique_ptr<Decoder> decoder(new Decoder(std::move(impl)));
  // The first frame tells the real rate and channel count (HE-AAC doubles the header's
  // rate), and a file with nothing decodable is refused here rather than played as nothing.
  if (!decoder->decode_next()) return std::unexpected(std::string("el archivo no tiene audio que se pueda decodificar"));
  decoder->rate_ = decoder->impl_->pending_rate;
  decoder->channels_ = decoder->impl_->pending_channels;
  decoder->duration_ = duration;
  return decoder;
}

bool Decoder::decode_next() {
  Impl& d = *impl_;
  const FfmpegLibrary& ff = d.ff;
  if (d.ended) return false;
  for (;;) {
    if (d.errors_in_row > MAX_ERRORS_IN_ROW) break;
    int ret = ff.avcodec_receive_frame(d.codec, d.frame);
    if (ret == 0) {
      const bool ok = d.convert_frame();
      ff.av_frame_unref(d.frame);
      if (ok) return true;
      ++d.errors_in_row;
      continue;
    }
    if (ret == AVERROR_EOF) break;
    if (ret != AVERROR(EAGAIN)) {
      ++d.errors_in_row;
      continue;
    }
    if (d.demux_done) break;  // the decoder wants input after its flush: nothing more comes
    ret = ff.av_read_frame(d.format, d.packet);
    if (ret < 0) {
      // The end of the file, or a read or container error: let the decoder give what it holds.
      d.demux_done = true;
      ff.avcodec_send_packet(d.codec, nullptr);
      continue;
    }
    if (d.packet->stream_index == d.stream_index) {
      ret = ff.avcodec_send_packet(d.codec, d.packet);
      if (ret < 0 && ret != AVERROR(EAGAIN)) ++d.errors_in_row;
    }
    ff.av_packet_unref(d.packet);
  }
  d.ended = true;
  d.pending.clear();
  d.pending_pos = 0;
  return false;
}

std::size_t Decoder::read(std::span<float> out) {
  Impl& d = *impl_;
  std::size_t written = 0;
  while (written < out.size()) {
    if (d.pending_pos < d.pending.size()) {
      if (d.pending_rate != rate_ || d.pending_channels != channels_) {
        if (written > 0) break;  // one read never mixes two formats
        rate_ = d.pending_rate;
        channels_ = d.pending_channels;
      }
      const std::size_t space = out.size() - written;
      std::size_t take = std::min(d.pending.size() - d.pending_pos, space);
      if (space >= channels_) {
        take -= take % channels_;  // whole frames
      } else if (written > 0) {
        break;
      }
      if (take == 0) break;
      std::copy_n(d.pending.data() + d.pending_pos, take, out.data() + written);
      d.pending_pos += take;
      written += take;
      continue;
    }
    if (!decode_next()) break;
  }
  return written;
}

std::expected<void, SeekError> Decoder::try_seek(std::chrono::nanoseconds) {
  return std::unexpected(SeekError{SeekError::Kind::NotSupported, "Decoder"});
}

}  // namespace quelvo::player

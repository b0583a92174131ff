/*
 * Generates a shell script in a temporary folder that runs tests/fixtures/yt-dlp-offline with a
 * real yt-dlp, and fills that folder for it. Each add call writes a video's info JSON, whose
 * format addresses point at the owned HttpFileServer. It also appends a tab-separated row of mode,
 * file and target to the `targets` table. `calls()` reads back the `calls` file from the same
 * folder. Free functions choose the real yt-dlp copies and explain why one cannot run.
 */
#include "support/offline_ytdlp.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#ifndef QUELVO_FIXTURES_DIR
#error "QUELVO_FIXTURES_DIR must name tests/fixtures"
#endif
#ifndef QUELVO_BINARY_DIR
#error "QUELVO_BINARY_DIR must name the build folder"
#endif

namespace quelvo::testing {
namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) out += fmt::format("\\u{:04x}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Single-quotes `s` for sh, inside which nothing is special; each ' becomes '\'' (close, escaped
// quote, reopen), so it's gives 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

YtdlpCopy debian_ytdlp() { return {"debian", "/usr/bin/yt-dlp"}; }

YtdlpCopy included_ytdlp_copy() {
  return {"included", std::filesystem::path(QUELVO_BINARY_DIR) / "quelvo-app" / "yt-dlp" / "yt-dlp"};
}

std::vector<YtdlpCopy> ytdlp_copies() { return {debian_ytdlp(), included_ytdlp_copy()}; }

std::string why_unavailable(const YtdlpCopy& copy) {
  // Runnable means executable by this process; in that case no reason is given.
  if (::access(copy.program.c_str(), X_OK) == 0) return {};
  if (copy.name == "included") {
    // The build keeps what its set-up (scripts/fetch-ytdlp) said.
    const auto log = std::filesystem::path(QUELVO_BINARY_DIR) / "ytdlp-setup.log";
    std::ifstream in(log);
    std::string said;
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("yt-dlp: ")) said += "\n  " + line;
    // Without the log nothing was read, so the message says the log is missing.
    if (!in.is_open()) said = fmt::format(" nothing: there is no {} (was the folder built?)", log.string());
    return fmt::format("the current yt-dlp is not set up at {}; the build's set-up said:{}",
                       copy.program.string(), said);
  }
  return fmt::format("{} is not installed (scripts/install-deps installs it)", copy.program.string());
}

bool ytdlp_copies_required() {
  const char* v = std::getenv("QUELVO_REQUIRE_YTDLP_COPIES");
  return v && std::string_view(v) == "1";
}

std::string fake_info_json(const FakeVideo& v, const std::vector<std::string>& urls) {
  std::string formats;
  // `urls` needs one address per format, matched by index; info_json builds it that way.
  for (std::size_t i = 0; i < v.formats.size(); ++i) {
    const auto& f = v.formats[i];
    std::optional<std::uint64_t> size = f.filesize;
    // An explicit filesize wins; otherwise the file's real size is used, and a failed stat just
    // leaves the key out.
    if (!size && f.declare_size && !f.file.empty()) {
      std::error_code ec;
      auto real = std::filesystem::file_size(f.file, ec);
      if (!ec) size = real;
    }
    if (i > 0) formats += ",";
    formats += fmt::format(R"({{"format_id":{},"url":{},"ext":{},"acodec":{},"vcodec":{},"protocol":"http")",
                           json_string(f.format_id), json_string(urls[i]), json_string(f.ext), json_string(f.acodec),
                           json_string(f.vcodec));
    if (size) formats += fmt::format(R"(,"filesize":{})", *size);
    formats += "}";
  }
  std::string out = fmt::format(R"({{"id":{},"title":{},"uploader":{},)", json_string(v.id), json_string(v.title),
                                json_string(v.uploader));
  if (v.duration) out += fmt::format(R"("duration":{},)", *v.duration);
  out += fmt::format(R"("is_live":{},"live_status":{},"extractor":"youtube","extractor_key":"Youtube","formats":[{}]}})",
                     v.is_live ? "true" : "false", json_string(v.live_status), formats);
  return out;
}

OfflineYtdlp::OfflineYtdlp(const YtdlpCopy& real) {
  // The script sets the fixture folder, the real program and a private XDG cache for the wrapper,
  // then execs it with the original arguments. Each value is shell-quoted, so paths with spaces or
  // quotes survive.
  program_ = dir_ / "yt-dlp";
  const std::string wrapper = std::string(QUELVO_FIXTURES_DIR) + "/yt-dlp-offline";
  write_file(program_, "#!/bin/sh\nQUELVO_YTDLP_FIXTURE=" + shell_quote(dir_.path().string()) +
                           " QUELVO_YTDLP_REAL=" + shell_quote(real.program.string()) +
                           " XDG_CACHE_HOME=" + shell_quote((dir_ / "xdg-cache").string()) + " exec " +
                           shell_quote(wrapper) + " \"$@\"\n");
  std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  write_file(dir_ / "targets", "");
}

void OfflineYtdlp::add_line(const std::string& mode, const std::string& file, const std::string& target) {
  std::ofstream out(dir_ / "targets", std::ios::app);
  out << mode << '\t' << file << '\t' << target << '\n';
}

std::string OfflineYtdlp::info_json(const FakeVideo& video) {
  // Each info takes the next number and names its served files "<n>-<index>.<ext>": the second
  // format of the third info is "3-1.m4a", so formats of different infos never collide on the
  // server.
  const int n = ++infos_;
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < video.formats.size(); ++i) {
    const auto& f = video.formats[i];
    const std::string served = fmt::format("{}-{}.{}", n, i, f.ext);
    // A format without a file gets an unregistered address, which answers 404.
    urls.push_back(f.file.empty() ? server_.url(served) : server_.serve(served, f.file));
  }
  return fake_info_json(video, urls);
}

std::string OfflineYtdlp::write_info(const FakeVideo& video) {
  std::string json = info_json(video);
  // info_json has just advanced infos_, so the info behind "3-0.m4a" is written as info-3.json.
  const std::string name = fmt::format("info-{}.json", infos_);
  write_file(dir_ / name, json);
  return name;
}

void OfflineYtdlp::add_list(const std::string& target, const std::vector<FakeVideo>& entries) {
  std::string list;
  for (const auto& video : entries) list += (list.empty() ? "" : ",") + info_json(video);
  // The list is numbered after its entries: in a fresh fixture, two entries take 1 and 2 and the
  // list becomes info-3.json.
  const std::string name = fmt::format("info-{}.json", ++infos_);
  write_file(dir_ / name, fmt::format(R"({{"_type":"playlist","id":"PLquelvo","title":"Lista","extractor":"youtube:tab",)"
                                      R"("extractor_key":"YoutubeTab","entries":[{}]}})",
                                      list));
  add_line("list", name, target);
}

void OfflineYtdlp::add(const std::string& target, const FakeVideo& video) { add_line("info", write_info(video), target); }

void OfflineYtdlp::add_filtered(const std::string& target, const FakeVideo& video) {
  add_line("filtered", write_info(video), target);
}

void OfflineYtdlp::add_no_results(const std::string& target) { add_line("none", "-", target); }

void OfflineYtdlp::add_online_through(const std::string& proxy_url) {
  write_file(dir_ / "proxy", proxy_url);
  // The proxy address goes in its own file; in the row, "-" means no info file and "*" means any
  // target not matched before.
  add_line("online", "-", "*");
}

std::filesystem::path OfflineYtdlp::make_tone(const std::string& name, double seconds) {
  const auto path = dir_ / name;
  const auto ext = path.extension().string();
  std::string codec = "aac";
  // .mp3 uses libmp3lame, .ogg uses libvorbis, and any other extension uses aac.
  if (ext == ".mp3") codec = "libmp3lame";
  else if (ext == ".ogg") codec = "libvorbis";
  const std::string cmd = fmt::format(
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration={} -c:a {} {} >/dev/null 2>&1",
      seconds, codec, shell_quote(path.string()));
  // Any non-zero shell status, a missing ffmpeg included, gives an empty path; ffmpeg's messages
  // are discarded.
  if (std::system(cmd.c_str()) != 0) return {};
  return path;
}

std::filesystem::path OfflineYtdlp::make_blob(const std::string& name, std::uint64_t bytes) {
  const auto path = dir_ / name;
  write_file(path, std::string(bytes, 'q'));
  return path;
}

std::vector<std::string> OfflineYtdlp::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ / "calls");
  // Before any run there is no calls file, so the list is empty.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace quelvo::testing

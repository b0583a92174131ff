#pragma once
// Helpers for running the real program in a test, beside the virtual X display of
// support/x_server.hpp: a child process with its own environment and captured output, and a
// TikFinity relay stand-in. Each object is owned by one test and stops what it started when it goes.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/x_server.hpp"

namespace quelvo::testing {

// A child process: `env` replaces the whole environment; standard output and error go to
// files in `out_dir`.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const std::filesystem::path& out_dir);
  ~Child();  // kills a child still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const noexcept { return pid_; }
  void signal(int sig) const;
  // The exit status once it ended within `timeout` (128 + signal for a killed child).
  std::optional<int> wait(std::chrono::milliseconds timeout);
  std::string out() const;
  std::string err() const;
  // Waits until standard output or error holds `text`.
  bool wait_output(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

class OfflineYtdlp;

// Makes the offline yt-dlp answer "!dj prueba" with one 30 s tone titled `title` (the stand-in's
// own title when empty); false when ffmpeg could not make the tone.
bool answer_prueba_with_a_tone(OfflineYtdlp& yt, const std::string& title = {});

// Writes settings under `home` (its default place) that name the offline yt-dlp: with none, the
// copy beside the executable would run and go online.
void name_offline_ytdlp(const std::filesystem::path& home, const OfflineYtdlp& yt);

// What a failed program test prints to explain itself: the program's log file under `home`
// (its default place), then its standard output and standard error.
std::string explain(const Child& child, const std::filesystem::path& home);

// The last line of `text` (a log), without its line end.
std::string last_line(const std::string& text);

// The environment of a streamer's start: a temporary HOME without XDG overrides, no colours,
// the default log filter, the X display (or none when empty), no Wayland, SDL's own choice of
// video driver and the audio driver named; `more` changes anything further.
std::map<std::string, std::string> streamer_environment(const std::filesystem::path& home, const std::string& display,
                                                        const std::string& audio_driver,
                                                        const std::map<std::string, std::string>& more = {});


// The environment of this process with changes (an empty value removes the variable), for a
// child whose leak check is off (see the definition).
std::map<std::string, std::string> environment_with(const std::map<std::string, std::string>& changes);

// A relay stand-in on 127.0.0.1:`port`: each connection gets the greeting messages, then
// whatever `send` gives it; it reads until the peer goes.
class Relay {
 public:
  explicit Relay(std::uint16_t port, std::vector<std::string> greeting = {});
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Sends a text message to the connection of the moment; false when there is none.
  bool send(const std::string& text);
  int connections() const;

 private:
  struct Conn;
  void accept_next();
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  std::vector<std::string> greeting_;
  mutable std::mutex mutex_;
  std::shared_ptr<Conn> live_;
  std::vector<std::weak_ptr<Conn>> conns_;  // every connection, to close them all at the end
  int connections_ = 0;
  std::thread thread_;
};

// A relay stand-in on the program's default address (127.0.0.1:21213). While another test run
// on this machine holds the port, waits for it, for at most `wait`; nullptr after that.
std::unique_ptr<Relay> default_relay(std::vector<std::string> greeting = {},
                                     std::chrono::seconds wait = std::chrono::seconds(180));

// A relay chat message for `comment` by `user`, in TikFinity's envelope.
std::string chat_message(const std::string& comment, const std::string& user, int n);

}  // namespace quelvo::testing

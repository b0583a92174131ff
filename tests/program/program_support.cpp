/*
 * Runs the real program as a child process and stands in for the chat relay it connects to. Child
 * forks, points the child's standard streams at files in the output directory, closes every other
 * descriptor and execs the program with a wholly replaced environment. wait polls waitpid and
 * keeps the status, so the destructor and signal leave a reaped child alone. environment_with and
 * streamer_environment build that environment from this process's own. Relay serves WebSocket on
 * one background io_context thread: each handshaken connection gets the greeting, becomes the live
 * one that send writes to from the test's thread, and is read until the peer closes.
 */
#include "program_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "config/config.hpp"
#include "config/toml_write.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace quelvo::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// --- Child ---

std::map<std::string, std::string> environment_with(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> env;
  // Entries without '=' are dropped; the map keeps one value per name.
  for (char** e = environ; *e; ++e) {
    const std::string kv(*e);
    const auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Under AddressSanitizer the child's leak check stays off: at exit the GL driver, fontconfig,
  // D-Bus and SDL leave allocations that cannot be suppressed by name (the GL driver is
  // already unloaded when the check runs). The program's own code is leak-checked by its
  // unit tests; every other sanitizer check stays on here.
  const auto asan = env.find("ASAN_OPTIONS");
  // Any options already set are kept ahead of the new one, e.g. "halt_on_error=1" becomes
  // "halt_on_error=1:detect_leaks=0"; unset or empty gives just "detect_leaks=0".
  env["ASAN_OPTIONS"] = (asan == env.end() || asan->second.empty() ? "" : asan->second + ":") + "detect_leaks=0";
  // Applied after the ASan line, so a change naming ASAN_OPTIONS replaces it, and an empty value
  // removes it.
  for (const auto& [k, v] : changes) {
    if (v.empty()) env.erase(k);
    else env[k] = v;
  }
  return env;
}

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::filesystem::path& out_dir)
    : out_(out_dir / "stdout.txt"), err_(out_dir / "stderr.txt") {
  // argv and envp point into envs, prog and a, all built before fork, so the child only opens,
  // duplicates descriptors and execs.
  std::vector<std::string> envs;
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = program;
  argv.push_back(prog.data());
  std::vector<std::string> a = args;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  // A failed fork leaves pid_ at -1, which the pid_ > 0 checks in signal and the destructor then
  // skip.
  pid_ = ::fork();
  if (pid_ == 0) {
    // Opened in the child, so the parent holds no descriptor; each start truncates the previous
    // run's files.
    const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int n = ::open("/dev/null", O_RDONLY);
    ::dup2(n, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // Nothing else of the test's goes with the program: a relay's listening socket kept open
    // by a program that outlived its test would hold the port for the next one.
    ::close_range(3, ~0U, 0);
    ::execve(prog.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
}

Child::~Child() {
  // Only a child not yet reaped is killed and reaped; once wait has stored status_, the pid may
  // belong to another process and is not signalled.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void Child::signal(int sig) const {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto end = std::chrono::steady_clock::now() + timeout;
  // A do-while, so even a zero timeout checks once; otherwise polls every 10 ms until the
  // deadline.
  do {
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // A normal exit gives its own code; a child killed by SIGTERM (15) gives 128 + 15 = 143.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

// Read from the files on each call, so repeated calls see output as the child writes it.
std::string Child::out() const { return read_file(out_); }
std::string Child::err() const { return read_file(err_); }

bool Child::wait_output(const std::string& text, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return out().find(text) != std::string::npos || err().find(text) != std::string::npos; },
                    timeout);
}

std::string explain(const Child& child, const std::filesystem::path& home) {
  const auto log = home / ".config/quelvo/logs/quelvo.log";
  std::string out = "\n--- log file " + log.string() + " ---\n";
  out += std::filesystem::exists(log) ? read_file(log) : std::string("(none)\n");
  out += "--- standard output ---\n" + child.out();
  out += "--- standard error ---\n" + child.err();
  return out;
}

std::string last_line(const std::string& text) {
  // Trailing line ends are skipped first: "a\nb\n\n" gives "b"; empty text or only line ends gives
  // "".
  const auto end = text.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const auto before = text.rfind('\n', end);
  const auto start = before == std::string::npos ? 0 : before + 1;
  return text.substr(start, end + 1 - start);
}

bool answer_prueba_with_a_tone(OfflineYtdlp& yt, const std::string& title) {
  FakeVideo video;
  if (!title.empty()) video.title = title;
  video.duration = 30.0;
  FakeFormat format;
  format.file = yt.make_tone("tono.m4a", 30.0);
  if (format.file.empty()) return false;
  video.formats.push_back(format);
  yt.add("ytsearch1:prueba", video);
  return true;
}

void name_offline_ytdlp(const std::filesystem::path& home, const OfflineYtdlp& yt) {
  config::Config settings;
  settings.tools.ytdlp_path = yt.program();
  write_file(home / ".config/quelvo/config.toml", config::serialize_config(settings).value());
}

std::map<std::string, std::string> streamer_environment(const std::filesystem::path& home, const std::string& display,
                                                        const std::string& audio_driver,
                                                        const std::map<std::string, std::string>& more) {
  // Empty values here remove the variable through environment_with, so the XDG overrides,
  // WAYLAND_DISPLAY and SDL_VIDEODRIVER are unset, as is DISPLAY when `display` is empty.
  std::map<std::string, std::string> changes{{"HOME", home.string()},
                                             {"XDG_CONFIG_HOME", ""},
                                             {"XDG_DATA_HOME", ""},
                                             {"DISPLAY", display},
                                             {"WAYLAND_DISPLAY", ""},
                                             {"SDL_VIDEODRIVER", ""},
                                             {"SDL_AUDIODRIVER", audio_driver},
                                             {"NO_COLOR", "1"},
                                             {"QUELVO_LOG", ""}};
  // `more` wins over the defaults above, including setting one of them to empty to remove it.
  for (const auto& [k, v] : more) changes[k] = v;
  return environment_with(changes);
}


// --- Relay ---

struct Relay::Conn {
  explicit Conn(tcp::socket s) : ws(std::move(s)) {}
  beast::websocket::stream<tcp::socket> ws;
  bool open = false;
};

Relay::Relay(std::uint16_t port, std::vector<std::string> greeting) : greeting_(std::move(greeting)) {
  // A bind failure throws boost::system::system_error out of the constructor, which default_relay
  // catches to retry.
  acceptor_.open(tcp::v4());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  acceptor_.listen();
  accept_next();
  // accept_next is queued before the thread starts, so run() has work and does not return at once.
  thread_ = std::thread([this] { io_.run(); });
}

Relay::~Relay() {
  // Posted so the acceptor and sockets are touched only on the io thread, never concurrently with
  // its handlers.
  asio::post(io_, [this] {
    beast::error_code ec;
    acceptor_.close(ec);
    std::lock_guard lock(mutex_);
    for (const auto& weak : conns_)
      if (auto c = weak.lock()) c->ws.next_layer().close(ec);
  });
  // The closed sockets end their reads, which frees each connection's reader; the loop then runs
  // out of work. Stopped by force only if that takes too long.
  for (int i = 0; i < 200 && !io_.stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  io_.stop();
  thread_.join();
}

void Relay::accept_next() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    // Handlers own the connection; conns_ keeps only weak references, so a finished connection is
    // freed.
    auto conn = std::make_shared<Conn>(std::move(socket));
    {
      std::lock_guard lock(mutex_);
      conns_.push_back(conn);
    }
    conn->ws.async_accept([this, conn](beast::error_code ec2) {
      if (ec2) return;
      conn->ws.text(true);
      // The greeting is written synchronously in order; a write error abandons the connection
      // before it counts as live or connected.
      for (const auto& m : greeting_) {
        beast::error_code wec;
        conn->ws.write(asio::buffer(m), wec);
        if (wec) return;
      }
      {
        std::lock_guard lock(mutex_);
        conn->open = true;
        // The newest connection replaces any earlier live one; connections_ counts only those that
        // received the whole greeting.
        live_ = conn;
        ++connections_;
      }
      // Read until the peer goes, so that its Close is answered.
      auto buffer = std::make_shared<beast::flat_buffer>();
      auto reader = std::make_shared<std::function<void()>>();
      *reader = [this, conn, buffer, reader] {
        conn->ws.async_read(*buffer, [this, conn, buffer, reader](beast::error_code rec, std::size_t) {
          if (rec) {
            std::lock_guard lock(mutex_);
            conn->open = false;
            // Only the current live connection is cleared, so an older one ending does not hide a
            // newer.
            if (live_ == conn) live_.reset();
            *reader = nullptr;  // break the cycle
            return;
          }
          buffer->clear();
          (*reader)();
        });
      };
      (*reader)();
    });
    accept_next();
  });
}

bool Relay::send(const std::string& text) {
  std::promise<bool> done;
  auto fut = done.get_future();
  // `done` is captured by reference because fut.get() below blocks until it is set; called from
  // the io thread itself, send would wait forever.
  asio::post(io_, [this, text, &done] {
    std::shared_ptr<Conn> c;
    {
      std::lock_guard lock(mutex_);
      c = live_;
    }
    if (!c || !c->open) return done.set_value(false);
    beast::error_code ec;
    c->ws.write(asio::buffer(text), ec);
    done.set_value(!ec);
  });
  return fut.get();
}

int Relay::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::unique_ptr<Relay> default_relay(std::vector<std::string> greeting, std::chrono::seconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    try {
      return std::make_unique<Relay>(21213, greeting);
    } catch (const boost::system::system_error& e) {
      // Only address-in-use is retried, every 200 ms, until `wait` has passed; any other bind
      // error gives nullptr at once.
      if (e.code() != boost::asio::error::address_in_use || std::chrono::steady_clock::now() >= end) return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// chat_message("hola", "ana", 1) gives userId "1001" and msgId "m1"; comment and user go in
// unescaped, so they must hold no quote or backslash to keep the JSON whole.
std::string chat_message(const std::string& comment, const std::string& user, int n) {
  return fmt::format(
      R"({{"event":"chat","data":{{"comment":"{}","uniqueId":"{}","nickname":"{}","userId":"{}","msgId":"m{}",)"
      R"("isModerator":false,"isSubscriber":false,"isHost":false,"followRole":0}}}})",
      comment, user, user, 1000 + n, n);
}

}  // namespace quelvo::testing

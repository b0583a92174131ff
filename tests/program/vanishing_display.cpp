/*
 * Implements the forwarding display. The constructor claims a free display number through its lock
 * file and abstract socket, then starts the acceptor thread. `accept_loop` pairs each program
 * connection with a new connection to the real server in a shared `Link` and starts two `pass`
 * threads, one per direction. `vanish` can be called by the test, the acceptor or a `pass` thread;
 * it runs once, shuts down every link and writes to the wake pipe so the acceptor stops listening.
 * A `Link` closes its descriptors only when the list and both of its threads have all dropped it.
 */
#include "vanishing_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fmt/format.h>

namespace quelvo::testing {

namespace {

// For example, 7 gives "/tmp/.X11-unix/X7". It serves both as the file a running server leaves and
// as the abstract name.
std::string socket_name(int display) { return fmt::format("/tmp/.X11-unix/X{}", display); }

// `name` in the abstract namespace, where X servers listen beside their socket file.
sockaddr_un abstract_address(const std::string& name, socklen_t& length) {
  // Value-initialised, so `sun_path[0]` stays zero, which marks the abstract namespace.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // The length ends right after the name, with no terminator. "/tmp/.X11-unix/X7" has 17
  // characters, so the length is the offset plus 18.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

// Returns -1 on any failure and leaves no socket open.
int connect_abstract(const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  socklen_t length = 0;
  const sockaddr_un address = abstract_address(name, length);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sizes both control buffers, so one message carries at most 16 descriptors.
constexpr std::size_t MAX_FDS = 16;

}  // namespace

struct VanishingDisplay::Link {
  int index = 0;  // 1 for the program's first connection
  int program = -1, server = -1;
  // Written only by the thread that passes this link's program-to-server bytes.
  std::uint64_t sent = 0;  // by the program, on its own thread
  // Shutdown, not close: a `recvmsg` blocked in either thread returns 0 and the program sees the
  // server's end close. The descriptor numbers stay taken until `~Link`.
  void cut() const {
    ::shutdown(program, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
  }
  ~Link() {
    ::close(program);
    ::close(server);
  }
};

// ":99" parses to 99. Numbers 600 to 999 are tried until one has no socket file, its lock can be
// created, and its abstract name can be bound.
VanishingDisplay::VanishingDisplay(const std::string& server, VanishAt at)
    : server_path_(socket_name(std::stoi(server.substr(1)))), at_(at) {
  for (int n = 600; n < 1000 && listener_ < 0; ++n) {
    if (::access(socket_name(n).c_str(), F_OK) == 0) continue;
    const std::string lock = fmt::format("/tmp/.X{}-lock", n);
    // `O_EXCL` fails if the lock already exists, so two claimants never share a number.
    const int lock_fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (lock_fd < 0) continue;
    // As an X server writes it: a live pid keeps other servers off this number.
    const std::string pid = fmt::format("{:>10}\n", ::getpid());
    (void)!::write(lock_fd, pid.data(), pid.size());
    ::close(lock_fd);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = abstract_address(socket_name(n), length);
    // Binding fails if anything already holds that abstract name. The lock is then removed and the
    // next number tried.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 16) == 0) {
      listener_ = fd;
      display_ = fmt::format(":{}", n);
      lock_file_ = lock;
      break;
    }
    if (fd >= 0) ::close(fd);
    ::unlink(lock.c_str());
  }
  // No free number: `ok()` is false and no thread runs.
  if (listener_ < 0) return;
  // The pipe is how `vanish` interrupts the acceptor's `poll`.
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined before `threads_` is taken, so no `pass` thread is added after the swap.
// Every `pass` thread ends because `vanish` has cut every link.
VanishingDisplay::~VanishingDisplay() {
  if (acceptor_.joinable()) {
    vanish();
    acceptor_.join();
  }
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  links_.clear();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (!lock_file_.empty()) ::unlink(lock_file_.c_str());
}

void VanishingDisplay::vanish() {
  // Only the first call cuts and wakes; later calls return at once.
  if (vanished_.exchange(true)) return;
  {
    // `accept_loop` holds this mutex while it adds a link and checks `vanished_`. A new link is
    // therefore either cut here or cut there.
    std::lock_guard lock(mutex_);
    for (const auto& link : links_) link->cut();
  }
  // The byte is never read, so the pipe stays readable and the loop cannot sleep again.
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
}

void VanishingDisplay::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    // Stops even when a connection is waiting; an unaccepted connection is refused once the
    // listener closes.
    if (fds[1].revents != 0 || vanished_) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int program = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (program < 0) continue;
    // Counts from 1. With `at_` = {2, 0}, the second connection is closed before any byte passes
    // and the display vanishes.
    const int index = connections_.fetch_add(1) + 1;
    if (index == at_.connection && at_.sent_bytes == 0) {
      ::close(program);
      vanish();
      break;
    }
    auto link = std::make_shared<Link>();
    link->index = index;
    link->program = program;
    link->server = connect_abstract(server_path_);
    std::lock_guard lock(mutex_);
    links_.push_back(link);
    // A failed server connection is still listed and cut, so the program sees it close.
    if (link->server < 0 || vanished_) {
      link->cut();
      continue;
    }
    threads_.emplace_back([this, link] { pass(link, true); });
    threads_.emplace_back([this, link] { pass(link, false); });
  }
  // Nothing listens any more: a new connection is refused, as with no server at all.
  ::close(listener_);
}

// Passes chunks one way until end of stream or an error, then cuts the link so the other direction
// ends too.
void VanishingDisplay::pass(std::shared_ptr<Link> link, bool from_program) {
  const int from = from_program ? link->program : link->server;
  const int to = from_program ? link->server : link->program;
  std::vector<char> buffer(64 * 1024);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MAX_FDS)];
  for (;;) {
    iovec io{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(from, &msg, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    // 0 means the peer closed or the link was cut.
    if (got <= 0) break;
    // Descriptors (MIT-SHM) go along with the bytes they came with.
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        // The number of descriptors in this control message.
        const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const int* data = reinterpret_cast<const int*>(CMSG_DATA(c));
        fds.insert(fds.end(), data, data + n);
      }
    if (from_program) {
      link->sent += static_cast<std::uint64_t>(got);
      const std::uint64_t total = sent_.fetch_add(static_cast<std::uint64_t>(got)) + static_cast<std::uint64_t>(got);
      const bool here = at_.connection == 0 || at_.connection == link->index;
      // Both kinds of count include the current chunk, so a crossing chunk is dropped whole. With
      // {1, 1000}, chunks of 600 then 500 on connection 1 make 1100: the 500-byte chunk is never
      // forwarded.
      if (at_.sent_bytes != 0 && here && (at_.connection == 0 ? total : link->sent) >= at_.sent_bytes) {
        // These descriptors would otherwise stay open in this process.
        for (int fd : fds) ::close(fd);
        vanish();
        break;
      }
    }
    io.iov_len = static_cast<std::size_t>(got);
    msghdr out{};
    out.msg_iov = &io;
    out.msg_iovlen = 1;
    alignas(cmsghdr) char out_control[CMSG_SPACE(sizeof(int) * MAX_FDS)];
    if (!fds.empty()) {
      out.msg_control = out_control;
      // Sized to the descriptors actually received, not to `MAX_FDS`.
      out.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      cmsghdr* c = CMSG_FIRSTHDR(&out);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t put = 0;
    // With `MSG_NOSIGNAL`, a closed peer gives an error instead of `SIGPIPE` killing the test
    // process.
    while ((put = ::sendmsg(to, &out, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    // The message carried its own references, so these copies close whether the send worked or
    // not.
    for (int fd : fds) ::close(fd);
    if (put < 0) break;
    // A short send leaves the rest to plain writes (without the descriptors, already sent).
    for (auto done = static_cast<std::size_t>(put); done < static_cast<std::size_t>(got);) {
      const ssize_t n = ::send(to, buffer.data() + done, static_cast<std::size_t>(got) - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // A zero or failed send cuts both directions at once.
      if (n <= 0) {
        link->cut();
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  link->cut();
}

}  // namespace quelvo::testing

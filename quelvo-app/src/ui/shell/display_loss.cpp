#include "ui/shell/display_loss.hpp"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>

#include <X11/Xlib.h>

#include "log/log.hpp"
#include "platform/thread_name.hpp"
#include "player/sdl_subsystems.hpp"

namespace quelvo::ui {

namespace {

// Everything here may be read by a signal handler: lock-free atomics and plain system calls.
std::atomic<bool> lost{false};
std::atomic<bool> reached{false};      // a connection opened in this run
std::atomic<bool> open_failed{false};  // a connection could not be opened
std::atomic<int> window_fd{-1};
std::atomic<int> ending_fd{-1};    // the LossEnding's eventfd while it is armed

// The descriptors of the connections open now, each stored plus one (0: a free slot).
constexpr int MAX_CONNECTIONS = 16;
std::atomic<int> open_connections[MAX_CONNECTIONS];

// The span of the GUI thread: IDLE, OPEN, or CLAIMED once the ending has taken over.
enum SpanState : int { IDLE, OPEN, CLAIMED };
std::atomic<int> span_state{IDLE};
std::atomic<pid_t> span_tid{0};
std::atomic<std::thread::id> span_thread{};
thread_local int span_depth = 0;
thread_local int opening_depth = 0;  // inside XOpenDisplay, before its exit handler is set

std::atomic<bool> parked{false};
std::atomic<std::thread::id> parked_thread{};

struct sigaction previous_segv{}, previous_bus{};
XErrorHandler previous_error = nullptr;  // set on the first XOpenDisplay

std::mutex save_mutex;
std::function<void()> pending_save;

void wake(const std::atomic<int>& fd) noexcept {
  const int f = fd.load(std::memory_order_acquire);
  if (f < 0) return;
  const std::uint64_t one = 1;
  while (::write(f, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void note_loss() noexcept {
  lost.store(true, std::memory_order_release);
  wake(window_fd);
  wake(ending_fd);
}

void remember_connection(int fd) noexcept {
  for (auto& slot : open_connections) {
    int free = 0;
    if (slot.compare_exchange_strong(free, fd + 1)) return;
  }
}

void forget_connection(int fd) noexcept {
  for (auto& slot : open_connections) {
    int mine = fd + 1;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

// Whether the server end of an open connection has closed: the server has gone. Only system
// calls, for the fault handler.
bool server_gone() noexcept {
  for (const auto& slot : open_connections) {
    const int v = slot.load(std::memory_order_acquire);
    if (v == 0) continue;
    pollfd p{v - 1, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
  }
  return false;
}

bool in_my_span() noexcept {
  return span_state.load(std::memory_order_acquire) != IDLE && span_tid.load(std::memory_order_acquire) == ::gettid();
}

void write_all(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(2, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void tell_and_exit() noexcept {
  write_all("Error: ");
  write_all(DISPLAY_LOST);
  write_all("\n");
  ::_exit(1);
}

double seconds_since(const timespec& start) noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// The calling thread cannot go on: the ending's thread takes over, and this one waits for the
// process to end. Only system calls: it may run in a fault handler.
[[noreturn]] void park() noexcept {
  parked_thread.store(std::this_thread::get_id(), std::memory_order_release);
  parked.store(true, std::memory_order_release);
  wake(ending_fd);
  if (ending_fd.load(std::memory_order_acquire) < 0) tell_and_exit();
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (seconds_since(start) < static_cast<double>(LAST_RESORT_BOUND.count())) {
    timespec pause{0, 100'000'000};
    ::nanosleep(&pause, nullptr);
  }
  tell_and_exit();
}

// Returns, for every connection: a thread that can go on sees the mark.
int on_io_error(Display*) {
  note_loss();
  if (opening_depth > 0 || in_my_span()) park();
  return 0;
}

void on_connection_lost(Display*, void*) {}

// Before the loss, errors go where they went; after it they are the dead connection's echoes.
int on_x_error(Display* display, XErrorEvent* event) {
  if (lost.load(std::memory_order_acquire)) return 0;
  return previous_error ? previous_error(display, event) : 0;
}

// The GL driver and cairo talk to the server through XCB or go on after Xlib's handlers, and
// then read a missing reply and fault. In a span a fault of its thread with the server gone is
// that loss; any other fault keeps its usual end (the handler before ours, once it repeats).
void on_fault(int sig, siginfo_t*, void*) {
  if (in_my_span() && server_gone()) {
    note_loss();
    park();
  }
  sigaction(sig, sig == SIGSEGV ? &previous_segv : &previous_bus, nullptr);
}

void install_fault_handlers() noexcept {
  struct sigaction fault{};
  fault.sa_sigaction = on_fault;
  fault.sa_flags = SA_SIGINFO;
  sigemptyset(&fault.sa_mask);
  sigaction(SIGSEGV, &fault, &previous_segv);
  sigaction(SIGBUS, &fault, &previous_bus);
}

void restore_fault_handlers() noexcept {
  sigaction(SIGSEGV, &previous_segv, nullptr);
  sigaction(SIGBUS, &previous_bus, nullptr);
}

void install_process_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetIOErrorHandler(on_io_error);
    previous_error = XSetErrorHandler(on_x_error);
  });
}

}  // namespace

bool display_lost() noexcept { return lost.load(std::memory_order_acquire); }

bool display_unreachable() noexcept { return open_failed.load(std::memory_order_acquire); }

void log_display_lost() {
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) log::warn("quelvo::ui", DISPLAY_LOST);
}

void wake_on_display_loss(int fd) noexcept { window_fd.store(fd, std::memory_order_release); }

bool display_went_away() {
  if (!reached.load(std::memory_order_acquire)) return false;
  if (Display* d = XOpenDisplay(nullptr)) {
    XCloseDisplay(d);
    return false;
  }
  note_loss();
  return true;
}

FragileSpan::FragileSpan() noexcept {
  if (span_depth++ > 0) return;  // inside the outer span
  int expected = IDLE;
  if (!span_state.compare_exchange_strong(expected, OPEN, std::memory_order_acq_rel)) {
    if (expected == CLAIMED) park();
    return;  // another thread's span: not fragile here
  }
  span_thread.store(std::this_thread::get_id(), std::memory_order_release);
  span_tid.store(::gettid(), std::memory_order_release);
  install_fault_handlers();
  outer_ = true;
}

FragileSpan::~FragileSpan() {
  --span_depth;
  if (!outer_) return;
  int expected = OPEN;
  if (!span_state.compare_exchange_strong(expected, IDLE, std::memory_order_acq_rel)) park();  // the ending runs
  span_tid.store(0, std::memory_order_release);
  restore_fault_handlers();
}

LossEnding::LossEnding(std::function<void()> ending) : ending_(std::move(ending)) {
  fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0) return;  // unarmed: a thread that cannot go on tells the loss and exits
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  ending_fd.store(fd_, std::memory_order_release);
  if (lost.load(std::memory_order_acquire)) wake(ending_fd);
}

LossEnding::~LossEnding() {
  ending_fd.store(-1, std::memory_order_release);
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  if (fd_ >= 0) ::close(fd_);
}

void LossEnding::run() {
  platform::set_current_thread_name("quelvo-display");
  std::optional<std::chrono::steady_clock::time_point> leave_by;
  for (;;) {
    int timeout = -1;
    if (leave_by) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*leave_by - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout) < 0 && errno != EINTR) return;
    std::uint64_t count = 0;
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    if (ending_fd.load(std::memory_order_acquire) < 0) return;  // disarmed
    if (!lost.load(std::memory_order_acquire)) continue;
    if (parked.load(std::memory_order_acquire)) {
      span_state.store(CLAIMED, std::memory_order_release);
      end(parked_thread.load(std::memory_order_acquire));
    }
    if (span_state.load(std::memory_order_acquire) != OPEN) {
      leave_by.reset();  // the GUI thread meets the loss outside a span: the normal shut-down
      continue;
    }
    // Another thread met the loss; the span's own thread has not reached it yet.
    if (!leave_by) leave_by = std::chrono::steady_clock::now() + SPAN_LEAVE_BOUND;
    if (std::chrono::steady_clock::now() < *leave_by) continue;
    int expected = OPEN;
    if (span_state.compare_exchange_strong(expected, CLAIMED, std::memory_order_acq_rel))
      end(span_thread.load(std::memory_order_acquire));
    leave_by.reset();
  }
}

void LossEnding::end(std::thread::id stuck) {
  // Met inside SDL's video start, whose lock the audio thread's start would wait on forever.
  player::give_up_sdl_lock_of(stuck);
  try {
    log_display_lost();
    std::function<void()> save;
    {
      std::lock_guard lock(save_mutex);
      save = pending_save;
    }
    if (save) save();
    ending_();
  } catch (...) {
    // Out of memory: what was done is done.
  }
  tell_and_exit();
}

void save_on_display_loss(std::function<void()> save) {
  std::lock_guard lock(save_mutex);
  pending_save = std::move(save);
}

void keep_x_error_handlers(const std::function<void()>& init) {
  const XIOErrorHandler io = XSetIOErrorHandler(nullptr);
  XSetIOErrorHandler(io);
  const XErrorHandler error = XSetErrorHandler(nullptr);
  XSetErrorHandler(error);
  init();
  XSetIOErrorHandler(io);
  XSetErrorHandler(error);
}

}  // namespace quelvo::ui

// Every connection the process opens, through Xlib's own function: the handlers above from its
// first request (Xlib's own exit handler would end the process from inside the open), and the
// connection known until it is closed.
extern "C" Display* XOpenDisplay(const char* name) {
  using Open = Display* (*)(const char*);
  static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "XOpenDisplay"));
  if (!real) return nullptr;
  quelvo::ui::install_process_handlers();
  ++quelvo::ui::opening_depth;
  Display* display = real(name);
  --quelvo::ui::opening_depth;
  if (!display) {
    quelvo::ui::open_failed.store(true, std::memory_order_release);
    return nullptr;
  }
  XSetIOErrorExitHandler(display, quelvo::ui::on_connection_lost, nullptr);
  quelvo::ui::remember_connection(ConnectionNumber(display));
  quelvo::ui::reached.store(true, std::memory_order_release);
  return display;
}

extern "C" int XCloseDisplay(Display* display) {
  using Close = int (*)(Display*);
  static const auto real = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "XCloseDisplay"));
  if (!real) return 0;
  if (display) quelvo::ui::forget_connection(ConnectionNumber(display));
  return real(display);
}

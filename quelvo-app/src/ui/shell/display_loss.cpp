#include "ui/shell/display_loss.hpp"

#include <dlfcn.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include <X11/Xlib.h>

namespace quelvo::ui {

namespace {

std::atomic<bool> lost{false};
std::atomic<int> wake_fd{-1};
std::atomic<bool> fragile{false};
std::atomic<void (*)() noexcept> last_resort{nullptr};
std::atomic<int> first_connection_fd{-1};  // SDL's main connection, the first one opened
struct sigaction previous_segv{}, previous_bus{};
// Set on the first XOpenDisplay, before any connection can break.
XErrorHandler previous_error = nullptr;

void leave_if_fragile() noexcept {
  if (!fragile.load(std::memory_order_acquire)) return;
  if (auto last = last_resort.load(std::memory_order_acquire)) {
    static std::atomic<bool> leaving{false};
    if (!leaving.exchange(true)) last();
    for (;;) ::pause();  // another thread met the loss too and is ending the process
  }
}

void mark_lost() noexcept {
  lost.store(true, std::memory_order_release);
  leave_if_fragile();
  const int fd = wake_fd.load(std::memory_order_acquire);
  if (fd < 0) return;
  const std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Returns instead of ending the process, for every connection: the window sees the mark.
int on_io_error(Display*) {
  mark_lost();
  return 0;
}

void on_connection_lost(Display*, void*) { mark_lost(); }

// Before the loss, errors go where they went; after it they are the dead connection's echoes.
int on_x_error(Display* display, XErrorEvent* event) {
  if (lost.load(std::memory_order_acquire)) return 0;
  return previous_error ? previous_error(display, event) : 0;
}

// The server's end of the first connection has closed (only system calls: a signal handler).
bool first_connection_closed() noexcept {
  const int fd = first_connection_fd.load(std::memory_order_acquire);
  if (fd < 0) return false;
  char byte = 0;
  const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got == 0 || (got < 0 && (errno == ECONNRESET || errno == EPIPE));
}

// The GL driver and cairo talk to the server through XCB or go on after Xlib's handlers, and
// then read a missing reply and fault. In a fragile span a fault with the server gone is that
// loss; any other fault keeps its usual end.
void on_fault(int sig, siginfo_t*, void*) {
  if (first_connection_closed()) {
    lost.store(true, std::memory_order_release);
    alarm(10);  // should the last resort hang on a lock the fault left taken
    leave_if_fragile();
  }
  sigaction(sig, sig == SIGSEGV ? &previous_segv : &previous_bus, nullptr);
}

void install_process_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetIOErrorHandler(on_io_error);
    previous_error = XSetErrorHandler(on_x_error);
  });
}

}  // namespace

void wake_on_display_loss(int fd) noexcept { wake_fd.store(fd, std::memory_order_release); }

bool display_lost() noexcept { return lost.load(std::memory_order_acquire); }

void on_loss_in_fragile_span(void (*last)() noexcept) noexcept { last_resort.store(last, std::memory_order_release); }

bool set_fragile_span(bool now) noexcept {
  const bool before = fragile.exchange(now, std::memory_order_acq_rel);
  if (before == now) return before;
  if (now) {
    struct sigaction fault{};
    fault.sa_sigaction = on_fault;
    fault.sa_flags = SA_SIGINFO;
    sigemptyset(&fault.sa_mask);
    sigaction(SIGSEGV, &fault, &previous_segv);
    sigaction(SIGBUS, &fault, &previous_bus);
  } else {
    sigaction(SIGSEGV, &previous_segv, nullptr);
    sigaction(SIGBUS, &previous_bus, nullptr);
  }
  // A loss met just before the span began is ended like one met inside it.
  if (now && lost.load(std::memory_order_acquire)) leave_if_fragile();
  return before;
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

// Every connection the process opens, through Xlib's own function, with the exit handler above.
extern "C" Display* XOpenDisplay(const char* name) {
  using Open = Display* (*)(const char*);
  static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "XOpenDisplay"));
  if (!real) return nullptr;
  quelvo::ui::install_process_handlers();
  Display* display = real(name);
  if (!display) return nullptr;
  XSetIOErrorExitHandler(display, quelvo::ui::on_connection_lost, nullptr);
  int none = -1;
  quelvo::ui::first_connection_fd.compare_exchange_strong(none, ConnectionNumber(display));
  return display;
}

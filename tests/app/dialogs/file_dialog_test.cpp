#include "ui/dialogs/file_dialog.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include "log/capture.hpp"
#include "support/temp_dir.hpp"
#include "support/x_client.hpp"
#include "support/x_server.hpp"

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;

// Closes `w` as a window manager's close button does.
// GTK that cannot start (no display answers here) is told, not silently skipped: the cause is
// logged at WARN and handed back for the window; a later call tries again. First in this file:
// once GTK has started in a process it stays on its display.
TEST(FileDialog, GtkThatCannotStartIsLoggedAndToldAndTriedAgainLater) {
  const char* before = std::getenv("DISPLAY");
  const std::string kept = before ? before : "";
  ::setenv("DISPLAY", ":65000", 1);  // nothing listens there
  ::unsetenv("WAYLAND_DISPLAY");
  log::Capture cap;
  const OpenFileRequest request{"Elegir yt-dlp (prueba)", {{"Ejecutable", true, {}}}, std::nullopt};
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto got = pick_file(request);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "GTK no pudo iniciarse en esta pantalla");
  }
  const auto warned = cap.find("no se pudo abrir el selector de archivos", "quelvo::ui");
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  EXPECT_EQ(no_dialog_text("GTK no pudo iniciarse en esta pantalla"),
            "No se pudo abrir el selector de archivos (GTK no pudo iniciarse en esta pantalla). Escribe la ruta de "
            "yt-dlp en el campo.");
  if (before) ::setenv("DISPLAY", kept.c_str(), 1);
  else ::unsetenv("DISPLAY");
}

// The dialog's toolkit is loaded when the dialog first opens: it must still open on the
// display, show its title, and hand back nothing when it is closed without a choice.
TEST(FileDialog, OpensOnTheDisplayAndAClosedDialogChoosesNothing) {
  testing::Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  testing::TempDir folder;

  const OpenFileRequest request{"Elegir yt-dlp (prueba)", {{"Ejecutable", true, {}}}, folder.path()};
  auto chosen = std::async(std::launch::async, [&] { return pick_file(request); });
  // A dialog left open would hold the test at its end: a failure ends the server instead.
  struct EndServerOnFailure {
    testing::Xvfb& x;
    ~EndServerOnFailure() {
      if (::testing::Test::HasFailure()) x.kill();
    }
  } end_server{x};

  testing::XClient xc(x.display());  // closed before a failure ends the server
  ASSERT_TRUE(xc.ok());
  Window dialog = 0;
  // The toolkit's first load is slow on a busy machine.
  const bool shown = testing::wait_until([&] { return (dialog = xc.window_named(request.title)) != 0; }, 60s);
  ASSERT_TRUE(shown) << "no dialog titled \"" << request.title << "\" on the display";
  xc.ask_to_close(dialog);
  ASSERT_EQ(chosen.wait_for(60s), std::future_status::ready) << "the closed dialog did not return";
  const auto got = chosen.get();
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_FALSE(got->has_value());
}

}  // namespace
}  // namespace quelvo::ui

#pragma once
// ui/settings: the settings panel, its widget model and the yt-dlp location line.
//
// The settings panel: the window's only editor of the configuration. It edits the app's
// WorkingSettings in place and reports each change and which field has the keyboard to them;
// they decide when to save. GUI thread only, inside a frame.
#include <string_view>

namespace quelvo::ui {

class MainApp;
class FocusRing;

// Its controls join `ring`, the window's keyboard focus.
void draw_settings(MainApp& app, FocusRing& ring);
// 8 points of space, then the title upper-cased at 11 points in the muted colour; it heads
// the controls below it for `ring`'s scrolling (FocusRing::heading).
void settings_heading(FocusRing& ring, std::string_view title);
// A caption at 11 points in the muted colour, with no space before it.
void settings_hint(std::string_view text);
// The "Examinar…" action: the GTK file chooser, blocking the GUI thread while it is open.
void browse_ytdlp_executable(MainApp& app);

}  // namespace quelvo::ui

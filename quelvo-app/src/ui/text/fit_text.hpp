#pragma once
// Fitting one line of text into a width: what does not fit is cut at a character (scalar)
// boundary of the logical text and ends in "…". GUI thread only (it measures with the font's
// glyph advances, as ImGui draws them).
#include <string>
#include <string_view>
#include <vector>

struct ImFont;

namespace quelvo::ui {

inline constexpr std::string_view ELLIPSIS = "…";

// Widths are those of what is drawn, the texts' visual form (visual_text.hpp); the result is
// logical text still, for the labels to draw.
// `text` unchanged when it is at most `max_width` points wide in `font`; else its longest
// prefix that, without the white space at its end and followed by "…", fits; "…" alone when
// no character fits, and nothing when not even "…" fits.
std::string fit_text(std::string_view text, ImFont* font, float max_width);

// Where `fit_text` cuts, without building the cut text: whether it cuts, and the logical
// bytes it keeps before "…".
struct FitCut {
  bool cut = false;
  std::size_t kept = 0;
};
FitCut fit_cut(std::string_view text, ImFont* font, float max_width);
// The width of what `fit_text` gives, without building it.
float fitted_width(std::string_view text, ImFont* font, float max_width);

// Where the caret stands when it is before the logical byte `logical_byte` of the one-line
// `text` (its end for `text.size()`), in points from the left of the drawn visual form: at
// the left of a left-to-right character, at the right of a right-to-left one. For a text
// field edited in logical order and shown in visual order.
float caret_x(std::string_view text, std::size_t logical_byte, ImFont* font);

// `text` broken into lines at most `width` points wide (measured on their visual forms) at
// spaces, or inside a word longer than a line, and at each "\n". The lines are pieces of the
// logical text, without the spaces they were broken at: each is then reordered by itself.
std::vector<std::string_view> wrap_lines(std::string_view text, ImFont* font, float width);

// Widths for two texts that share one line of `room` points: both in full when they fit;
// else `second` gets at most `second_share` of the room (less when `first` leaves it less)
// and `first` the rest. Widths are the texts' full widths.
struct SharedWidths {
  float first;
  float second;
};
SharedWidths share_line(float room, float first, float second, float second_share);

}  // namespace quelvo::ui

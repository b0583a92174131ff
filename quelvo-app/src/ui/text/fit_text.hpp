#pragma once
// Fitting one line of text into a width: what does not fit is cut at a character (scalar)
// boundary of the logical text and ends in "…". GUI thread only (it measures with the font's
// glyph advances, as ImGui draws them).
#include <string>
#include <string_view>

struct ImFont;

namespace quelvo::ui {

inline constexpr std::string_view ELLIPSIS = "…";

// Widths are those of what is drawn, the texts' visual form (visual_text.hpp); the result is
// logical text still, for the labels to draw.
// `text` unchanged when it is at most `max_width` points wide in `font`; else its longest
// prefix that, without the white space at its end and followed by "…", fits; "…" alone when
// no character fits, and nothing when not even "…" fits.
std::string fit_text(std::string_view text, ImFont* font, float max_width);

// Widths for two texts that share one line of `room` points: both in full when they fit;
// else `second` gets at most `second_share` of the room (less when `first` leaves it less)
// and `first` the rest. Widths are the texts' full widths.
struct SharedWidths {
  float first;
  float second;
};
SharedWidths share_line(float room, float first, float second, float second_share);

}  // namespace quelvo::ui

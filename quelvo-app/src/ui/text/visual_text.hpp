#pragma once
// What is drawn for a text: the font atlas lays glyphs out left to right, one per character,
// so a text in a right-to-left script is handed to it in visual order, with its Arabic letters
// in their joined presentation forms. Pure; any thread.
#include <string>
#include <string_view>

namespace quelvo::ui {

// The visual form of the logical UTF-8 `text`, line by line (each "\n"-separated line is its
// own paragraph, whose direction its first strong letter decides): reordered by the Unicode
// bidirectional algorithm, mirrored brackets, Arabic shaped to presentation forms with its
// ligatures, and the invisible direction and joining marks dropped. A text without
// right-to-left letters or marks comes back unchanged; in one that has them, an invalid UTF-8
// sequence becomes U+FFFD.
// Cut a text to a width on its logical form, then pass the cut text here.
std::string visual_text(std::string_view text);

// Whether `visual_text` would change anything but invalid sequences: the text holds a
// right-to-left letter (Hebrew, Arabic and their neighbours) or an embedding, override or
// isolate that opens a right-to-left run.
bool has_right_to_left(std::string_view text);

}  // namespace quelvo::ui

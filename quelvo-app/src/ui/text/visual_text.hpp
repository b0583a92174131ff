#pragma once
// What is drawn for a text: the font atlas lays glyphs out left to right, one per character,
// so a text in a right-to-left script is handed to it in visual order, with its Arabic letters
// in their joined presentation forms. Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace quelvo::ui {

// The visual form of the logical UTF-8 `text`, line by line (each "\n"-separated line is its
// own paragraph, left to right: the window's texts are Spanish): reordered by the Unicode
// bidirectional algorithm, an isolated run (`isolate`) taking the direction of its own first
// strong letter, brackets mirrored, Arabic shaped to presentation forms with its ligatures,
// the pre-base vowel signs of Devanagari and its neighbours moved before their consonants, and
// the invisible direction and joining marks dropped. A text that needs none of this comes
// back unchanged; in one that does, an invalid UTF-8 sequence becomes U+FFFD.
// Cut or wrap a text on its logical form, then pass each line here.
std::string visual_text(std::string_view text);

// One line (no "\n") in its visual form with where each drawn character came from: for a text
// field, which is edited in logical order and shown like every other text.
struct VisualLine {
  struct Glyph {
    std::size_t byte;          // where it starts in `text`
    std::size_t logical_byte;  // where its character starts in the logical line
    bool right_to_left;        // written right to left: the caret before it is at its right
  };
  std::string text;            // as `visual_text` gives it
  std::vector<Glyph> glyphs;   // in visual order; invisible marks have none
};
VisualLine visual_line(std::string_view logical);

// Whether `visual_text` would change anything but invalid sequences.
bool needs_visual_form(std::string_view text);

// `inserted` (a name, title or search put into a line of the program's own) as an isolated
// run, between U+2068 and U+2069, without embeddings or isolates of its own: its direction
// then never reorders the line around it, so "pedido por {} · {}" with two Arabic names keeps
// its order. The marks have no width and are never drawn.
std::string isolate(std::string_view inserted);

// Whether `visual_text` would change anything but invalid sequences: the text holds a
// right-to-left letter (Hebrew, Arabic and their neighbours) or an embedding, override or
// isolate that opens a right-to-left run.
bool has_right_to_left(std::string_view text);

// Whether `c` only steers direction or joining (bidi marks, isolates, joiners, and the U+FEFF
// that shaping leaves where two letters became one ligature): nothing is drawn for it, and
// the fonts give it no width, so a logical text may carry it to the labels.
bool invisible_control(char32_t c);

}  // namespace quelvo::ui

#pragma once
// The characters every font of the window holds from the start. Pure.
#include <span>

namespace quelvo::ui {

struct CharRange {
  char32_t first, last;
};

// The common Latin, Greek and Cyrillic letters, the combining marks that decomposed accents
// use, general punctuation ("—", "…"), currency, and the program's own symbols ("●", "♪") with
// the replacement character shown for what is missing. Rarer blocks come on demand like other
// scripts: each of these glyphs is rasterised at five sizes before the first frame can show.
inline constexpr CharRange TEXT_RANGES[] = {
    {0x0020, 0x024F},  // Basic Latin, Latin-1 («, », ·), Latin Extended-A and B
    {0x0300, 0x036F},  // combining marks
    {0x0370, 0x03FF},  // Greek
    {0x0400, 0x04FF},  // Cyrillic
    {0x2000, 0x206F},  // general punctuation
    {0x20A0, 0x20CF},  // currency
    {0x25CF, 0x25CF},  // ●
    {0x266A, 0x266A},  // ♪
    {0xFFFD, 0xFFFD},  // replacement character
};

// The heading carries only the program's own texts (Spanish, its punctuation, the status
// dot): at 28 points the full set would be a third of the start-up time and most of its area.
inline constexpr CharRange OWN_TEXT_RANGES[] = {
    {0x0020, 0x00FF},  // Basic Latin, Latin-1
    {0x2000, 0x206F},  // general punctuation
    {0x25CF, 0x25CF},  // ●
    {0xFFFD, 0xFFFD},  // replacement character
};

}  // namespace quelvo::ui

/*
 * Answers which installed face draws a character, through fontconfig. Each face chosen is recorded
 * with a copy of its character set, which covers then reads without asking fontconfig again.
 * face_for tries the family's base face, then the face last chosen for the same 128-character
 * block, then a sorted fallback list. It caches every answer, none included. reject makes every
 * later lookup pass over a face.
 */
#include "ui/text/font_fallback.hpp"

#include <fontconfig/fontconfig.h>

namespace quelvo::ui {

namespace {

const char* family_name(Family f) { return f == Family::Mono ? "monospace" : "sans-serif"; }

// A pattern for `family`, asking for `c` too when given, with fontconfig's substitutions.
FcPattern* pattern_for(Family family, std::optional<char32_t> c) {
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(family_name(family)));
  if (!pat) return nullptr;
  if (c) {
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, *c);
    FcPatternAddCharSet(pat, FC_CHARSET, set);
    FcCharSetDestroy(set);
  }
  // Substitution fills in configured aliases and defaults before the pattern is matched or sorted.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  return pat;
}

bool usable(FcPattern* font) {
  FcBool b = FcFalse;
  // A font lacking either property stays usable; only an explicit non-scalable or colour flag
  // excludes it.
  if (FcPatternGetBool(font, FC_SCALABLE, 0, &b) == FcResultMatch && !b) return false;
  if (FcPatternGetBool(font, FC_COLOR, 0, &b) == FcResultMatch && b) return false;
  return true;
}

}  // namespace

FontFallback::~FontFallback() {
  for (auto& [face, set] : charsets_) FcCharSetDestroy(set);
}

std::optional<FontFace> FontFallback::remember(FcPattern* font) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
  int index = 0;
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  FontFace face{reinterpret_cast<const char*>(file), index};
  // The first pattern seen for a face supplies its charset; a pattern without one leaves covers
  // false for that face.
  if (!charsets_.contains(face)) {
    FcCharSet* set = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &set) == FcResultMatch && set) charsets_[face] = FcCharSetCopy(set);
  }
  return face;
}

std::optional<FontFace> FontFallback::base(Family family) {
  if (auto it = bases_.find(family); it != bases_.end()) return it->second;
  std::optional<FontFace> found;
  if (FcInit()) {
    if (FcPattern* pat = pattern_for(family, std::nullopt)) {
      FcResult result = FcResultNoMatch;
      if (FcPattern* match = FcFontMatch(nullptr, pat, &result)) {
        found = remember(match);
        FcPatternDestroy(match);
      }
      FcPatternDestroy(pat);
    }
  }
  // A failed search is cached too, so fontconfig is not asked again for this family.
  bases_[family] = found;
  return found;
}

bool FontFallback::covers(const FontFace& face, char32_t c) {
  const auto it = charsets_.find(face);
  return it != charsets_.end() && FcCharSetHasChar(it->second, c);
}

void FontFallback::reject(const FontFace& face) {
  // The face keeps its charset entry, so covers still answers for it; face_for checks this set at
  // each step instead.
  rejected_.insert(face);
  // Characters it was chosen for look again.
  std::erase_if(chars_, [&](const auto& entry) { return entry.second == face; });
  std::erase_if(by_block_, [&](const auto& entry) { return entry.second == face; });
}

std::optional<FontFace> FontFallback::face_for(Family family, char32_t c) {
  if (auto it = chars_.find({family, c}); it != chars_.end()) return it->second;
  std::optional<FontFace> found;
  // c >> 7 names the 128-character block: U+0627 and U+0644 both fall in block 12.
  const auto block = std::pair{family, c >> 7};
  if (const auto own = base(family); own && covers(*own, c) && !rejected_.contains(*own)) {
    found = own;
  } else if (auto near = by_block_.find(block);
             near != by_block_.end() && covers(near->second, c) && !rejected_.contains(near->second)) {
    // fontconfig's sort costs a fraction of a millisecond a call; the face it gave a
    // neighbour of the same script serves when it has this one too.
    found = near->second;
  } else if (FcPattern* pat = pattern_for(family, c)) {
    FcResult result = FcResultNoMatch;
    // With trimming off, the sort keeps every font; the loop takes the first usable, unrejected
    // one whose own charset has c.
    if (FcFontSet* sorted = FcFontSort(nullptr, pat, FcFalse, nullptr, &result)) {
      for (int i = 0; i < sorted->nfont && !found; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* set = nullptr;
        if (!usable(font) || FcPatternGetCharSet(font, FC_CHARSET, 0, &set) != FcResultMatch || !set ||
            !FcCharSetHasChar(set, c))
          continue;
        auto face = remember(font);
        if (face && !rejected_.contains(*face)) found = std::move(face);
      }
      FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(pat);
  }
  // A found face also becomes the block's shortcut, replacing any earlier one.
  chars_[{family, c}] = found;
  if (found) by_block_[block] = *found;
  return found;
}

}  // namespace quelvo::ui

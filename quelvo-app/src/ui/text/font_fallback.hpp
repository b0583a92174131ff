#pragma once
// Which installed font draws a character: fontconfig's match for a family and, for a
// character the family's own font lacks, the face already chosen for a neighbour in the same
// 128-character block if it has the character, else the first font of fontconfig's fallback
// list for a pattern that asks for it. Answers are cached per family and character, the
// coverage of each font once per font.
//
// fontconfig's first call reads its caches, or scans every installed font when they are cold,
// so an object is used on the font thread only, never the GUI thread; one thread at a time.
#include <compare>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <utility>

struct _FcCharSet;
struct _FcPattern;

namespace quelvo::ui {

// One face of a font file (a collection such as .ttc holds several).
struct FontFace {
  std::string file;
  int index = 0;
  auto operator<=>(const FontFace&) const = default;
};

// The fontconfig families the window draws with.
enum class Family { Sans, Mono };

class FontFallback {
 public:
  FontFallback() = default;
  ~FontFallback();
  FontFallback(const FontFallback&) = delete;
  FontFallback& operator=(const FontFallback&) = delete;

  // The family's own font, if fontconfig finds any.
  std::optional<FontFace> base(Family family);
  // The face that draws `c` in `family`: the family's own font when it has a glyph for `c`,
  // else the first scalable font of fontconfig's fallback list that has one (colour and
  // bitmap fonts are left out: the atlas cannot scale them); none when no installed font has.
  std::optional<FontFace> face_for(Family family, char32_t c);
  // Whether `face` has a glyph for `c` (false for a face fontconfig does not know).
  bool covers(const FontFace& face, char32_t c);
  // Never offers `face` again (FreeType could not load it).
  void reject(const FontFace& face);

 private:
  // The face of a font pattern, its character set kept for `covers`.
  std::optional<FontFace> remember(_FcPattern* font);

  std::map<Family, std::optional<FontFace>> bases_;
  std::map<std::pair<Family, char32_t>, std::optional<FontFace>> chars_;
  std::map<std::pair<Family, char32_t>, FontFace> by_block_;  // by 128-character block
  std::map<FontFace, _FcCharSet*> charsets_;  // one reference each, released by the destructor
  std::set<FontFace> rejected_;
};

}  // namespace quelvo::ui

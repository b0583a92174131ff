#include "ui/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include "log/log.hpp"

namespace quelvo::ui {

namespace {

constexpr const char* TARGET = "quelvo::ui";

// Latin with its extensions, Greek, Cyrillic, general punctuation ("—", "…"), currency,
// arrows, geometric shapes ("●") and the replacement character shown for what is missing.
const ImWchar TEXT_RANGES[] = {
    0x0020, 0x024F,  // Basic Latin, Latin-1 («, », ·), Latin Extended-A and B
    0x0250, 0x02FF,  // IPA, spacing modifiers
    0x0300, 0x036F,  // combining marks
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x1E00, 0x1FFF,  // Latin Extended Additional, Greek Extended
    0x2000, 0x206F,  // general punctuation
    0x20A0, 0x20CF,  // currency
    0x2100, 0x215F,  // letter-like symbols, number forms
    0x2190, 0x21FF,  // arrows
    0x2500, 0x25FF,  // box drawing, block elements, geometric shapes
    0x2600, 0x26FF,  // miscellaneous symbols (♪)
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

// The heading style carries only the program's own texts (Spanish, its punctuation and the
// status dot), so it needs no more than these: at 28 points the full set would be a third of
// the atlas's start-up time and most of its area.
const ImWchar OWN_TEXT_RANGES[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x2000, 0x206F,  // general punctuation
    0x25CF, 0x25CF,  // ●
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

const Fonts*& current() {
  static const Fonts* f = nullptr;
  return f;
}

// A font file that covers Chinese or Japanese text, if the system has one.
std::optional<std::string> find_cjk_font_file() {
  for (const char* lang : {"zh-cn", "ja", "zh-tw", "ko"}) {
    FcPattern* pat = FcPatternCreate();
    FcLangSet* ls = FcLangSetCreate();
    FcLangSetAdd(ls, reinterpret_cast<const FcChar8*>(lang));
    FcPatternAddLangSet(pat, FC_LANG, ls);
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_LANG, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    std::optional<std::string> found;
    if (set) {
      for (int i = 0; i < set->nfont && !found; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file) {
          std::string f(reinterpret_cast<const char*>(file));
          // FreeType through ImGui reads single-face files; collections (.ttc) start at face 0,
          // which is fine too.
          found = f;
        }
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcLangSetDestroy(ls);
    FcPatternDestroy(pat);
    if (found) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_font_file(const std::string& pattern) {
  if (!FcInit()) return std::nullopt;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (!pat) return std::nullopt;
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  std::optional<std::string> out;
  if (match) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
      out = std::string(reinterpret_cast<const char*>(file));
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return out;
}

Fonts load_fonts(ImFontAtlas& atlas) {
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // The fonts' own hinting, snapped vertically only: FreeType's auto-hinter, which light
  // hinting would use otherwise, doubles the atlas's build time for no visible gain.
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoAutoHint | ImGuiFreeTypeBuilderFlags_LightHinting;
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

  const auto sans = find_font_file("sans-serif");
  const auto mono = find_font_file("monospace");
  const auto cjk = find_cjk_font_file();
  if (!sans || !mono) log::warn(TARGET, "no se encontró una fuente del sistema; se usa la incorporada");

  ImVector<ImWchar> cjk_ranges;
  if (cjk) {
    ImFontGlyphRangesBuilder b;
    b.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
    b.AddRanges(atlas.GetGlyphRangesJapanese());
    b.BuildRanges(&cjk_ranges);
  }

  auto add = [&](const std::optional<std::string>& file, float size, bool with_cjk,
                 const ImWchar* ranges = TEXT_RANGES) -> ImFont* {
    ImFont* f = nullptr;
    if (file) {
      ImFontConfig cfg;
      cfg.OversampleH = 1;
      cfg.OversampleV = 1;
      cfg.PixelSnapH = true;
      f = atlas.AddFontFromFileTTF(file->c_str(), size, &cfg, ranges);
    }
    if (!f) {
      ImFontConfig cfg;
      cfg.SizePixels = size;
      f = atlas.AddFontDefault(&cfg);
    } else if (with_cjk && cjk) {
      ImFontConfig merge;
      merge.MergeMode = true;
      merge.OversampleH = 1;
      merge.OversampleV = 1;
      atlas.AddFontFromFileTTF(cjk->c_str(), size, &merge, cjk_ranges.Data);
    }
    return f;
  };

  Fonts fonts;
  // The body font comes first: it is ImGui's default for anything that names no font.
  fonts.body = add(sans, 15.0f, true);
  fonts.small = add(sans, 11.0f, true);
  fonts.button = add(sans, 13.0f, true);
  fonts.title = add(sans, 20.0f, true);
  fonts.heading = add(sans, 28.0f, false, OWN_TEXT_RANGES);
  fonts.mono = add(mono, 13.0f, true);
  if (!atlas.Build()) {
    // A font that FreeType rejects: start over with the built-in font alone.
    log::warn(TARGET, "no se pudieron preparar las fuentes; se usa la incorporada");
    atlas.Clear();
    atlas.FontBuilderIO = nullptr;
    auto def = [&](float size) {
      ImFontConfig cfg;
      cfg.SizePixels = size;
      return atlas.AddFontDefault(&cfg);
    };
    fonts.body = def(15);
    fonts.small = def(11);
    fonts.button = def(13);
    fonts.title = def(20);
    fonts.heading = def(28);
    fonts.mono = def(13);
  }
  return fonts;
}

const Fonts& fonts() {
  static const Fonts empty;
  return current() ? *current() : empty;
}

void set_fonts(const Fonts& f) {
  static Fonts stored;
  stored = f;
  current() = &stored;
}

ImFont* font(TextSize size) {
  const Fonts& f = fonts();
  ImFont* out = nullptr;
  switch (size) {
    case TextSize::Small11: out = f.small; break;
    case TextSize::Button13: out = f.button; break;
    case TextSize::Body15: out = f.body; break;
    case TextSize::Title20: out = f.title; break;
    case TextSize::Heading28: out = f.heading; break;
  }
  return out ? out : ImGui::GetFont();
}

}  // namespace quelvo::ui

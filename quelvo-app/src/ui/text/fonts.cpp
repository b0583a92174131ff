#include "ui/text/fonts.hpp"

#include <deque>
#include <fstream>
#include <iterator>
#include <map>

#include <imgui.h>
#include <imgui_freetype.h>

#include "log/log.hpp"

namespace quelvo::ui {

namespace {

constexpr const char* TARGET = "quelvo::ui";

// The common Latin, Greek and Cyrillic letters, the combining marks that decomposed accents
// use, general punctuation ("—", "…"), currency, and the program's own symbols ("●", "♪") with
// the replacement character shown for what is missing. Rarer blocks (Vietnamese, polytonic
// Greek, arrows, box drawing, other symbols) come on demand like other scripts: every glyph
// here is rasterised at five sizes and uploaded before the first frame can show.
const ImWchar TEXT_RANGES[] = {
    0x0020, 0x024F,  // Basic Latin, Latin-1 («, », ·), Latin Extended-A and B
    0x0300, 0x036F,  // combining marks
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // general punctuation
    0x20A0, 0x20CF,  // currency
    0x25CF, 0x25CF,  // ●
    0x266A, 0x266A,  // ♪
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

struct Sized {
  float size;
  ImFont* Fonts::*slot;
};

constexpr Sized SANS_SIZES[] = {
    // The body font comes first: it is ImGui's default for anything that names no font.
    {15.0f, &Fonts::body},
    {11.0f, &Fonts::small},
    {13.0f, &Fonts::button},
    {20.0f, &Fonts::title},
};

GlyphSink& sink() {
  static GlyphSink s = nullptr;
  return s;
}
void*& sink_owner() {
  static void* o = nullptr;
  return o;
}

const Fonts*& current() {
  static const Fonts* f = nullptr;
  return f;
}

// Everything one build reads: each font file once, and the range lists, which ImGui keeps
// pointers to until the build is over.
struct BuildInput {
  std::map<std::string, std::vector<char>> files;
  std::deque<ImVector<ImWchar>> ranges;

  const std::vector<char>* file(const std::string& path) {
    if (auto it = files.find(path); it != files.end()) return it->second.empty() ? nullptr : &it->second;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto& slot = files[path] = std::move(bytes);
    return slot.empty() ? nullptr : &slot;
  }

  const ImWchar* range_list(const ImWchar* start, const std::vector<char32_t>& chars) {
    ImFontGlyphRangesBuilder b;
    if (start) b.AddRanges(start);
    for (const char32_t c : chars)
      if (c <= 0xFFFF) b.AddChar(static_cast<ImWchar>(c));
    ImVector<ImWchar>& out = ranges.emplace_back();
    b.BuildRanges(&out);
    return out.Data;
  }
};

ImFontConfig face_config(const FontFace& face, bool merge) {
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;
  cfg.FontNo = face.index;
  cfg.MergeMode = merge;
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  cfg.PixelSnapH = true;
  return cfg;
}

ImFont* add_face(ImFontAtlas& atlas, BuildInput& in, const FontFace& face, float size, const ImWchar* ranges,
                 bool merge) {
  const std::vector<char>* data = in.file(face.file);
  if (!data) return nullptr;
  ImFontConfig cfg = face_config(face, merge);
  return atlas.AddFontFromMemoryTTF(const_cast<char*>(data->data()), static_cast<int>(data->size()), size, &cfg,
                                    ranges);
}

// One font of a family at one size: the family's own font with the starting set and the
// characters it was given, then every other face merged in with its characters.
ImFont* add_family(ImFontAtlas& atlas, BuildInput& in, const FamilyPlan& plan, float size, const ImWchar* start) {
  std::vector<char32_t> own;
  for (const auto& g : plan.added)
    if (plan.base && g.face == *plan.base) own.insert(own.end(), g.chars.begin(), g.chars.end());
  ImFont* f = nullptr;
  if (plan.base) f = add_face(atlas, in, *plan.base, size, in.range_list(start, own), false);
  if (!f) {
    ImFontConfig cfg;
    cfg.SizePixels = size;
    f = atlas.AddFontDefault(&cfg);
  }
  for (const auto& g : plan.added)
    if (!(plan.base && g.face == *plan.base) && !g.chars.empty())
      add_face(atlas, in, g.face, size, in.range_list(nullptr, g.chars), true);
  return f;
}

void set_builder(ImFontAtlas& atlas) {
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // The fonts' own hinting, snapped vertically only: FreeType's auto-hinter, which light
  // hinting would use otherwise, doubles the atlas's build time for no visible gain.
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoAutoHint | ImGuiFreeTypeBuilderFlags_LightHinting;
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
}

}  // namespace

bool in_starting_set(char32_t c) {
  for (const ImWchar* r = TEXT_RANGES; r[0]; r += 2)
    if (c >= r[0] && c <= r[1]) return true;
  return false;
}

std::optional<Fonts> build_atlas(ImFontAtlas& atlas, const AtlasPlan& plan) {
  atlas.Clear();
  set_builder(atlas);
  BuildInput in;
  Fonts fonts;
  for (const Sized& s : SANS_SIZES) fonts.*s.slot = add_family(atlas, in, plan.sans, s.size, TEXT_RANGES);
  fonts.heading = add_family(atlas, in, FamilyPlan{plan.sans.base, {}}, 28.0f, OWN_TEXT_RANGES);
  fonts.mono = add_family(atlas, in, plan.mono, 13.0f, TEXT_RANGES);
  if (!atlas.Build()) {
    atlas.Clear();
    return std::nullopt;
  }
  // The font files and ranges are read only while building; the glyphs stay.
  atlas.ClearInputData();
  // The renderer uploads RGBA pixels: converting them here keeps that work off the GUI thread,
  // which then only uploads (the atlas keeps the converted copy until the upload frees it).
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  return fonts;
}

AtlasPlan starting_plan(FontFallback& fallback) {
  AtlasPlan plan;
  plan.sans.base = fallback.base(Family::Sans);
  plan.mono.base = fallback.base(Family::Mono);
  if (!plan.sans.base || !plan.mono.base) log::warn(TARGET, "no se encontró una fuente del sistema; se usa la incorporada");
  return plan;
}

Fonts load_fonts(ImFontAtlas& atlas, AtlasPlan& plan) {
  if (auto fonts = build_atlas(atlas, plan)) return *fonts;
  log::warn(TARGET, "no se pudieron preparar las fuentes; se usa la incorporada");
  plan = AtlasPlan{};
  auto fonts = build_atlas(atlas, plan);
  return fonts ? *fonts : Fonts{};
}

Fonts load_fonts(ImFontAtlas& atlas) {
  FontFallback fallback;
  AtlasPlan plan = starting_plan(fallback);
  return load_fonts(atlas, plan);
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

void note_glyphs(std::string_view text) {
  if (sink()) sink()(sink_owner(), text);
}

void set_glyph_sink(GlyphSink s, void* owner) {
  sink() = s;
  sink_owner() = owner;
}

}  // namespace quelvo::ui

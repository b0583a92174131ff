#include "ui/text/glyph_atlas.hpp"

#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "log/log.hpp"
#include "platform/thread_name.hpp"
#include "text/unicode.hpp"
#include "ui/text/starting_set.hpp"
#include "ui/text/visual_text.hpp"

namespace quelvo::ui {

namespace {

constexpr const char* TARGET = "quelvo::ui";

// Slots in the order of the atlas's fonts: the body first, ImGui's default for anything that
// names no font. Slot 4, the heading, holds the starting set of the program's own texts only.
constexpr float SLOT_SIZES[GlyphAtlas::SLOTS] = {15.0f, 11.0f, 13.0f, 20.0f, 28.0f, 13.0f};
constexpr int HEADING = 4, MONO = 5;
constexpr int ADDED_SLOTS[] = {0, 1, 2, 3, MONO};

constexpr int WIDTH = 2048;
constexpr int PAD = 1;  // blank between glyphs, so that filtering never bleeds
// Chars rasterised per batch the GUI thread receives, and glyphs it places per frame: a
// frame then spends well under a millisecond on them.
constexpr std::size_t CHARS_PER_BATCH = 32;
constexpr std::size_t GLYPHS_PER_FRAME = 500;

struct Bases {
  FontFace sans, mono;
};

const FontFace& base_of(const Bases& b, int slot) { return slot == MONO ? b.mono : b.sans; }

GlyphAtlas::Batch rasterise_start(FontFallback& fallback, GlyphRasterizer& raster, std::optional<Bases>& bases,
                                  float scale) {
  GlyphAtlas::Batch batch;
  auto sans = fallback.base(Family::Sans);
  auto mono = fallback.base(Family::Mono);
  if (sans && !raster.metrics(*sans, SLOT_SIZES[0] * scale)) sans.reset();
  if (!mono || !raster.metrics(*mono, SLOT_SIZES[MONO] * scale)) mono = sans;
  if (!sans) {
    log::warn(TARGET, "no se encontró una fuente del sistema; se usa la incorporada");
    batch.fonts_ok = false;
    return batch;
  }
  bases = Bases{*sans, *mono};
  for (int slot = 0; slot < GlyphAtlas::SLOTS; ++slot) {
    const FontFace& base = base_of(*bases, slot);
    batch.lines[slot] = *raster.metrics(base, SLOT_SIZES[slot] * scale);
    const std::span<const CharRange> ranges =
        slot == HEADING ? std::span<const CharRange>(OWN_TEXT_RANGES) : std::span<const CharRange>(TEXT_RANGES);
    for (const CharRange& r : ranges)
      for (char32_t c = r.first; c <= r.last; ++c) {
        if (invisible_control(c)) continue;
        if (auto g = raster.render(base, base, SLOT_SIZES[slot] * scale, c)) batch.glyphs.push_back({slot, std::move(*g)});
      }
  }
  return batch;
}

void rasterise(FontFallback& fallback, GlyphRasterizer& raster, const Bases& bases, float scale,
               std::span<const char32_t> chars,
               GlyphAtlas::Batch& out) {
  for (const char32_t c : chars)
    for (const int slot : ADDED_SLOTS) {
      const FontFace& base = base_of(bases, slot);
      const auto face = fallback.face_for(slot == MONO ? Family::Mono : Family::Sans, c);
      if (!face || (*face == base && in_starting_set(c))) continue;
      if (auto g = raster.render(*face, base, SLOT_SIZES[slot] * scale, c)) out.glyphs.push_back({slot, std::move(*g)});
    }
}

ImFont* new_font(ImFontAtlas& atlas, float size, const LineMetrics& line) {
  ImFont* f = IM_NEW(ImFont);
  f->FontSize = size;
  f->ContainerAtlas = &atlas;
  f->Ascent = line.ascent;
  f->Descent = line.descent;
  atlas.Fonts.push_back(f);
  return f;
}

// The largest texture the current GL context takes, when there is one.
int driver_max_texture_side() {
  if (!SDL_GL_GetCurrentContext()) return 0;
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  return side;
}

}  // namespace

// What the GUI thread and the font thread share, under `mutex`.
struct GlyphAtlas::Mailbox {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::vector<char32_t> pending;
  bool working = true;  // rasterising, or about to
  bool done = false;    // the font thread has returned
  std::vector<Batch> ready;
  std::function<void()> on_ready;

  void publish(Batch batch) {
    std::function<void()> callback;
    {
      std::lock_guard lock(mutex);
      ready.push_back(std::move(batch));
      callback = on_ready;
    }
    wake.notify_all();
    if (callback) callback();
  }
};

namespace {

// The font thread's body: the starting set, then what the GUI thread asks for, until `stop`.
void run_font_thread(GlyphAtlas::Mailbox& box, std::stop_token stop, float scale) {
  platform::set_current_thread_name("quelvo-fonts");
  FontFallback fallback;
  GlyphRasterizer raster;
  std::optional<Bases> bases;
  box.publish(rasterise_start(fallback, raster, bases, scale));

  for (;;) {
    std::vector<char32_t> chars;
    {
      std::unique_lock lock(box.mutex);
      box.working = !box.pending.empty();
      if (!box.working) box.wake.notify_all();
      if (!box.wake.wait(lock, stop, [&] { return !box.pending.empty(); })) return;
      chars.swap(box.pending);
      box.working = true;
    }
    if (!bases) continue;
    for (std::size_t at = 0; at < chars.size() && !stop.stop_requested(); at += CHARS_PER_BATCH) {
      GlyphAtlas::Batch batch;
      rasterise(fallback, raster, *bases, scale,
                std::span<const char32_t>(chars).subspan(at, std::min(CHARS_PER_BATCH, chars.size() - at)), batch);
      if (!batch.glyphs.empty()) box.publish(std::move(batch));
    }
  }
}

}  // namespace

GlyphAtlas::GlyphAtlas(AtlasBudget budget, float scale)
    : budget_(budget), scale_(scale), mailbox_(std::make_shared<Mailbox>()) {
  for (char32_t c = 0; c < 0x80; ++c) asked_.set(c, true);  // Basic Latin is always there
  thread_ = std::thread([box = mailbox_, stop = stop_.get_token(), scale] {
    run_font_thread(*box, stop, scale);
    {
      std::lock_guard lock(box->mutex);
      box->done = true;
    }
    box->wake.notify_all();
  });
}

GlyphAtlas::~GlyphAtlas() {
  stop_.request_stop();  // wakes its wait
  std::unique_lock lock(mailbox_->mutex);
  const bool done = mailbox_->wake.wait_for(lock, FONT_THREAD_STOP_BOUND, [&] { return mailbox_->done; });
  lock.unlock();
  if (done) {
    thread_.join();
    return;
  }
  log::warn(TARGET, "la búsqueda de fuentes no terminó a tiempo; se sigue sin esperarla");
  thread_.detach();  // it holds the mailbox, nothing of this object
}

ImFontAtlas* GlyphAtlas::first(std::stop_token stop) {
  std::vector<Batch> got;
  {
    std::unique_lock lock(mailbox_->mutex);
    if (!mailbox_->wake.wait(lock, stop, [&] { return !mailbox_->ready.empty(); })) return nullptr;
    got.swap(mailbox_->ready);
  }
  if (got.front().fonts_ok) build_start(got.front());
  else build_builtin();
  for (std::size_t i = 1; i < got.size(); ++i)
    for (auto& g : got[i].glyphs) waiting_.push_back(std::move(g));
  fonts_.glyphs = dynamic_ ? this : nullptr;
  started_ = true;
  return atlas_.get();
}

void GlyphAtlas::build_start(Batch& start) {
  atlas_ = std::make_unique<ImFontAtlas>();
  atlas_->Flags |= ImFontAtlasFlags_NoBakedLines | ImFontAtlasFlags_NoMouseCursors;
  int side = budget_.max_texture_side;
  if (const int driver = driver_max_texture_side(); driver > 0) side = std::min(side, driver);
  // The budget is for glyphs at the Parts' sizes: a scaled desktop's glyphs take scale² the
  // room (and a wider texture past 1.5), or its starting set alone would not fit.
  const int width = std::min(scale_ > 1.5f ? 2 * WIDTH : WIDTH, side);
  const double bytes = static_cast<double>(budget_.max_texture_bytes) * scale_ * scale_;
  max_height_ = std::max(64, static_cast<int>(std::min<double>(side, bytes / (4.0 * width))));
  // Room for the starting set and a first share of other scripts.
  std::size_t area = 0;
  for (const auto& g : start.glyphs) area += static_cast<std::size_t>(g.glyph.width + PAD) * (g.glyph.height + PAD);
  // Room for the starting set and for other scripts' first glyphs; a texture that must grow is
  // uploaded whole, so it starts at half the budget and grows at most once.
  const int wanted = std::max(static_cast<int>(area * 9 / 8 / width) + 128, max_height_ / 2);
  const int height = std::min(max_height_, (wanted + 63) / 64 * 64);
  alpha_.assign(static_cast<std::size_t>(width) * height, 0);
  packer_ = ShelfPacker(width, height);
  atlas_->TexWidth = width;
  atlas_->TexHeight = height;
  atlas_->TexUvScale = ImVec2(1.0f / width, 1.0f / height);

  // The white pixel that ImGui draws shapes with, 3 × 3 so that filtering keeps it white.
  const PackedRect white = *packer_.place(3 + PAD, 3 + PAD);
  for (int y = 0; y < 3; ++y)
    std::memset(&alpha_[static_cast<std::size_t>(white.y + y) * width + white.x], 0xFF, 3);
  atlas_->TexUvWhitePixel = ImVec2((white.x + 1.5f) / width, (white.y + 1.5f) / height);

  ImFont* slots[SLOTS];
  for (int s = 0; s < SLOTS; ++s) slots[s] = new_font(*atlas_, SLOT_SIZES[s] * scale_, start.lines[s]);
  fonts_ = Fonts{slots[1], slots[2], slots[0], slots[3], slots[HEADING], slots[MONO], nullptr, scale_};

  for (const SlotGlyph& g : start.glyphs)
    while (place(g, true) == Placement::NeedsGrow && grow_texture()) {
    }
  for (ImFont* f : slots)
    for (char32_t c = 0x0600; c <= 0xFEFF; ++c)
      if (invisible_control(c)) f->AddGlyph(nullptr, static_cast<ImWchar>(c), 0, 0, 0, 0, 0, 0, 0, 0, 0);
  touched_ = 0x3F;
  rebuild_touched();
  for (const CharRange& r : TEXT_RANGES)
    for (char32_t c = r.first; c <= r.last; ++c)
      if (fonts_.body->FindGlyphNoFallback(static_cast<ImWchar>(c))) asked_.set(c, true);
  for (char32_t c = 0x0600; c <= 0xFEFF; ++c)
    if (invisible_control(c)) asked_.set(c, true);

  atlas_->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(alpha_.size()));
  std::memcpy(atlas_->TexPixelsAlpha8, alpha_.data(), alpha_.size());
  atlas_->TexReady = true;
  dirty_.clear();  // the first upload takes the whole texture
}

void GlyphAtlas::build_builtin() {
  atlas_ = std::make_unique<ImFontAtlas>();
  ImFont* slots[SLOTS];
  for (int s = 0; s < SLOTS; ++s) {
    ImFontConfig cfg;
    cfg.SizePixels = SLOT_SIZES[s] * scale_;
    slots[s] = atlas_->AddFontDefault(&cfg);
  }
  atlas_->Build();
  fonts_ = Fonts{slots[1], slots[2], slots[0], slots[3], slots[HEADING], slots[MONO], nullptr, scale_};
  dynamic_ = false;
}

ImFont* GlyphAtlas::slot_font(int slot) const { return atlas_->Fonts[slot]; }

void GlyphAtlas::touch(int slot) {
  const auto bit = static_cast<std::uint8_t>(1u << slot);
  if (touched_ & bit) return;
  touched_ |= bit;
  // BuildLookupTable makes a tab glyph at the end; it is made again after what comes now.
  auto& glyphs = slot_font(slot)->Glyphs;
  int kept = 0;
  for (int i = 0; i < glyphs.Size; ++i)
    if (glyphs[i].Codepoint != '\t') glyphs[kept++] = glyphs[i];
  glyphs.resize(kept);
}

void GlyphAtlas::rebuild_touched() {
  for (int s = 0; s < SLOTS; ++s)
    if (touched_ & (1u << s)) slot_font(s)->BuildLookupTable();
  touched_ = 0;
}

GlyphAtlas::Placement GlyphAtlas::place(const SlotGlyph& sg, bool permanent) {
  const RasterGlyph& g = sg.glyph;
  const auto c = static_cast<ImWchar>(g.c);
  if (!permanent) {
    if (auto it = placed_.find(g.c); it != placed_.end() && (it->second.slots & (1u << sg.slot)))
      return Placement::Placed;  // asked again after an eviction while this one waited
  }
  touch(sg.slot);
  ImFont* f = slot_font(sg.slot);
  if (g.width == 0 || g.height == 0) {
    f->AddGlyph(nullptr, c, 0, 0, 0, 0, 0, 0, 0, 0, g.advance);
    return Placement::Placed;
  }
  if (!permanent && stats_.added_glyphs >= budget_.max_glyphs) evict_unused();
  auto r = packer_.place(g.width + PAD, g.height + PAD);
  if (!r) {
    if (packer_.height() < max_height_) return Placement::NeedsGrow;
    if (!permanent && evict_unused()) r = packer_.place(g.width + PAD, g.height + PAD);
  }
  if (!r || (!permanent && stats_.added_glyphs >= budget_.max_glyphs)) {
    if (r) packer_.release(*r);
    ++stats_.dropped_glyphs;
    return Placement::Dropped;
  }
  const int width = packer_.width();
  // The whole room, its blank margin included: an evicted glyph may have left pixels there.
  for (int y = 0; y < r->h; ++y) {
    unsigned char* row = &alpha_[static_cast<std::size_t>(r->y + y) * width + r->x];
    std::memset(row, 0, static_cast<std::size_t>(r->w));
    if (y < g.height) std::memcpy(row, &g.alpha[static_cast<std::size_t>(y) * g.width], static_cast<std::size_t>(g.width));
  }
  mark_dirty(*r);
  const float w = static_cast<float>(width), h = static_cast<float>(packer_.height());
  f->AddGlyph(nullptr, c, g.x0, g.y0, g.x0 + g.width, g.y0 + g.height, r->x / w, r->y / h, (r->x + g.width) / w,
              (r->y + g.height) / h, g.advance);
  if (!permanent) {
    Placed& p = placed_[g.c];
    p.rects[sg.slot] = *r;
    p.slots |= static_cast<std::uint8_t>(1u << sg.slot);
    ++stats_.added_glyphs;
  }
  return Placement::Placed;
}

bool GlyphAtlas::evict_unused() {
  // Characters drawn in this frame or the last one stay: they are what the window shows.
  std::vector<std::pair<std::uint32_t, char32_t>> unused;
  for (const auto& [c, p] : placed_)
    if (last_used_.get(c) + 1 < frame_) unused.emplace_back(last_used_.get(c), c);
  if (unused.empty()) return false;
  // The least recently drawn go, an eighth of the added characters at a time, so that a
  // full atlas does not evict again at every new glyph.
  const std::size_t count = std::min(unused.size(), std::max<std::size_t>(16, placed_.size() / 8));
  std::partial_sort(unused.begin(), unused.begin() + static_cast<std::ptrdiff_t>(count), unused.end());
  std::unordered_set<char32_t> gone;
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t c = unused[i].second;
    const Placed& p = placed_[c];
    for (int s = 0; s < SLOTS; ++s) {
      if (!(p.slots & (1u << s))) continue;
      // Its pixels stay until the room is used again: no text draws them, and nothing is
      // uploaded for an eviction.
      packer_.release(p.rects[s]);
      --stats_.added_glyphs;
      ++stats_.evicted_glyphs;
    }
    placed_.erase(c);
    asked_.set(c, false);
    gone.insert(c);
  }
  for (int s = 0; s < SLOTS; ++s) {
    touch(s);
    auto& glyphs = slot_font(s)->Glyphs;
    int kept = 0;
    for (int i = 0; i < glyphs.Size; ++i)
      if (!gone.contains(glyphs[i].Codepoint)) glyphs[kept++] = glyphs[i];
    glyphs.resize(kept);
  }
  return true;
}

bool GlyphAtlas::grow_texture() {
  const int old_h = packer_.height();
  const int new_h = std::min(max_height_, old_h * 2);
  if (new_h <= old_h) return false;
  alpha_.resize(static_cast<std::size_t>(packer_.width()) * new_h, 0);
  const float scale = static_cast<float>(old_h) / static_cast<float>(new_h);
  for (ImFont* f : atlas_->Fonts)
    for (ImFontGlyph& g : f->Glyphs) {
      g.V0 *= scale;
      g.V1 *= scale;
    }
  packer_.grow(new_h);
  atlas_->TexHeight = new_h;
  atlas_->TexUvScale = ImVec2(1.0f / packer_.width(), 1.0f / new_h);
  atlas_->TexUvWhitePixel.y *= scale;
  for (ImFont* f : atlas_->Fonts) f->FallbackGlyph = f->FindGlyphNoFallback(f->FallbackChar);
  return true;
}

void GlyphAtlas::mark_dirty(const PackedRect& r) { dirty_.push_back(r); }

void GlyphAtlas::upload_dirty() {
  if (dirty_.empty() || !atlas_->TexID) return;
  const int width = packer_.width();
  GLint texture = 0, alignment = 0, row_length = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::intptr_t>(atlas_->TexID)));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  std::vector<std::uint32_t> rgba;
  for (const PackedRect& r : dirty_) {
    rgba.resize(static_cast<std::size_t>(r.w) * r.h);
    for (int y = 0; y < r.h; ++y) {
      const unsigned char* src = &alpha_[static_cast<std::size_t>(r.y + y) * width + r.x];
      for (int x = 0; x < r.w; ++x) rgba[static_cast<std::size_t>(y) * r.w + x] = IM_COL32(255, 255, 255, src[x]);
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.w, r.h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  dirty_.clear();
}

void GlyphAtlas::want(std::string_view text) {
  if (!started_ || !dynamic_) return;
  if (ImGui::GetCurrentContext()) {
    if (const int f = ImGui::GetFrameCount(); f != applied_frame_) {
      applied_frame_ = f;
      ++frame_;
      apply_ready();
    }
  }
  std::vector<char32_t> fresh;
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const char32_t c = text::next_scalar(text, pos);
    last_used_.set(c, frame_);
    if (asked_.get(c)) continue;
    asked_.set(c, true);
    fresh.push_back(c);
  }
  if (fresh.empty()) return;
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->pending.insert(mailbox_->pending.end(), fresh.begin(), fresh.end());
    mailbox_->working = true;
  }
  mailbox_->wake.notify_all();
}

void GlyphAtlas::apply_ready() {
  if (!started_ || !dynamic_) return;
  {
    std::lock_guard lock(mailbox_->mutex);
    for (Batch& b : mailbox_->ready)
      for (SlotGlyph& g : b.glyphs) waiting_.push_back(std::move(g));
    mailbox_->ready.clear();
  }
  std::size_t placed = 0;
  while (waiting_at_ < waiting_.size() && placed < GLYPHS_PER_FRAME && !grow_wanted_) {
    if (place(waiting_[waiting_at_], false) == Placement::NeedsGrow) {
      grow_wanted_ = true;
      break;
    }
    ++waiting_at_;
    ++placed;
  }
  if (waiting_at_ == waiting_.size()) {
    waiting_.clear();
    waiting_at_ = 0;
  }
  rebuild_touched();
  upload_dirty();
  if (placed > 0)
    log::debug(TARGET, "fuentes ampliadas",
               {log::shown("glyphs", static_cast<std::int64_t>(placed)),
                log::shown("added", static_cast<std::int64_t>(stats_.added_glyphs))});
}

std::unique_ptr<ImFontAtlas> GlyphAtlas::take_newer(ImGuiIO&) {
  if (!grow_wanted_) return nullptr;
  grow_wanted_ = false;
  grow_texture();
  apply_ready();
  // The renderer's next texture takes the whole coverage.
  atlas_->ClearTexData();
  atlas_->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(alpha_.size()));
  std::memcpy(atlas_->TexPixelsAlpha8, alpha_.data(), alpha_.size());
  dirty_.clear();
  return nullptr;
}

void GlyphAtlas::on_ready(std::function<void()> callback) {
  std::lock_guard lock(mailbox_->mutex);
  mailbox_->on_ready = std::move(callback);
}

AtlasStats GlyphAtlas::stats() const {
  AtlasStats s = stats_;
  s.texture_width = atlas_ ? atlas_->TexWidth : 0;
  s.texture_height = atlas_ ? atlas_->TexHeight : 0;
  s.cpu_bytes = alpha_.size();
  return s;
}

bool GlyphAtlas::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mailbox_->mutex);
  return mailbox_->wake.wait_for(lock, timeout, [&] { return !mailbox_->working && mailbox_->pending.empty(); });
}

}  // namespace quelvo::ui

#include "ui/text/glyph_atlas.hpp"

#include <algorithm>
#include <set>

#include <imgui.h>

#include "log/log.hpp"
#include "platform/thread_name.hpp"
#include "text/unicode.hpp"

namespace quelvo::ui {

namespace {

constexpr const char* TARGET = "quelvo::ui";

void sink(void* owner, std::string_view text) { static_cast<GlyphAtlas*>(owner)->want(text); }

// Adds `c` for `face` to a family's plan; false when the plan had it already.
bool add_char(FamilyPlan& plan, const FontFace& face, char32_t c) {
  auto it = std::find_if(plan.added.begin(), plan.added.end(), [&](const FaceGlyphs& g) { return g.face == face; });
  if (it == plan.added.end()) it = plan.added.insert(plan.added.end(), FaceGlyphs{face, {}});
  auto at = std::lower_bound(it->chars.begin(), it->chars.end(), c);
  if (at != it->chars.end() && *at == c) return false;
  it->chars.insert(at, c);
  return true;
}

}  // namespace

GlyphAtlas::GlyphAtlas() {
  for (char32_t c = 0; c < 0x80; ++c) asked_.set(c);  // Basic Latin is always there
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

GlyphAtlas::~GlyphAtlas() {
  if (started_) {
    // Nothing may draw with this object's fonts or send it texts once it is gone.
    set_glyph_sink(nullptr, nullptr);
    set_fonts(Fonts{});
  }
  thread_.request_stop();
  wake_.notify_all();
}

ImFontAtlas& GlyphAtlas::first() {
  {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return ready_ != nullptr; });
    current_ = std::move(ready_);
    fonts_ = ready_fonts_;
  }
  set_fonts(fonts_);
  set_glyph_sink(&sink, this);
  started_ = true;
  return *current_;
}

void GlyphAtlas::want(std::string_view text) {
  std::vector<char32_t> fresh;
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const char32_t c = text::next_scalar(text, pos);
    if (c > 0xFFFF || asked_.test(c)) continue;
    asked_.set(c);
    fresh.push_back(c);
  }
  if (fresh.empty()) return;
  {
    std::lock_guard lock(mutex_);
    pending_.insert(pending_.end(), fresh.begin(), fresh.end());
    working_ = true;
  }
  wake_.notify_all();
}

void GlyphAtlas::on_ready(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  on_ready_ = std::move(callback);
}

bool GlyphAtlas::has_newer() const {
  std::lock_guard lock(mutex_);
  return ready_ != nullptr && current_ != nullptr;
}

std::unique_ptr<ImFontAtlas> GlyphAtlas::take_newer(ImGuiIO& io) {
  std::unique_ptr<ImFontAtlas> old;
  {
    std::lock_guard lock(mutex_);
    if (!ready_ || !current_) return nullptr;
    old = std::exchange(current_, std::move(ready_));
    fonts_ = ready_fonts_;
  }
  io.Fonts = current_.get();
  io.FontDefault = fonts_.body;
  set_fonts(fonts_);
  return old;
}

bool GlyphAtlas::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [&] { return !working_ && pending_.empty(); });
}

void GlyphAtlas::run(std::stop_token stop) {
  platform::set_current_thread_name("quelvo-fonts");
  FontFallback fallback;

  {
    auto atlas = std::make_unique<ImFontAtlas>();
    plan_ = starting_plan(fallback);
    const Fonts f = load_fonts(*atlas, plan_);
    publish(std::move(atlas), f);
  }

  for (;;) {
    std::vector<char32_t> chars;
    {
      std::unique_lock lock(mutex_);
      working_ = !pending_.empty();
      if (!working_) wake_.notify_all();
      if (!wake_.wait(lock, stop, [&] { return !pending_.empty(); })) return;
      chars.swap(pending_);
      working_ = true;
    }
    grow(fallback, chars, stop);
  }
}

void GlyphAtlas::grow(FontFallback& fallback, const std::vector<char32_t>& chars, const std::stop_token& stop) {
  // A face FreeType cannot load fails the whole build; the faces this round brought are then
  // left out and their characters looked up again.
  for (int attempt = 0; attempt < 4 && !stop.stop_requested(); ++attempt) {
    AtlasPlan next = plan_;
    std::set<FontFace> known, brought;
    for (const FamilyPlan* fp : {&plan_.sans, &plan_.mono})
      for (const auto& g : fp->added) known.insert(g.face);
    bool grew = false;
    for (const char32_t c : chars) {
      for (auto [family, fp] : {std::pair{Family::Sans, &next.sans}, std::pair{Family::Mono, &next.mono}}) {
        const auto face = fallback.face_for(family, c);
        if (!face || (fp->base && *face == *fp->base && in_starting_set(c))) continue;
        if (!known.contains(*face) && !(fp->base && *face == *fp->base)) brought.insert(*face);
        grew = add_char(*fp, *face, c) || grew;
      }
    }
    if (!grew) return;
    auto atlas = std::make_unique<ImFontAtlas>();
    if (const auto f = build_atlas(*atlas, next)) {
      plan_ = std::move(next);
      publish(std::move(atlas), *f);
      return;
    }
    if (brought.empty()) return;  // what built before fails now: these characters stay missing
    for (const FontFace& face : brought) {
      log::warn(TARGET, "no se pudo cargar una fuente", {log::text("file", face.file)});
      fallback.reject(face);
    }
  }
}

void GlyphAtlas::publish(std::unique_ptr<ImFontAtlas> atlas, const Fonts& f) {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    ready_ = std::move(atlas);  // a newer atlas holds everything an unused older one held
    ready_fonts_ = f;
    callback = on_ready_;
  }
  wake_.notify_all();
  if (callback) callback();
}

}  // namespace quelvo::ui

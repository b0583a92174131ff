#include "ui/settings/settings.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "config/config.hpp"
#include "log/log.hpp"
#include "text/unicode.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/file_dialog.hpp"
#include "ui/settings/settings_model.hpp"
#include "ui/settings/visual_field.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

namespace {

constexpr const char* TARGET = "quelvo::ui::settings";

void mark_changed(MainApp& app) { app.settings().changed(app.now()); }

// A single-line text field over `setting`, the whole width, in `font`, with an optional hint.
// While it has the keyboard it is noted as typed in, so that the autosave leaves its text.
bool text_field(MainApp& app, FocusRing& ring, TextSetting setting, const char* id, ImFont* f,
                const char* hint = nullptr, std::optional<Rgb> colour = std::nullopt) {
  std::string& value = text_of(app.settings().edit(), setting);
  note_glyphs(value);  // a path or address in any script
  ImGui::PushFont(f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(scaled(6.0f), frame_padding_for(f->FontSize).y));
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*colour));
  ImGui::SetNextItemWidth(-FLT_MIN);
  // A hint wider than the field shows whole below it instead, while the field is empty.
  const float inner = ImGui::CalcItemWidth() - 2 * ImGui::GetStyle().FramePadding.x;
  const bool hint_below = hint && *hint && text_size(hint, f).x > inner;
  const InputFocus focus = input_focus_before(ring, id);
  VisualField shown(value);
  const bool changed = ImGui::InputTextWithHint(id, hint && !hint_below ? hint : "", &value);
  shown.draw(focus.id, value);
  if (ImGui::IsItemActive()) app.settings().typing(setting);
  input_focus_after(ring, FocusRing::Kind::TextField);
  if (colour) ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGui::PopFont();
  outline_if_hot();
  if (hint_below && value.empty()) {
    // The tooltip of the field, if any, follows the field, not this caption.
    ImGuiLastItemData field = ImGui::GetCurrentContext()->LastItemData;
    settings_hint(hint);
    ImGui::GetCurrentContext()->LastItemData = field;
  }
  return changed;
}

// A whole-number drag field over [lo, hi]; the given value is first moved into the range, and
// any difference from `given` at the end counts as a change.
bool drag_field(FocusRing& ring, const char* id, std::uint64_t given, int lo, int hi, const char* format,
                std::uint64_t& out) {
  int v = clamp_to_field(given, lo, hi);
  ImGui::PushFont(font(TextSize::Button13));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_padding_for(ImGui::GetFontSize()));
  ImGui::SetNextItemWidth(-FLT_MIN);
  {
    const WidgetFill fill;
    const InputFocus focus = input_focus_before(ring, id);
    v = std::clamp(v + focus.step, lo, hi);
    ImGui::DragInt(id, &v, 1.0f, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
    show_kept_while_typed(focus.id, v, format);
    input_focus_after(ring, FocusRing::Kind::Value);
  }
  ImGui::PopStyleVar();
  ImGui::PopFont();
  outline_if_hot();
  out = static_cast<std::uint64_t>(v);
  return out != given;
}

// A limit field's caption, tied to the field above it: closer to it than to the next field.
constexpr float CAPTION_GAP = 2.0f;    // between the field and its caption
constexpr float CAPTION_AFTER = 6.0f;  // added to the layout's gap before the next field

void field_caption(std::string_view text) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - scaled(ITEM_SPACING - CAPTION_GAP));
  settings_hint(text);
  space(CAPTION_AFTER);
}

}  // namespace

void settings_heading(FocusRing& ring, std::string_view title) {
  space(8);
  wrapped_label(text::to_upper(title), TextSize::Small11, palette::MUTED);
  ring.heading();
}

// Headings and captions wrap at the panel's edge, so that each reads in full in the narrow panel.
void settings_hint(std::string_view text) { wrapped_label(text, TextSize::Small11, palette::MUTED); }

void draw_settings(MainApp& app, FocusRing& ring) {
  auto& cfg = app.settings().edit();
  ImFont* mono = fonts().mono ? fonts().mono : ImGui::GetFont();
  app.settings().begin_frame();

  space(8);
  label("AJUSTES", TextSize::Small11, palette::MUTED);

  settings_heading(ring, "Servidor de TikFinity");
  if (text_field(app, ring, TextSetting::ServerUrl, "##ws_url", mono)) mark_changed(app);

  settings_heading(ring, "Comando");
  const bool prefix_ok = config::is_valid_prefix(cfg.command.prefix);
  if (text_field(app, ring, TextSetting::Prefix, "##prefix", font(TextSize::Body15), nullptr,
                 prefix_ok ? palette::TEXT : palette::WARN))
    mark_changed(app);
  if (!prefix_ok) wrapped_label("Sin espacios, de 1 a 16 caracteres.", TextSize::Small11, palette::WARN);

  if (checkbox(ring, "Aceptar enlaces de YouTube", cfg.command.allow_urls)) mark_changed(app);

  settings_heading(ring, "Quién puede pedir");
  const std::pair<config::MinRole, const char*> roles[] = {
      {config::MinRole::Todos, "Todos"}, {config::MinRole::Seguidores, "Seguidores"},
      {config::MinRole::Suscriptores, "Suscriptores"}};
  for (const auto& [role, name] : roles) {
    if (radio_button(ring, name, cfg.command.min_role == role) && cfg.command.min_role != role) {
      cfg.command.min_role = role;
      mark_changed(app);
    }
  }

  settings_heading(ring, "Volumen");
  {
    // The value stands beside the slider, where the handle never covers it.
    float v = volume_to_slider(cfg.player.volume);
    Row row(scaled(INTERACT_HEIGHT));
    const float value_w = text_size("100 %", TextSize::Button13).x;
    const float slider_w = std::max(0.0f, row.remaining() - value_w - scaled(ITEM_SPACING));
    row.next(slider_w, scaled(INTERACT_HEIGHT));
    ImGui::PushFont(font(TextSize::Button13));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_padding_for(ImGui::GetFontSize()));
    ImGui::SetNextItemWidth(slider_w);
    bool changed = false;
    {
      const WidgetFill fill;
      const InputFocus focus = input_focus_before(ring, "##volume");
      const float before = v;
      v = std::clamp(v + static_cast<float>(focus.step), 0.0f, 100.0f);
      // The slider's own value text is drawn clear, unless it is being typed into.
      const bool typing = ImGui::TempInputIsActive(focus.id);
      if (!typing) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
      ImGui::SliderFloat("##volume", &v, 0.0f, 100.0f, "%.0f", ImGuiSliderFlags_AlwaysClamp);
      if (!typing) ImGui::PopStyleColor();
      v = std::round(v);  // whole percents, as the shown value
      show_kept_while_typed(focus.id, v, "%.0f");
      changed = v != before;
      input_focus_after(ring, FocusRing::Kind::Value);
    }
    ImGui::PopStyleVar();
    ImGui::PopFont();
    outline_if_hot();
    const std::string value = fmt::format("{:.0f} %", v);
    row.next_right(text_size(value, TextSize::Button13).x, font(TextSize::Button13)->FontSize);
    label(value, TextSize::Button13);
    row.finish();
    if (changed) {
      cfg.player.volume = slider_to_volume(v);
      mark_changed(app);
    }
  }

  settings_heading(ring, "Límites");
  {
    std::uint64_t out = 0;
    if (drag_field(ring, "##cooldown", cfg.limits.user_cooldown_seconds, 0, 3600, "%d s", out)) {
      cfg.limits.user_cooldown_seconds = out;
      mark_changed(app);
    }
    field_caption("Espera entre pedidos");
    if (drag_field(ring, "##max_minutes", seconds_to_minutes(cfg.player.max_track_seconds), 1, 60, "%d min", out)) {
      cfg.player.max_track_seconds = minutes_to_seconds(out);
      mark_changed(app);
    }
    field_caption("Duración máxima");
    if (drag_field(ring, "##max_queue", cfg.limits.max_queue, 1, 500, "%d", out)) {
      cfg.limits.max_queue = static_cast<std::size_t>(out);
      mark_changed(app);
    }
    field_caption("Canciones en cola");
    if (drag_field(ring, "##per_user", cfg.limits.max_per_user_in_queue, 1, 10, "%d", out)) {
      cfg.limits.max_per_user_in_queue = static_cast<std::size_t>(out);
      mark_changed(app);
    }
    field_caption("Pedidos por persona");
    if (drag_field(ring, "##download", cfg.limits.max_download_mb, 1, 500, "%d MB", out)) {
      cfg.limits.max_download_mb = out;
      mark_changed(app);
    }
    field_caption("Descarga máxima");
  }

  settings_heading(ring, "Ruta de yt-dlp");
  {
    const YtdlpLocationShown& shown = app.ytdlp_location();
    const bool changed = text_field(app, ring, TextSetting::YtdlpPath, "##ytdlp_path", mono, shown.hint.c_str());
    if (shown.tooltip && ImGui::IsItemHovered()) tooltip(*shown.tooltip);
    if (changed) {
      mark_changed(app);
      app.set_ytdlp_location(detect_ytdlp(cfg.tools.ytdlp_path));
    }
  }
  space(4);
  if (button(ring, "Examinar…")) browse_ytdlp_executable(app);
  settings_hint(app.ytdlp_location().status_line);
  if (app.dialog_error()) wrapped_label(*app.dialog_error(), TextSize::Small11, palette::WARN);

  if (const auto& error = app.settings().save_error()) {
    space(8);
    wrapped_label(*error, TextSize::Small11, palette::WARN);
  }

  app.settings().end_frame();
}

void browse_ytdlp_executable(MainApp& app) {
  OpenFileRequest req;
  req.title = "Elige el ejecutable de yt-dlp";
  req.filters.push_back(FileFilter{"Ejecutable", true, {}});
  req.start_folder = app.ytdlp_location().browse_from;
  auto picked = pick_file(req, app.before_dialog());
  if (!picked) {
    app.set_dialog_error(no_dialog_text(picked.error()));
    return;
  }
  app.set_dialog_error(std::nullopt);
  const auto& chosen = *picked;
  if (!chosen) {
    log::debug(TARGET, "el selector de yt-dlp se cerró sin elegir nada");
    return;
  }
  app.settings().edit().tools.ytdlp_path = display_path(*chosen);
  mark_changed(app);
  app.set_ytdlp_location(detect_ytdlp(app.config().tools.ytdlp_path));
}

}  // namespace quelvo::ui

#include "ui/settings/settings.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "config/config.hpp"
#include "log/log.hpp"
#include "text/unicode.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/file_dialog.hpp"
#include "ui/settings/settings_model.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

namespace {

constexpr const char* TARGET = "quelvo::ui::settings";

void mark_changed(MainApp& app) { app.save_due = app.now(); }

// While a field has the keyboard, ImGui edits its own copy of the text and writes that copy
// back whenever it differs from the stored value, so a value changed from outside (the
// autosave's correction) would be undone in the same frame and reported as a new edit. In a
// frame without a keystroke the field's copy takes the stored value instead; a keystroke's
// edit still wins in its own frame.
int follow_stored_value(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackAlways) return 0;
  const auto& stored = *static_cast<const std::string*>(data->UserData);
  if (std::string_view(data->Buf, static_cast<std::size_t>(data->BufTextLen)) == stored) return 0;
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, stored.data(), stored.data() + stored.size());
  return 0;
}

// A single-line text field over the whole width, in `font`, with an optional hint.
bool text_field(const char* id, std::string& value, ImFont* f, const char* hint = nullptr,
                std::optional<Rgb> colour = std::nullopt) {
  note_glyphs(value);  // a path or address in any script
  ImGui::PushFont(f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f, frame_padding_for(f->FontSize).y));
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*colour));
  ImGui::SetNextItemWidth(-FLT_MIN);
  // A hint wider than the field shows whole below it instead, while the field is empty.
  const float inner = ImGui::CalcItemWidth() - 2 * ImGui::GetStyle().FramePadding.x;
  const bool hint_below = hint && *hint && text_size(hint, f).x > inner;
  constexpr ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackEdit;
  input_focus_before(id);
  const bool changed =
      ImGui::InputTextWithHint(id, hint && !hint_below ? hint : "", &value, flags, follow_stored_value, &value);
  input_focus_after(FocusRing::Kind::TextField);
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
bool drag_field(const char* id, std::uint64_t given, int lo, int hi, const char* format, std::uint64_t& out) {
  int v = clamp_to_field(given, lo, hi);
  ImGui::PushFont(font(TextSize::Button13));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_padding_for(ImGui::GetFontSize()));
  ImGui::SetNextItemWidth(-FLT_MIN);
  {
    const WidgetFill fill;
    const InputFocus focus = input_focus_before(id);
    v = std::clamp(v + focus.step, lo, hi);
    ImGui::DragInt(id, &v, 1.0f, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
    input_focus_after(FocusRing::Kind::Value);
  }
  ImGui::PopStyleVar();
  ImGui::PopFont();
  outline_if_hot();
  out = static_cast<std::uint64_t>(v);
  return out != given;
}

struct LimitField {
  const char* id;
  int lo, hi;
  const char* format;
  const char* caption;
};

}  // namespace

void settings_heading(std::string_view title) {
  space(8);
  wrapped_label(text::to_upper(title), TextSize::Small11, palette::MUTED);
}

// Headings and captions wrap at the panel's edge, so that each reads in full in the narrow panel.
void settings_hint(std::string_view text) { wrapped_label(text, TextSize::Small11, palette::MUTED); }

void draw_settings(MainApp& app) {
  auto& cfg = app.config;
  ImFont* mono = fonts().mono ? fonts().mono : ImGui::GetFont();

  space(8);
  label("AJUSTES", TextSize::Small11, palette::MUTED);

  settings_heading("Servidor de TikFinity");
  if (text_field("##ws_url", cfg.chat.ws_url, mono)) mark_changed(app);

  settings_heading("Comando");
  const bool prefix_ok = config::is_valid_prefix(cfg.command.prefix);
  if (text_field("##prefix", cfg.command.prefix, font(TextSize::Body15), nullptr,
                 prefix_ok ? palette::TEXT : palette::WARN))
    mark_changed(app);
  if (!prefix_ok) wrapped_label("Sin espacios, de 1 a 16 caracteres.", TextSize::Small11, palette::WARN);

  if (checkbox("Aceptar enlaces de YouTube", cfg.command.allow_urls)) mark_changed(app);

  settings_heading("Quién puede pedir");
  const std::pair<config::MinRole, const char*> roles[] = {
      {config::MinRole::Todos, "Todos"}, {config::MinRole::Seguidores, "Seguidores"},
      {config::MinRole::Suscriptores, "Suscriptores"}};
  for (const auto& [role, name] : roles) {
    if (radio_button(name, cfg.command.min_role == role) && cfg.command.min_role != role) {
      cfg.command.min_role = role;
      mark_changed(app);
    }
  }

  settings_heading("Volumen");
  {
    float v = volume_to_slider(cfg.player.volume);
    ImGui::PushFont(font(TextSize::Button13));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_padding_for(ImGui::GetFontSize()));
    ImGui::SetNextItemWidth(-FLT_MIN);
    bool changed = false;
    {
      const WidgetFill fill;
      const InputFocus focus = input_focus_before("##volume");
      const float before = v;
      v = std::clamp(v + static_cast<float>(focus.step), 0.0f, 100.0f);
      changed = ImGui::SliderFloat("##volume", &v, 0.0f, 100.0f, "%.0f %%", ImGuiSliderFlags_AlwaysClamp);
      changed = changed || v != before;
      input_focus_after(FocusRing::Kind::Value);
    }
    ImGui::PopStyleVar();
    ImGui::PopFont();
    outline_if_hot();
    if (changed) {
      cfg.player.volume = slider_to_volume(v);
      mark_changed(app);
    }
  }

  settings_heading("Límites");
  {
    std::uint64_t out = 0;
    if (drag_field("##cooldown", cfg.limits.user_cooldown_seconds, 0, 3600, "%d s", out)) {
      cfg.limits.user_cooldown_seconds = out;
      mark_changed(app);
    }
    settings_hint("Espera entre pedidos");
    if (drag_field("##max_minutes", seconds_to_minutes(cfg.player.max_track_seconds), 1, 60, "%d min", out)) {
      cfg.player.max_track_seconds = minutes_to_seconds(out);
      mark_changed(app);
    }
    settings_hint("Duración máxima");
    if (drag_field("##max_queue", cfg.limits.max_queue, 1, 500, "%d", out)) {
      cfg.limits.max_queue = static_cast<std::size_t>(out);
      mark_changed(app);
    }
    settings_hint("Canciones en cola");
    if (drag_field("##per_user", cfg.limits.max_per_user_in_queue, 1, 10, "%d", out)) {
      cfg.limits.max_per_user_in_queue = static_cast<std::size_t>(out);
      mark_changed(app);
    }
    settings_hint("Pedidos por persona");
    if (drag_field("##download", cfg.limits.max_download_mb, 1, 500, "%d MB", out)) {
      cfg.limits.max_download_mb = out;
      mark_changed(app);
    }
    settings_hint("Descarga máxima");
  }

  settings_heading("Ruta de yt-dlp");
  {
    const std::string hint = ytdlp_hint(app.ytdlp_location);
    const std::optional<std::string> tip = ytdlp_tooltip(app.ytdlp_location);
    const bool changed = text_field("##ytdlp_path", cfg.tools.ytdlp_path, mono, hint.c_str());
    if (tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip->c_str());
    if (changed) {
      mark_changed(app);
      app.ytdlp_location = detect_ytdlp_location(cfg.tools.ytdlp_path);
    }
  }
  space(4);
  if (button("Examinar…")) browse_ytdlp_executable(app);
  settings_hint(ytdlp_status_line(kind_of(app.ytdlp_location)));
  if (app.dialog_error) wrapped_label(*app.dialog_error, TextSize::Small11, palette::WARN);

  if (app.save_error) {
    space(8);
    wrapped_label(*app.save_error, TextSize::Small11, palette::WARN);
  }
}

void browse_ytdlp_executable(MainApp& app) {
  OpenFileRequest req;
  req.title = "Elige el ejecutable de yt-dlp";
  req.filters.push_back(FileFilter{"Ejecutable", true, {}});
  req.start_folder = browse_start_folder(app.config.tools.ytdlp_path, app.ytdlp_location);
  auto picked = pick_file(req, app.dialog_end);
  if (!picked) {
    app.dialog_error = no_dialog_text(picked.error());
    return;
  }
  app.dialog_error.reset();
  const auto& chosen = *picked;
  if (!chosen) {
    log::debug(TARGET, "el selector de yt-dlp se cerró sin elegir nada");
    return;
  }
  app.config.tools.ytdlp_path = display_path(*chosen);
  app.save_due = app.now();
  app.ytdlp_location = detect_ytdlp_location(app.config.tools.ytdlp_path);
}

}  // namespace quelvo::ui

#include "ui/views/idle_line.hpp"

#include <fmt/format.h>

#include "ui/text/visual_text.hpp"

namespace quelvo::ui {

std::string idle_line(const IdleFacts& f) {
  if (f.ytdlp_missing)
    return "No se encontró yt-dlp. Instálalo y vuelve a abrir Quelvo, o indica la ruta en Ajustes.";
  if (!f.audio_ok)
    return "No hay salida de audio en esta PC. Conecta unos audífonos o parlantes y vuelve a abrir Quelvo.";
  if (!f.chat_connected)
    return "Quelvo no está conectado al chat. Abre TikFinity Desktop, conéctalo a tu cuenta y pulsa Conectar.";
  // A right-to-left prefix is an isolated run, so the sentence keeps its order around it.
  const std::string prefix = needs_visual_form(f.prefix) ? isolate(f.prefix) : std::string(f.prefix);
  return fmt::format("Nadie ha pedido música todavía. Escribe {} y el nombre de una canción en el chat.", prefix);
}

}  // namespace quelvo::ui

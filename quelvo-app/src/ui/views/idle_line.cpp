#include "ui/views/idle_line.hpp"

#include <fmt/format.h>

namespace quelvo::ui {

std::string idle_line(const IdleFacts& f) {
  if (f.ytdlp_missing)
    return "No se encontró yt-dlp. Instálalo y vuelve a abrir Quelvo, o indica la ruta en Ajustes.";
  if (!f.audio_ok)
    return "No hay salida de audio en esta PC. Conecta unos audífonos o parlantes y vuelve a abrir Quelvo.";
  if (!f.chat_connected)
    return "Quelvo no está conectado al chat. Abre TikFinity Desktop, conéctalo a tu cuenta y pulsa Conectar.";
  return fmt::format("Nadie ha pedido música todavía. Escribe {} y el nombre de una canción en el chat.", f.prefix);
}

}  // namespace quelvo::ui

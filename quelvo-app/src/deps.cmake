# Outside libraries of the executable: the window shell (SDL2 + OpenGL 3 + Dear ImGui with its
# SDL2, OpenGL3 and FreeType parts, all inside Debian's static libimgui), fonts through
# fontconfig, right-to-left text through FriBidi, the GTK 3 file chooser, libX11 for the handler
# of a lost X connection, and Boost.Asio for the engine's runtime.
find_library(IMGUI_LIBRARY NAMES libimgui.a imgui REQUIRED)
find_library(STB_LIBRARY NAMES stb REQUIRED)  # stb_truetype and stb_rect_pack, which libimgui uses
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
target_include_directories(quelvo_app_lib SYSTEM PUBLIC "${IMGUI_INCLUDE_DIR}" "${IMGUI_INCLUDE_DIR}/backends")
target_link_libraries(quelvo_app_lib PUBLIC
  ${IMGUI_LIBRARY}
  ${STB_LIBRARY}
  PkgConfig::SDL2
  OpenGL::GL
  PkgConfig::FREETYPE
  PkgConfig::FONTCONFIG
  PkgConfig::FRIBIDI
  PkgConfig::GTK3
  PkgConfig::X11
  Boost::headers
  fmt::fmt
  Threads::Threads
  ${CMAKE_DL_LIBS})

# Outside libraries of the executable: the window shell (SDL2 + OpenGL 3 + Dear ImGui with its
# SDL2 and OpenGL3 backends, built by cmake/Imgui.cmake), glyphs through FreeType, fonts through
# fontconfig, right-to-left text through FriBidi, libX11 for the handler of a lost X connection,
# and Boost.Asio for the engine's runtime. GTK 3 (the file chooser and the error box) is loaded
# when a dialog first opens, so only its headers are used here.
target_link_libraries(quelvo_app_lib PUBLIC
  imgui
  PkgConfig::SDL2
  OpenGL::GL
  PkgConfig::FREETYPE
  PkgConfig::FONTCONFIG
  PkgConfig::FRIBIDI
  PkgConfig::X11
  Boost::headers
  fmt::fmt
  Threads::Threads
  ${CMAKE_DL_LIBS})
target_include_directories(quelvo_app_lib SYSTEM PUBLIC ${GTK3_INCLUDE_DIRS})
target_compile_options(quelvo_app_lib PUBLIC ${GTK3_CFLAGS_OTHER})

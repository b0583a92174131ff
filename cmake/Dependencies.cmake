# Every outside library, found once here; modules link the imported targets they need.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.81 REQUIRED)  # header-only parts: Asio, Beast, Process v2, System
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
# FFmpeg's headers only: the player loads the libraries themselves when it first decodes a
# track (player/ffmpeg_library.hpp), so that they and the many libraries they pull in are not
# loaded at the program's start.
add_library(quelvo_ffmpeg_headers INTERFACE)
target_include_directories(quelvo_ffmpeg_headers SYSTEM INTERFACE ${FFMPEG_INCLUDE_DIRS})
target_compile_options(quelvo_ffmpeg_headers INTERFACE ${FFMPEG_CFLAGS_OTHER})
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
find_package(nlohmann_json QUIET)
if(QUELVO_BUILD_APP)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
  pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)  # the window's X connection (SDL loads the same libX11)
  find_package(OpenGL REQUIRED)
  include(cmake/Imgui.cmake)
endif()

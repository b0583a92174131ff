# Dear ImGui, built here from the source of Debian's package (scripts/fetch-imgui lays it out in
# the build folder at configure time, from the set-up cache once it holds it): a static library
# with the SDL2 and OpenGL 3 backends and the std::string helpers, 32-bit characters (every Unicode scalar value reaches the
# text fields and the fonts) and without the obsolete API. Its glyphs come from the program's own
# FreeType rasteriser (ui/text), so ImGui's stb_truetype builder serves only the built-in font.
set(IMGUI_DIR "${PROJECT_BINARY_DIR}/_deps/imgui")
execute_process(
  COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-imgui" "${IMGUI_DIR}"
  RESULT_VARIABLE imgui_fetch)
if(NOT imgui_fetch EQUAL 0)
  message(FATAL_ERROR "Dear ImGui: scripts/fetch-imgui no pudo preparar sus fuentes (arriba dice por qué)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/scripts/fetch-imgui")

add_library(imgui STATIC
  "${IMGUI_DIR}/imgui.cpp"
  "${IMGUI_DIR}/imgui_draw.cpp"
  "${IMGUI_DIR}/imgui_tables.cpp"
  "${IMGUI_DIR}/imgui_widgets.cpp"
  "${IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp"
  "${IMGUI_DIR}/backends/imgui_impl_sdl2.cpp"
  "${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp")
target_include_directories(imgui SYSTEM PUBLIC "${IMGUI_DIR}" "${IMGUI_DIR}/backends" "${IMGUI_DIR}/misc/cpp")
target_compile_definitions(imgui PUBLIC IMGUI_USE_WCHAR32 IMGUI_DISABLE_OBSOLETE_FUNCTIONS IMGUI_DISABLE_OBSOLETE_KEYIO)
target_compile_options(imgui PRIVATE -w)  # not our code: its warnings are not ours to fix
target_link_libraries(imgui PUBLIC PkgConfig::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})

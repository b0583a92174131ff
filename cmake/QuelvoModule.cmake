# quelvo_module(NAME DEPS ...): a static library from every .cpp in the calling folder
# (headers live beside the sources; the include root is quelvo-core/src).
function(quelvo_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(quelvo_core_${name} STATIC ${srcs})
  target_include_directories(quelvo_core_${name} PUBLIC "${PROJECT_SOURCE_DIR}/quelvo-core/src")
  target_link_libraries(quelvo_core_${name} PUBLIC ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUELVO_CORE_MODULES quelvo_core_${name})
endfunction()

# quelvo_guard_beside(TARGET): a link to the run guard (quelvo-guard) beside the target's
# executable, where the platform looks for it (platform/spawn.hpp), for tests and benchmarks
# that start child programs.
function(quelvo_guard_beside target)
  if(TARGET quelvo-guard)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink "$<TARGET_FILE:quelvo-guard>" "$<TARGET_FILE_DIR:${target}>/quelvo-guard"
      VERBATIM)
  endif()
endfunction()

# quelvo_test(NAME [RECURSE] DEPS ...): one GoogleTest executable from every .cpp in the calling
# folder (and its subfolders with RECURSE, for tests that mirror a folder tree), each test seen
# by CTest.
function(quelvo_test name)
  cmake_parse_arguments(T "RECURSE" "" "DEPS;PROPERTIES" ${ARGN})
  if(T_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  else()
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} quelvo_test_support GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(test_${name} PRIVATE
    QUELVO_CONFORMANCE_DIR="${PROJECT_SOURCE_DIR}/tests/conformance"
    QUELVO_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    QUELVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Tests run the yt-dlp beside the executable too: it is set up before they are built.
  if(TARGET ytdlp_folder)
    add_dependencies(test_${name} ytdlp_folder)
  endif()
  quelvo_guard_beside(test_${name})
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${T_PROPERTIES})
endfunction()

# quelvo_script_cases(PREFIX SCRIPT): one CTest test PREFIX.CASE per case of the shell test
# SCRIPT (its "  name)" lines), run as `bash SCRIPT CASE`; exit code 77 means skipped.
function(quelvo_script_cases prefix script)
  file(STRINGS "${script}" lines REGEX "^  [a-z_]+\\)$")
  foreach(line ${lines})
    string(STRIP "${line}" c)
    string(REPLACE ")" "" c "${c}")
    add_test(NAME ${prefix}.${c} COMMAND bash "${script}" ${c})
    set_tests_properties(${prefix}.${c} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()
endfunction()

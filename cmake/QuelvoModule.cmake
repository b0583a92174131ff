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

# Every test that mounts or unmounts, or compares a mount table, holds this CTest lock, so that
# none of them runs beside another: a mount point that one test removes is unmounted in every
# mount namespace, so another test's table would change under it.
set(QUELVO_MOUNT_TABLE_LOCK mount_table)

# quelvo_test(NAME [RECURSE] DEPS ... [PROPERTIES ...] [MOUNT_TABLE FILTER]): one GoogleTest
# executable from every .cpp in the calling folder (and its subfolders with RECURSE, for tests
# that mirror a folder tree), each test seen by CTest. The tests that FILTER names (a
# --gtest_filter pattern) mount or unmount: they hold QUELVO_MOUNT_TABLE_LOCK.
function(quelvo_test name)
  cmake_parse_arguments(T "RECURSE" "MOUNT_TABLE" "DEPS;PROPERTIES" ${ARGN})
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
  if(T_MOUNT_TABLE)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_MOUNT_TABLE}" PROPERTIES ${T_PROPERTIES})
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_MOUNT_TABLE}"
                         PROPERTIES ${T_PROPERTIES} RESOURCE_LOCK ${QUELVO_MOUNT_TABLE_LOCK})
  else()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${T_PROPERTIES})
  endif()
endfunction()

# quelvo_script_cases(PREFIX SCRIPT [TIMEOUT SECONDS] [MOUNT_TABLE CASE...]): one CTest test
# PREFIX.CASE per case of the shell test SCRIPT (its "  name)" lines), run as `bash SCRIPT CASE`
# within SECONDS (default 300); exit code 77 means skipped. The cases named after MOUNT_TABLE
# mount, or compare a mount table: they hold QUELVO_MOUNT_TABLE_LOCK.
function(quelvo_script_cases prefix script)
  cmake_parse_arguments(S "" "TIMEOUT" "MOUNT_TABLE" ${ARGN})
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 300)
  endif()
  file(STRINGS "${script}" lines REGEX "^  [a-z_]+\\)$")
  foreach(line ${lines})
    string(STRIP "${line}" c)
    string(REPLACE ")" "" c "${c}")
    add_test(NAME ${prefix}.${c} COMMAND bash "${script}" ${c})
    set_tests_properties(${prefix}.${c} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${S_TIMEOUT})
    if(c IN_LIST S_MOUNT_TABLE)
      set_tests_properties(${prefix}.${c} PROPERTIES RESOURCE_LOCK ${QUELVO_MOUNT_TABLE_LOCK})
      list(REMOVE_ITEM S_MOUNT_TABLE ${c})
    endif()
  endforeach()
  if(S_MOUNT_TABLE)
    message(FATAL_ERROR "${script} has no case ${S_MOUNT_TABLE}")
  endif()
endfunction()

# Helpers shared by the areas.

# Where an installation keeps the station's private libraries (cmake/package.cmake): where
# Debian keeps a package's own architecture-dependent libraries.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(VELMORA_PRIVATE_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/velmora)
else()
  set(VELMORA_PRIVATE_LIBDIR lib/velmora)
endif()

# velmora_test(NAME SOURCES... LIBS ... [LABELS ...] [ENV ...])
# A GoogleTest program registered with ctest. Unit tests run with the offscreen Qt platform
# and a private XDG_CONFIG_HOME so they never touch the user's key or language choice.
function(velmora_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-home/${name};${T_ENV}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  # The simulated-LAN programs need root and skip without it, the line-store programs skip
  # without PostgreSQL's server programs: ctest reports them as skipped, never as passed.
  if("e2e" IN_LIST T_LABELS OR "postgres" IN_LIST T_LABELS)
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endfunction()

# velmora_qtest(NAME SOURCES... LIBS ... [TIMEOUT s])
# A Qt Test program of the window (label gui) under the offscreen platform.
function(velmora_qtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE velmora_gui Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS gui
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-home/${name}")
endfunction()

# velmora_fuzz(NAME SOURCES... LIBS ...)
# A libFuzzer target, built only with -DVELMORA_FUZZ=ON (clang). Registered with ctest as a
# short smoke run (label "fuzz"); VELMORA_FUZZ_SECONDS sets its length.
set(VELMORA_FUZZ_SECONDS 20 CACHE STRING "Length of each fuzz smoke run in seconds")
function(velmora_fuzz name)
  if(NOT VELMORA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;CORPUS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_dependencies(fuzzers ${name})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${VELMORA_FUZZ_SECONDS} -rss_limit_mb=2048
                                 ${corpus} ${F_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600
    ENVIRONMENT "XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-home/${name}")
endfunction()

# Helpers that give every Quillo target the same flags.

set(QUILLO_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

add_library(quillo_flags INTERFACE)
target_compile_options(quillo_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
# Every header is included from the tree's roots: "rtmp/…", "common/…", "model/…" (client/),
# "web/…" (servers/), "support/…" (tests/).
target_include_directories(quillo_flags INTERFACE
  ${QUILLO_ROOT} ${QUILLO_ROOT}/client ${QUILLO_ROOT}/servers ${QUILLO_ROOT}/tests)

if(QUILLO_SANITIZE)
  target_compile_options(quillo_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(quillo_flags INTERFACE -fsanitize=address,undefined)
endif()

if(QUILLO_FUZZ)
  # Coverage for our libraries; the fuzzer binaries add the libFuzzer driver themselves.
  target_compile_options(quillo_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-omit-frame-pointer)
  target_link_options(quillo_flags INTERFACE -fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

# quillo_library(NAME SOURCES… [DEPS …]): a static library of our own code.
function(quillo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC quillo_flags ${ARG_DEPS})
endfunction()

# quillo_test(NAME SOURCES… [DEPS …] [LABELS label] [TIMEOUT s]): one GoogleTest binary, its cases
# listed in ctest (one label per binary).
function(quillo_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quillo_flags ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# quillo_fuzzer(NAME SOURCE [DEPS …] [CORPUS dir]): a libFuzzer entry point
# (LLVMFuzzerTestOneInput). With QUILLO_FUZZ it is a real fuzzer that ctest runs for
# QUILLO_FUZZ_SECONDS; otherwise a plain binary that replays the seed corpus as a test.
function(quillo_fuzzer name source)
  cmake_parse_arguments(ARG "" "CORPUS" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE quillo_flags ${ARG_DEPS})
  if(QUILLO_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    file(MAKE_DIRECTORY ${work})
    add_test(NAME fuzz.${name}
      COMMAND ${name} -max_total_time=${QUILLO_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
              -print_final_stats=1 ${work} ${ARG_CORPUS})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  else()
    target_sources(${name} PRIVATE ${QUILLO_ROOT}/tests/fuzz/ReplayMain.cpp)
    add_test(NAME fuzz_replay.${name} COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz_replay)
  endif()
endfunction()

# quillo_add_areas(): adds every folder beside the calling CMakeLists.txt that has a
# CMakeLists.txt of its own, in name order, so a new area needs no line here.
function(quillo_add_areas)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT entries)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${entry} AND EXISTS ${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()

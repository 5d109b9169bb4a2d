# Helpers that give every Quillo target the same flags.

get_filename_component(QUILLO_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

add_library(quillo_flags INTERFACE)
target_compile_options(quillo_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
# Every header is included from the tree's roots: "rtmp/…", "common/…", "model/…" (client/),
# "web/…" (servers/); tests also from tests/ ("support/…"), which the product never sees.
target_include_directories(quillo_flags INTERFACE
  ${QUILLO_ROOT} ${QUILLO_ROOT}/client ${QUILLO_ROOT}/servers)
add_library(quillo_test_includes INTERFACE)
target_include_directories(quillo_test_includes INTERFACE ${QUILLO_ROOT}/tests)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(quillo_flags INTERFACE "SHELL:-include ${QUILLO_ROOT}/cmake/SystemHeaderWarnings.h")
endif()

# The product's own code builds without a warning: there a warning is an error (tests and
# benchmarks keep warnings as warnings). System headers stay SYSTEM.
option(QUILLO_WERROR "Treat warnings in the product's code as errors" ON)
function(quillo_product target)
  if(QUILLO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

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

# quillo_library(NAME SOURCES… [DEPS …]): a static library of our own code (outside tests/ and
# bench/, product code: warnings are errors).
function(quillo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC quillo_flags ${ARG_DEPS})
  file(RELATIVE_PATH relative ${QUILLO_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT relative MATCHES "^(tests|bench)(/|$)")
    quillo_product(${name})
  endif()
endfunction()

# The tier of a test folder, from its path under tests/: unit, integration, e2e, interop or fuzz.
# Every test carries its tier's label, so that `ctest -L <tier>` runs the whole tier.
function(quillo_test_tier out)
  file(RELATIVE_PATH relative ${QUILLO_ROOT}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX MATCH "^[^/]+" tier "${relative}")
  if(NOT tier MATCHES "^(unit|integration|e2e|interop|fuzz)$")
    message(FATAL_ERROR "a test outside tests/<tier>/: ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(${out} ${tier} PARENT_SCOPE)
endfunction()

# quillo_test(NAME SOURCES… [DEPS …] [LABELS label…] [TIMEOUT s] [POSTGRES]): one GoogleTest
# binary, its cases listed in ctest, labelled with the folder's tier and the LABELS given.
# POSTGRES: the suite's cases share one PostgreSQL cluster (support/servers/PostgresCluster.h),
# which ctest starts before the first of them and stops after the last.
function(quillo_test name)
  cmake_parse_arguments(ARG "POSTGRES" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quillo_flags quillo_test_includes ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  quillo_test_tier(tier)
  set(labels ${tier} ${ARG_LABELS})
  list(REMOVE_DUPLICATES labels)
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_POSTGRES)
    string(MD5 hash "${CMAKE_CURRENT_BINARY_DIR}/${name}")
    string(SUBSTRING "${hash}" 0 12 hash)
    set(folder "/tmp/quillo-pg-${hash}")
    add_test(NAME ${name}.postgres_start COMMAND quillo_pg_fixture start ${folder})
    add_test(NAME ${name}.postgres_stop COMMAND quillo_pg_fixture stop ${folder})
    set_tests_properties(${name}.postgres_start PROPERTIES FIXTURES_SETUP ${name}_postgres LABELS "${labels}" TIMEOUT 120)
    set_tests_properties(${name}.postgres_stop PROPERTIES FIXTURES_CLEANUP ${name}_postgres LABELS "${labels}" TIMEOUT 120)
    add_dependencies(${name} quillo_pg_fixture)
    list(APPEND properties FIXTURES_REQUIRED ${name}_postgres ENVIRONMENT QUILLO_TEST_PG=${folder})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS PROPERTIES ${properties})
  # The labels are set once the cases are known: handed to gtest_discover_tests, a list of them
  # would arrive as its first label only.
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_file}
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()

# quillo_fuzzer(NAME SOURCE [DEPS …] [CORPUS dir]): a libFuzzer entry point
# (LLVMFuzzerTestOneInput). With QUILLO_FUZZ it is a real fuzzer that ctest runs for
# QUILLO_FUZZ_SECONDS; otherwise a plain binary that replays the seed corpus as a test.
function(quillo_fuzzer name source)
  cmake_parse_arguments(ARG "" "CORPUS" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE quillo_flags quillo_test_includes ${ARG_DEPS})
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
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz)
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

# From the driver: real `quillo` processes driven by scripts against both servers on loopback.
#  - bench_drive: the time from tapping login to the room view (p50/p95 over 50 runs) next to
#    the bare login round trip; one client's chat line to the other's board next to the bare
#    conference round trip of the same clients, in the same run.
find_package(nlohmann_json REQUIRED)
add_executable(bench_drive ${CMAKE_CURRENT_LIST_DIR}/drive/DriveBench.cpp ${QUILLO_ROOT}/tests/e2e/E2eDeployment.cpp)
target_link_libraries(bench_drive PRIVATE quillo_flags quillo_test_servers quillo_common nlohmann_json::nlohmann_json)
target_compile_definitions(bench_drive PRIVATE
  QUILLO_BINARY="$<TARGET_FILE:quillo>"
  QUILLO_WEB_BINARY="$<TARGET_FILE:quillo-web>"
  QUILLO_CONFERENCE_BINARY="$<TARGET_FILE:quillo-conference>"
  QUILLO_E2E_LSAN_SUPPRESSIONS="${QUILLO_ROOT}/tests/e2e/lsan.supp")
add_dependencies(bench_drive quillo quillo-web quillo-conference)

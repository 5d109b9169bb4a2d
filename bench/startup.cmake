# Start-up: from process start to a usable login form, against a local quillo-web.
#  - bench_startup: runs `quillo --exit-when-ready` offscreen many times against one quillo-web
#    and `quillo --help` as the baseline of a bare Qt process start; prints the medians.
add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/startup/StartupBench.cpp)
target_link_libraries(bench_startup PRIVATE quillo_flags quillo_test_servers)
target_compile_definitions(bench_startup PRIVATE
  QUILLO_CLIENT_BINARY="$<TARGET_FILE:quillo>" QUILLO_WEB_BINARY="$<TARGET_FILE:quillo-web>")
add_dependencies(bench_startup quillo quillo-web)

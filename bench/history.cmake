# A room's kept chat on quillo-web: ingest per CPU-second and search p95 over many lines, on
# SQLite and PostgreSQL. Runs the real binary; loopback only.
find_package(CLI11 REQUIRED)
add_executable(bench_history history/HistoryBench.cpp)
target_link_libraries(bench_history PRIVATE quillo_flags quillo_common quillo_test_servers quillo_test_process CLI11::CLI11)
target_compile_definitions(bench_history PRIVATE QUILLO_WEB_BINARY="$<TARGET_FILE:quillo-web>")
add_dependencies(bench_history quillo-web)

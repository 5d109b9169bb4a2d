# quillo-web benchmarks:
#  - bench_web_codec: Google Benchmark of the form codec (encode/decode a 100-room reply).
#  - bench-web (custom target): wrk against quillo-web (room list of 100 rooms, wall of 200
#    postings, login) and against nginx serving the same reply bytes from static files, in the
#    same run. Prints `figure <name> <value> <unit>` lines.
add_executable(bench_web_codec ${CMAKE_CURRENT_LIST_DIR}/web/FormCodecBench.cpp)
target_link_libraries(bench_web_codec PRIVATE quillo_flags quillo_common benchmark::benchmark)

add_custom_target(bench-web
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/web/run.sh $<TARGET_FILE:quillo-web>
  DEPENDS quillo-web
  USES_TERMINAL
  COMMENT "quillo-web against nginx with wrk")

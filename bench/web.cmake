# quillo-web benchmarks (make bench runs every executable here):
#  - bench_web_codec: Google Benchmark of the form codec (encode/decode a 100-room reply).
#  - bench_web_http: wrk against quillo-web (room list of 100 rooms, wall of 200 postings,
#    login) and against nginx serving the same reply bytes from static files, in the same run.
# Both print `figure <name> <value> <unit>` lines.
add_executable(bench_web_codec ${CMAKE_CURRENT_LIST_DIR}/web/FormCodecBench.cpp)
target_link_libraries(bench_web_codec PRIVATE quillo_flags quillo_common benchmark::benchmark)

file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bench_web_http
  CONTENT "#!/usr/bin/env bash\nexec bash ${CMAKE_CURRENT_LIST_DIR}/web/run.sh $<TARGET_FILE:quillo-web> \"$@\"\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The script runs the service binary, so building the benchmarks builds it too.
add_custom_target(bench_web_http_deps ALL DEPENDS quillo-web)

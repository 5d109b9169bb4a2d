# The media engine's cost and speed: one two-way call's CPU beside FFmpeg encoding the same
# pictures, glass-to-glass latency in process, and the same call over loopback through the real
# servers.
add_executable(media_bench ${CMAKE_CURRENT_LIST_DIR}/media/MediaBench.cpp)
target_link_libraries(media_bench PRIVATE quillo_flags quillo_media quillo_test_process)
add_executable(media_call_bench ${CMAKE_CURRENT_LIST_DIR}/media/MediaCallBench.cpp)
target_link_libraries(media_call_bench PRIVATE quillo_flags quillo_shell quillo_qt quillo_media
  quillo_test_servers quillo_common)
target_compile_definitions(media_call_bench PRIVATE
  QUILLO_CONFERENCE_BINARY="$<TARGET_FILE:quillo-conference>"
  QUILLO_WEB_BINARY="$<TARGET_FILE:quillo-web>")
add_dependencies(media_call_bench quillo-conference quillo-web)

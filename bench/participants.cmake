# A join storm: clients entering one room one after another, each running the participants
# controller, against the real quillo-conference on loopback.
add_executable(participants_join_storm ${CMAKE_CURRENT_LIST_DIR}/participants/JoinStormBench.cpp)
target_include_directories(participants_join_storm PRIVATE ${QUILLO_ROOT}/tests/integration/participants)
target_link_libraries(participants_join_storm PRIVATE quillo_flags quillo_room quillo_shell quillo_qt quillo_common
  quillo_test_servers)
target_compile_definitions(participants_join_storm PRIVATE
  QUILLO_CONFERENCE_BINARY="$<TARGET_FILE:quillo-conference>")
add_dependencies(participants_join_storm quillo-conference)
# A private call between two controllers through quillo-conference: setup time and
# glass-to-glass latency, beside nginx-rtmp in the same run.
add_executable(participants_call_bench ${CMAKE_CURRENT_LIST_DIR}/participants/CallLatencyBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conference/ChildServer.cpp)
target_include_directories(participants_call_bench PRIVATE ${QUILLO_ROOT}/tests/integration/participants
  ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(participants_call_bench PRIVATE quillo_flags quillo_room quillo_shell quillo_qt quillo_media
  quillo_common quillo_test_servers)
target_compile_definitions(participants_call_bench PRIVATE
  QUILLO_CONFERENCE_BINARY="$<TARGET_FILE:quillo-conference>")
add_dependencies(participants_call_bench quillo-conference)

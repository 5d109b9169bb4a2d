# The conference connection's call round trip: "getUserList" in a room of 50 over loopback
# against the real quillo-conference, beside a bare TCP echo measured in the same run.
add_executable(conference_client_bench ${CMAKE_CURRENT_LIST_DIR}/conference_client/CallRoundTripBench.cpp)
target_link_libraries(conference_client_bench PRIVATE quillo_flags quillo_qt quillo_common quillo_test_servers)
target_compile_definitions(conference_client_bench PRIVATE
  QUILLO_CONFERENCE_BINARY="$<TARGET_FILE:quillo-conference>")
add_dependencies(conference_client_bench quillo-conference)

# The client's decode and conversion of a "getUserList" answer of 50 entries, beside librtmp.
if(LIBRTMP_FOUND)
  add_executable(conference_client_reply_bench ${CMAKE_CURRENT_LIST_DIR}/conference_client/ReplyConversionBench.cpp)
  target_link_libraries(conference_client_reply_bench PRIVATE quillo_flags quillo_qt benchmark::benchmark PkgConfig::LIBRTMP)
endif()

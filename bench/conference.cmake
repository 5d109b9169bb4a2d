# quillo-conference load generator: idle clients, chat deliveries and stream relay (against
# nginx-rtmp in the same run). Runs the real binary; loopback only.
find_package(CLI11 REQUIRED)
add_executable(conference_load
  conference/ConferenceLoad.cpp conference/ChildServer.cpp conference/LoadClient.cpp conference/BareSender.cpp)
target_link_libraries(conference_load PRIVATE quillo_flags quillo_rtmp_asio quillo_rtmp quillo_common quillo_test_process
  CLI11::CLI11)
target_compile_definitions(conference_load PRIVATE QUILLO_CONFERENCE_BINARY="$<TARGET_FILE:quillo-conference>"
  QUILLO_WEB_BINARY="$<TARGET_FILE:quillo-web>")
add_dependencies(conference_load quillo-conference quillo-web)

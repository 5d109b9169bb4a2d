# Calls on bad networks beside nginx-rtmp in the same run: a slow link on either side of a call
# (the real client publishing through it), 50 players beside one slow one, a publisher killed
# and back. Needs the test support's real_client_publisher (a build with tests).
if(TARGET real_client_publisher)
  set(badnet_fixtures ${QUILLO_ROOT}/tests/integration/conference)
  add_executable(slow_link_bench ${CMAKE_CURRENT_LIST_DIR}/badnet/SlowLinkBench.cpp
    ${QUILLO_ROOT}/tests/interop/conference/SlowLinkCall.cpp
    ${QUILLO_ROOT}/tests/interop/conference/ChildCommand.cpp
    ${badnet_fixtures}/ScriptedClient.cpp
    ${badnet_fixtures}/ConferenceServers.cpp)
  target_link_libraries(slow_link_bench PRIVATE quillo_flags quillo_rtmp_asio quillo_rtmp quillo_common quillo_test_servers
    quillo_test_process)
  target_compile_definitions(slow_link_bench PRIVATE
    QUILLO_WEB_BINARY="$<TARGET_FILE:quillo-web>"
    QUILLO_CONFERENCE_BINARY="$<TARGET_FILE:quillo-conference>"
    QUILLO_REAL_PUBLISHER="$<TARGET_FILE:real_client_publisher>")
  add_dependencies(slow_link_bench quillo-web quillo-conference real_client_publisher)
endif()

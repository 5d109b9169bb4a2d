# The room client: reading list replies on the UI thread (the client's reader next to the
# shared one), and the idle CPU of a client in a room next to a bare Qt event loop.
#  - bench_room_lists: a 1,000- and a 4,000-row room list reply decoded and taken apart.
add_executable(bench_room_lists ${CMAKE_CURRENT_LIST_DIR}/room/ListReplyBench.cpp)
target_link_libraries(bench_room_lists PRIVATE quillo_flags quillo_webservice quillo_common)
#  - bench_room_idle: an idle client in a room at 1 fps and with its camera published, next to the
#    bare Qt event loop; the login tap to the room view, next to the probe's sign-in and connect.
add_executable(bench_room_idle ${CMAKE_CURRENT_LIST_DIR}/room/RoomIdleBench.cpp)
target_link_libraries(bench_room_idle PRIVATE quillo_flags quillo_shell quillo_qt quillo_common
  quillo_test_servers quillo_test_client quillo_test_qt)
target_compile_definitions(bench_room_idle PRIVATE
  QUILLO_CONFERENCE_BINARY="$<TARGET_FILE:quillo-conference>" QUILLO_WEB_BINARY="$<TARGET_FILE:quillo-web>")
add_dependencies(bench_room_idle quillo-conference quillo-web)
#  - bench_call_paint: the idle room with no picture shown next to the bare event loop, and the
#    partner's pictures painted a second during a call next to those received and the camera's rate.
add_executable(bench_call_paint ${CMAKE_CURRENT_LIST_DIR}/room/CallPaintBench.cpp)
target_link_libraries(bench_call_paint PRIVATE quillo_flags quillo_shell quillo_qt quillo_common
  quillo_test_servers quillo_test_client quillo_test_qt)
target_compile_definitions(bench_call_paint PRIVATE
  QUILLO_CONFERENCE_BINARY="$<TARGET_FILE:quillo-conference>" QUILLO_WEB_BINARY="$<TARGET_FILE:quillo-web>")
add_dependencies(bench_call_paint quillo-conference quillo-web)

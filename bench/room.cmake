# The room client: reading list replies on the UI thread (the client's reader next to the
# shared one), and later the idle CPU of a client in a room next to a bare Qt event loop.
#  - bench_room_lists: a 1,000- and a 4,000-row room list reply decoded and taken apart.
if(TARGET quillo_webservice)
  add_executable(bench_room_lists ${CMAKE_CURRENT_LIST_DIR}/room/ListReplyBench.cpp)
  target_link_libraries(bench_room_lists PRIVATE quillo_flags quillo_webservice quillo_common)
endif()

# The room directory with 1 000 rooms against the same directory with 10: the reply turned into
# rows (on the fake platform's clock) and the first frame drawn by the Qt renderer.
find_package(Qt6 REQUIRED COMPONENTS Gui)
add_executable(menubar_bench ${CMAKE_CURRENT_LIST_DIR}/menubar/RoomDirectoryBench.cpp)
target_link_libraries(menubar_bench PRIVATE quillo_flags quillo_menubar quillo_test_client quillo_qt Qt6::Gui)

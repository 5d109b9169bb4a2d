# The touch list's cost per tick and per drawn frame, with 100 rows and with 10 000: scrolling
# moves only the holder and rows outside the view cost nothing, so both figures stay flat.
find_package(Qt6 REQUIRED COMPONENTS Gui)
add_executable(widgets_bench ${CMAKE_CURRENT_LIST_DIR}/widgets/TouchListBench.cpp)
target_link_libraries(widgets_bench PRIVATE quillo_flags quillo_widgets quillo_qt Qt6::Gui benchmark::benchmark)

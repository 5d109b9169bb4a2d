# The display tree: one dispatch to 1 and to 10 listeners beside calling the same
# std::functions directly, and a hit test among 1,000 objects.
add_executable(display_bench ${CMAKE_CURRENT_LIST_DIR}/display/DisplayBench.cpp)
target_link_libraries(display_bench PRIVATE quillo_flags quillo_display benchmark::benchmark)

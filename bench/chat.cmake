# The chat board's cost of one more message when its area holds 10, 1,000 and 10,000, beside
# re-setting the whole conversation's markup on one text field (the straightforward way).
add_executable(chat_bench ${CMAKE_CURRENT_LIST_DIR}/chat/ChatAppendBench.cpp)
target_link_libraries(chat_bench PRIVATE quillo_flags quillo_room quillo_test_client benchmark::benchmark)

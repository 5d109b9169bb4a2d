# Chat translation (needs the Apertium pairs that scripts/setup-deps installs):
#  - bench_translation: warm and cold latency of a 12-word sentence against the `apertium`
#    command run per message, translations per second and per CPU-second, a cache hit, and the
#    receiving client's added cost per message with translation on and off.
add_executable(bench_translation ${CMAKE_CURRENT_LIST_DIR}/translation/TranslationBench.cpp)
target_link_libraries(bench_translation PRIVATE quillo_flags quillo_web_lib quillo_webservice quillo_test_process)
#  - bench_chat_delivery: anna's messages through the real quillo-conference to bobby, whose
#    client asks the real quillo-web for translations or not: delivery p50/p99 both ways.
add_executable(bench_chat_delivery ${CMAKE_CURRENT_LIST_DIR}/translation/ChatDeliveryBench.cpp)
target_link_libraries(bench_chat_delivery PRIVATE quillo_flags quillo_shell quillo_qt quillo_webservice quillo_test_servers
  quillo_common)
target_compile_definitions(bench_chat_delivery PRIVATE
  QUILLO_CONFERENCE_BINARY="$<TARGET_FILE:quillo-conference>" QUILLO_WEB_BINARY="$<TARGET_FILE:quillo-web>")
add_dependencies(bench_chat_delivery quillo-conference quillo-web)

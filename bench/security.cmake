# Abuse from one place against the real servers on loopback:
#  - bench_address_hog: a stranger's sign-in time and honest chat latency while one client
#    address holds its whole allowance of connections on quillo-web and quillo-conference.
# (A victim's translation latency beside another account's long texts is in bench_translation.)
add_executable(bench_address_hog ${CMAKE_CURRENT_LIST_DIR}/security/AddressHogBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conference/LoadClient.cpp)
target_include_directories(bench_address_hog PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_address_hog PRIVATE quillo_flags quillo_rtmp_asio quillo_rtmp quillo_common quillo_test_servers)
target_compile_definitions(bench_address_hog PRIVATE
  QUILLO_CONFERENCE_BINARY="$<TARGET_FILE:quillo-conference>" QUILLO_WEB_BINARY="$<TARGET_FILE:quillo-web>")
add_dependencies(bench_address_hog quillo-conference quillo-web)

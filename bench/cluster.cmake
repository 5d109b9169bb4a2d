# The cost per cross-node message of numbering it and keeping it in the outbox, beside the plain
# message of before: in process (encode / decode) and through a real redis-server.
add_executable(cluster_bench cluster/OutboxBench.cpp)
target_link_libraries(cluster_bench PRIVATE quillo_flags quillo_conference_lib quillo_test_servers)

# rtmp/: AMF0 decode/encode of a participant-list reply beside librtmp's AMF functions, and
# chunk-stream parsing of 4 KiB video messages beside memcpy of the same bytes, in one binary.
if(LIBRTMP_FOUND)
  add_executable(rtmp_bench ${CMAKE_CURRENT_LIST_DIR}/rtmp/RtmpBench.cpp)
  target_link_libraries(rtmp_bench PRIVATE quillo_flags quillo_rtmp benchmark::benchmark PkgConfig::LIBRTMP)
else()
  message(STATUS "rtmp_bench: librtmp-dev not found, the AMF0 comparison is not built")
endif()

# The media engine's cost and speed: one two-way call's CPU beside FFmpeg encoding the same
# pictures, and the glass-to-glass latency of a picture from camera to the far end's screen.
if(TARGET quillo_media)
  add_executable(media_bench ${CMAKE_CURRENT_LIST_DIR}/media/MediaBench.cpp)
  target_link_libraries(media_bench PRIVATE quillo_flags quillo_media)
endif()

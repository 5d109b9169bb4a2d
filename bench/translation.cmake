# Chat translation (needs the Apertium pairs that scripts/setup-deps installs):
#  - bench_translation: warm and cold latency of a 12-word sentence against the `apertium`
#    command run per message, translations per second and per CPU-second, a cache hit, and the
#    receiving client's added cost per message with translation on and off.
if(TARGET quillo_web_lib AND TARGET quillo_webservice)
  add_executable(bench_translation ${CMAKE_CURRENT_LIST_DIR}/translation/TranslationBench.cpp)
  target_link_libraries(bench_translation PRIVATE quillo_flags quillo_web_lib quillo_webservice)
endif()

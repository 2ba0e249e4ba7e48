# Fails unless BUNDLE defines exactly the dynamic symbols PluginMain and xGPUFilterEntry.
execute_process(COMMAND nm -D --defined-only --format=posix ${BUNDLE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${BUNDLE}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${symbols}")
list(TRANSFORM names STRIP)
list(SORT names)
if(NOT names STREQUAL "PluginMain;xGPUFilterEntry")
  message(FATAL_ERROR "unexpected exports of ${BUNDLE}: ${names}")
endif()

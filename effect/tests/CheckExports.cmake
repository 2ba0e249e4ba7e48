# Fails unless BUNDLE defines exactly the dynamic symbols PluginMain, xGPUFilterEntry and the
# functions HEADER lists in TW_ENGINE_FUNCTIONS.
execute_process(COMMAND nm -D --defined-only --format=posix ${BUNDLE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${BUNDLE}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${symbols}")
list(TRANSFORM names STRIP)
list(SORT names)

file(READ ${HEADER} header)
string(REGEX MATCHALL "X\\((tw_[a-z_]+)\\)" listed "${header}")
list(TRANSFORM listed REPLACE "X\\((tw_[a-z_]+)\\)" "\\1")
list(APPEND listed PluginMain xGPUFilterEntry)
list(SORT listed)
if(NOT names STREQUAL listed)
  message(FATAL_ERROR "unexpected exports of ${BUNDLE}: ${names}, expected ${listed}")
endif()

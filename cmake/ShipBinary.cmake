# cmake -DIN=<built ELF> -DOUT=<its place in the bundle> -DSPLIT=ON|OFF -P ShipBinary.cmake
# Copies IN to OUT (IN may be OUT). With SPLIT, OUT's debug information moves to
# <OUT's folder>/.debug/<name>.debug and OUT keeps only what loading needs, plus a debuglink that
# debuggers follow to that file (they look in a .debug folder beside the binary by themselves).
if(NOT IN STREQUAL OUT)
  file(COPY_FILE ${IN} ${OUT})
endif()
if(NOT SPLIT)
  return()
endif()
get_filename_component(dir ${OUT} DIRECTORY)
get_filename_component(name ${OUT} NAME)
set(debug ${dir}/.debug/${name}.debug)
file(MAKE_DIRECTORY ${dir}/.debug)
foreach(step "--only-keep-debug;--compress-debug-sections;${OUT};${debug}"
             "--strip-unneeded;--add-gnu-debuglink=${debug};${OUT}")
  execute_process(COMMAND objcopy ${step} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objcopy ${step} failed")
  endif()
endforeach()

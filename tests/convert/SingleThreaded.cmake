# SPDX-License-Identifier: Apache-2.0
# Fails when a source of the one-document converter pulls in, directly or
# through any header, the standard library's threads or <filesystem>: the
# compiler lists every file each source reads, and none may be one of them.
#   cmake -DCOMPILER=c++ -DSOURCES=a.cpp;b.cpp -DSOURCE_DIR=dir -DINCLUDES=dir;dir -P SingleThreaded.cmake
set(forbidden
  "/(thread|filesystem|mutex|shared_mutex|condition_variable|future|stop_token|semaphore|barrier|latch)$"
  "/bits/std_thread\\.h$" "/bits/std_mutex\\.h$" "/bits/fs_[a-z_]+\\.h$")
set(flags -std=c++17 -M)
foreach(dir IN LISTS INCLUDES)
  if(dir STREQUAL "")
    continue() # what an install-only folder leaves in the build tree
  endif()
  list(APPEND flags -I${dir})
endforeach()
set(found "")
foreach(source IN LISTS SOURCES)
  if(NOT IS_ABSOLUTE "${source}")
    set(source ${SOURCE_DIR}/${source})
  endif()
  execute_process(COMMAND ${COMPILER} ${flags} ${source}
    OUTPUT_VARIABLE depends ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot list the includes of ${source}:\n${error}")
  endif()
  string(REPLACE "\\\n" " " depends "${depends}")
  string(REGEX REPLACE "[ \t\n]+" ";" depends "${depends}")
  foreach(file IN LISTS depends)
    foreach(pattern IN LISTS forbidden)
      if(file MATCHES "${pattern}")
        string(APPEND found "\n  ${source} reads ${file}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the one-document converter must build without threads and <filesystem>:${found}")
endif()
list(LENGTH SOURCES count)
message(STATUS "${count} sources, none reading a thread or filesystem header")

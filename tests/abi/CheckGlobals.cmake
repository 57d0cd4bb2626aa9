# SPDX-License-Identifier: Apache-2.0
# Fails when a library holds writable data of its own: documents in separate
# threads must share nothing mutable. The toolchain's own entries and the
# reader's one constant built at load are allowed.
execute_process(COMMAND nm -C ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(allowed _DYNAMIC _GLOBAL_OFFSET_TABLE_ __TMC_END__ __do_global_dtors_aux_fini_array_entry __dso_handle
    __frame_dummy_init_array_entry completed.0 oa2::kStreamNameKey)
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]* [bBdD] (.*)$")
    list(FIND allowed "${CMAKE_MATCH_1}" at)
    if(at EQUAL -1)
      list(APPEND found "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "writable globals in ${LIBRARY}: ${found}")
endif()

# SPDX-License-Identifier: Apache-2.0
# Fails when the files to host in DIST take more than LIMIT bytes together.
file(GLOB files ${DIST}/*)
set(total 0)
foreach(file ${files})
  file(SIZE ${file} size)
  math(EXPR total "${total} + ${size}")
endforeach()
message(STATUS "${DIST}: ${total} bytes")
if(NOT files OR total GREATER LIMIT)
  message(FATAL_ERROR "${DIST} holds ${total} bytes, more than ${LIMIT}")
endif()

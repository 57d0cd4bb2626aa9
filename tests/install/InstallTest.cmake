# SPDX-License-Identifier: Apache-2.0
# Run by CTest with BUILD_DIR, WORK_DIR, SOURCE_DIR, LIBDIR and INCLUDEDIR
# (the build's CMAKE_INSTALL_*), PLUGIN_DIR, SHARED_HOST, SOVERSION,
# PUBLIC_HEADERS, GENERATOR, CXX and PKG_CONFIG set; see CMakeLists.txt.

function(run)
  cmake_parse_arguments(RUN "" "OUTPUT;WORKING_DIRECTORY" "COMMAND" ${ARGN})
  if(NOT RUN_WORKING_DIRECTORY)
    set(RUN_WORKING_DIRECTORY ${WORK_DIR})
  endif()
  execute_process(COMMAND ${RUN_COMMAND} WORKING_DIRECTORY ${RUN_WORKING_DIRECTORY}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN RUN_COMMAND " " line)
    message(FATAL_ERROR "${line}\nfailed with ${status}:\n${out}\n${err}")
  endif()
  if(RUN_OUTPUT)
    set(${RUN_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n${actual}\nnot as expected:\n${expected}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(staged ${WORK_DIR}/staged)
set(prefix ${WORK_DIR}/moved)
run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged})
# Nothing may depend on where it was installed.
file(RENAME ${staged} ${prefix})

if(IS_ABSOLUTE "${PLUGIN_DIR}")
  message(FATAL_ERROR "the install test needs a plug-in folder under the prefix, not ${PLUGIN_DIR}")
endif()
if(SHARED_HOST)
  set(host_libraries)
  foreach(name oa2host oa2output oa2convertcore oa2convert)
    list(APPEND host_libraries ${LIBDIR}/lib${name}.so ${LIBDIR}/lib${name}.so.${SOVERSION})
  endforeach()
else()
  set(host_libraries ${LIBDIR}/liboa2host.a ${LIBDIR}/liboa2output.a ${LIBDIR}/liboa2convert.a
    ${LIBDIR}/liboa2convertcore.a)
endif()
foreach(installed
    bin/oa2 ${PLUGIN_DIR}/liboa2reader.so ${PLUGIN_DIR}/liboa2cfb.so
    ${INCLUDEDIR}/oa2/reader.h ${INCLUDEDIR}/oa2/records.h ${INCLUDEDIR}/oa2/cfb.h
    ${INCLUDEDIR}/oa2/host/Host.h ${INCLUDEDIR}/oa2/host/ReaderLibrary.h ${INCLUDEDIR}/oa2/output/DocumentModel.h
    ${INCLUDEDIR}/oa2/convert/DocumentConverter.h ${host_libraries}
    ${LIBDIR}/pkgconfig/oa2.pc
    ${LIBDIR}/cmake/oa2/oa2Config.cmake ${LIBDIR}/cmake/oa2/oa2ConfigVersion.cmake
    share/man/man1/oa2.1 share/mime/packages/oa2-mime.xml share/oa2/oasys.magic
    share/oa2/oa2-document.schema.json share/oa2/oa2-tokens.schema.json share/oa2/oa2-info.schema.json)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
# The guides the man page names are where it names them.
file(STRINGS ${SOURCE_DIR}/docs/oa2.1 guides_line REGEX "^\\.I PREFIX/share/doc/oa2/")
string(REGEX REPLACE "^\\.I PREFIX/share/doc/oa2/" "" guides "${guides_line}")
string(REPLACE ", " ";" guides "${guides}")
if(NOT guides)
  message(FATAL_ERROR "the man page names no guide in share/doc/oa2")
endif()
foreach(guide IN LISTS guides)
  if(NOT EXISTS ${prefix}/share/doc/oa2/${guide})
    message(FATAL_ERROR "the man page names share/doc/oa2/${guide}, which is not installed")
  endif()
endforeach()
# The plug-ins lie in their private folder only, and the headers of the
# libraries' insides are not installed.
foreach(absent lib/liboa2reader.so lib/liboa2cfb.so ${LIBDIR}/liboa2reader.so
    ${INCLUDEDIR}/reader.h ${INCLUDEDIR}/host ${INCLUDEDIR}/oa2/host/SalvageStream.h
    ${INCLUDEDIR}/oa2/host/TokenStreamCheck.h ${INCLUDEDIR}/oa2/convert/BatchPlan.h
    ${INCLUDEDIR}/oa2/convert/TemporaryFile.h ${INCLUDEDIR}/oa2/output/WriterReplay.h)
  if(EXISTS ${prefix}/${absent} AND NOT "${PLUGIN_DIR}/liboa2reader.so" STREQUAL absent
      AND NOT "${PLUGIN_DIR}/liboa2cfb.so" STREQUAL absent)
    message(FATAL_ERROR "installed, but should not be: ${absent}")
  endif()
endforeach()
if(SHARED_HOST)
  # The soname carries the version, so that an incompatible one can be
  # installed beside it.
  run(COMMAND readelf -d ${prefix}/${LIBDIR}/liboa2host.so OUTPUT dynamic)
  if(NOT dynamic MATCHES "Library soname: \\[liboa2host\\.so\\.${SOVERSION}\\]")
    message(FATAL_ERROR "liboa2host.so has no soname liboa2host.so.${SOVERSION}:\n${dynamic}")
  endif()
endif()

# Each public header compiles on its own with the installed include folder
# alone, and includes its neighbours as <oa2/...>.
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/${INCLUDEDIR}/oa2 ${prefix}/${INCLUDEDIR}/oa2/*/*.h)
list(SORT installed_headers)
set(expected_headers ${PUBLIC_HEADERS})
list(SORT expected_headers)
expect_equal("the installed C++ headers" "${installed_headers}" "${expected_headers}")
foreach(header IN LISTS installed_headers)
  string(MAKE_C_IDENTIFIER ${header} stem)
  file(WRITE ${WORK_DIR}/headers/${stem}.cpp "#include <oa2/${header}>\n")
  run(COMMAND ${CXX} -std=c++17 -fsyntax-only -I${prefix}/${INCLUDEDIR} ${WORK_DIR}/headers/${stem}.cpp)
endforeach()

# Every command of the installed tool, oa2 serve answering over the
# loopback included, finds the plug-in and the compound-file library with no
# variable to point at them: in the moved tree and in a second one installed
# straight into its prefix.
set(bare ${CMAKE_COMMAND} -E env --unset=OA2_READER_LIBRARY --unset=OA2_CFB_DIRECTORY)
set(second ${WORK_DIR}/second/opt)
run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${second})
foreach(tree ${prefix} ${second})
  run(COMMAND ${SOURCE_DIR}/tests/install/use-installed ${tree}/bin/oa2 ${SOURCE_DIR} ${tree}-use)
endforeach()

# What the consumer says of the compound sample.
file(SHA256 ${SOURCE_DIR}/samples/sample-compound.oa2 sample_sha256)
set(expected "title: 見本文書　文字と書式\nparagraphs: 17\nfirst: 見本文書\nshadings: 2\nsha256: ${sample_sha256}\n")

# With find_package.
run(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/with-cmake -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/with-cmake)
run(COMMAND ${bare} ${WORK_DIR}/with-cmake/consumer ${SOURCE_DIR}/samples/sample-compound.oa2 OUTPUT said)
expect_equal("the consumer built with find_package" "${said}" "${expected}")

# With pkg-config: the .pc file names the prefix it was installed into, and
# --define-variable=prefix= gives a moved tree's.
set(ENV{PKG_CONFIG_PATH} ${second}/${LIBDIR}/pkgconfig)
run(COMMAND ${PKG_CONFIG} --variable=prefix oa2 OUTPUT named_prefix)
string(STRIP "${named_prefix}" named_prefix)
expect_equal("the prefix oa2.pc names" "${named_prefix}" "${second}")
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(COMMAND ${PKG_CONFIG} --define-variable=prefix=${prefix} --variable=plugin oa2 OUTPUT moved_plugin)
string(STRIP "${moved_plugin}" moved_plugin)
expect_equal("the plug-in of the moved tree" "${moved_plugin}" "${prefix}/${PLUGIN_DIR}/liboa2reader.so")
set(ENV{PKG_CONFIG_PATH} ${second}/${LIBDIR}/pkgconfig)
run(COMMAND ${PKG_CONFIG} --cflags oa2 OUTPUT cflags)
run(COMMAND ${PKG_CONFIG} --libs oa2 OUTPUT libs)
run(COMMAND ${PKG_CONFIG} --variable=plugin oa2 OUTPUT plugin)
# Only the include folder itself, where the headers lie under oa2/, named
# plainly.
string(STRIP "${cflags}" stripped)
expect_equal("pkg-config --cflags oa2" "${stripped}" "-I${second}/${INCLUDEDIR}")
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
string(STRIP "${plugin}" plugin)
if(SHARED_HOST)
  # The prefix is no system folder: the program says where its libraries
  # are, as a consumer installing elsewhere would.
  list(APPEND libs -Wl,-rpath,${second}/${LIBDIR})
endif()
run(COMMAND ${CXX} -std=c++17 ${cflags} "-DOA2_PLUGIN=\"${plugin}\""
  ${SOURCE_DIR}/tests/install/consumer/main.cpp -o ${WORK_DIR}/with-pkg-config ${libs})
run(COMMAND ${bare} ${WORK_DIR}/with-pkg-config ${SOURCE_DIR}/samples/sample-compound.oa2 OUTPUT said)
expect_equal("the consumer built with pkg-config" "${said}" "${expected}")

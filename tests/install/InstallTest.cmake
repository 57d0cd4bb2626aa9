# Run by CTest with BUILD_DIR, WORK_DIR, SOURCE_DIR, LIBDIR (the build's
# CMAKE_INSTALL_LIBDIR), GENERATOR, CXX and PKG_CONFIG set; see
# CMakeLists.txt.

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

foreach(installed
    bin/oa2 libexec/oa2-serve lib/liboa2reader.so lib/liboa2cfb.so
    include/oa2/reader.h include/oa2/records.h include/oa2/cfb.h
    include/oa2/host/Host.h include/oa2/host/ReaderLibrary.h include/oa2/output/DocumentModel.h
    include/oa2/convert/DocumentConverter.h
    ${LIBDIR}/liboa2host.a ${LIBDIR}/liboa2output.a ${LIBDIR}/liboa2convert.a ${LIBDIR}/liboa2convertcore.a
    ${LIBDIR}/pkgconfig/oa2.pc
    ${LIBDIR}/cmake/oa2/oa2Config.cmake ${LIBDIR}/cmake/oa2/oa2ConfigVersion.cmake
    share/man/man1/oa2.1 share/mime/packages/oa2-mime.xml share/oa2/oasys.magic
    share/oa2/oa2-document.schema.json share/oa2/oa2-tokens.schema.json share/oa2/oa2-info.schema.json)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

# The installed tool finds its plug-in and the compound-file library with no
# variable to point at them.
set(bare ${CMAKE_COMMAND} -E env --unset=OA2_READER_LIBRARY --unset=OA2_CFB_DIRECTORY)
file(READ ${SOURCE_DIR}/tests/cli/sample.txt sample_text)
foreach(sample sample.oa2 sample-compound.oa2)
  run(COMMAND ${bare} ${prefix}/bin/oa2 text ${SOURCE_DIR}/samples/${sample} OUTPUT text)
  expect_equal("oa2 text ${sample}" "${text}" "${sample_text}")
  run(COMMAND ${bare} ${prefix}/bin/oa2 html -o ${WORK_DIR}/${sample}.html ${SOURCE_DIR}/samples/${sample})
endforeach()
# oa2 serve finds its program in libexec.
run(COMMAND ${bare} ${prefix}/bin/oa2 serve --help OUTPUT serve_help)
if(NOT serve_help MATCHES "^Usage: oa2 serve")
  message(FATAL_ERROR "the installed oa2 serve --help said: ${serve_help}")
endif()
run(COMMAND ${bare} ${prefix}/bin/oa2 convert -q --to json -o ${WORK_DIR}/converted ${SOURCE_DIR}/samples/features-compound.oa2)
if(NOT EXISTS ${WORK_DIR}/converted/features-compound.oa2.json)
  message(FATAL_ERROR "oa2 convert --to json wrote no features-compound.oa2.json")
endif()

# What the consumer says of the compound sample.
file(SHA256 ${SOURCE_DIR}/samples/sample-compound.oa2 sample_sha256)
set(expected "title: 見本文書　文字と書式\nparagraphs: 17\nfirst: 見本文書\nshadings: 2\nsha256: ${sample_sha256}\n")

# With find_package.
run(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/with-cmake -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/with-cmake)
run(COMMAND ${bare} ${WORK_DIR}/with-cmake/consumer ${SOURCE_DIR}/samples/sample-compound.oa2 OUTPUT said)
expect_equal("the consumer built with find_package" "${said}" "${expected}")

# With pkg-config.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(COMMAND ${PKG_CONFIG} --cflags oa2 OUTPUT cflags)
run(COMMAND ${PKG_CONFIG} --libs oa2 OUTPUT libs)
run(COMMAND ${PKG_CONFIG} --variable=plugin oa2 OUTPUT plugin)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
string(STRIP "${plugin}" plugin)
run(COMMAND ${CXX} -std=c++17 ${cflags} "-DOA2_PLUGIN=\"${plugin}\""
  ${SOURCE_DIR}/tests/install/consumer/main.cpp -o ${WORK_DIR}/with-pkg-config ${libs})
run(COMMAND ${bare} ${WORK_DIR}/with-pkg-config ${SOURCE_DIR}/samples/sample-compound.oa2 OUTPUT said)
expect_equal("the consumer built with pkg-config" "${said}" "${expected}")

# SPDX-License-Identifier: Apache-2.0
# The C++ headers a consumer of the installed host libraries includes, as
# <oa2/host/Host.h>, <oa2/output/DocumentModel.h>, <oa2/convert/Batch.h>: the
# public API and what it includes, no more. In the tree they include each
# other as "host/Layout.h" (the include roots); the installed copies say
# <oa2/host/Layout.h>, so that -I<includedir> alone compiles them. The copies
# are written when CMake runs, which it does again when a header changes.
set(OA2_PUBLIC_HEADERS
  host/Host.h host/ReaderLibrary.h host/LibraryLoader.h host/DocumentRunner.h host/TokenDecoder.h
  host/Layout.h host/DamageCheck.h host/MemoryStream.h host/FileStream.h host/StreamCounts.h
  output/ByteSink.h output/DocumentInfo.h output/DocumentModel.h output/DocumentWriter.h output/ModelWriter.h
  output/OutputFormat.h output/HtmlWriter.h output/JsonWriter.h output/PandocWriter.h output/ParagraphWriter.h
  output/ShadingTable.h output/JsonStream.h output/TextRenderer.h output/TextUnits.h output/Sha256.h
  output/InfoJson.h output/FlatMetadata.h
  convert/DocumentConverter.h convert/Detect.h convert/Failure.h convert/Batch.h)

set(OA2_PUBLIC_INCLUDE ${PROJECT_BINARY_DIR}/public-include)
foreach(header IN LISTS OA2_PUBLIC_HEADERS)
  set(source ${PROJECT_SOURCE_DIR}/${header})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "#include \"((host|output|convert)/[A-Za-z0-9_]+\\.h)\"" "#include <oa2/\\1>" text "${text}")
  set(copy ${OA2_PUBLIC_INCLUDE}/oa2/${header})
  set(old "")
  if(EXISTS ${copy})
    file(READ ${copy} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${copy} "${text}")
  endif()
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${copy} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/oa2/${folder})
endforeach()

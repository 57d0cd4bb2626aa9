# SPDX-License-Identifier: Apache-2.0
# Include roots: a folder per part of the tree that holds nothing but a link
# to each of its source folders, so that a target whose include path names
# the root of the host sees "host/Host.h" and cannot see "convert/Batch.h"
# or "support/ByteString.h". Each library puts its own root on its public
# include path and gets those of the libraries it links through
# target_link_libraries; an include across a forbidden boundary then fails
# to compile.
#
# oa2_include_root(<part> <folder>...) makes <build>/include-roots/<part>
# with a link <folder> -> <source>/<folder> for each folder and sets
# OA2_INCLUDE_ROOT_<part> to the root's path.
function(oa2_include_root part)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${part})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS ARGN)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  set(OA2_INCLUDE_ROOT_${part} ${root} PARENT_SCOPE)
endfunction()

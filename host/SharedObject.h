// SPDX-License-Identifier: Apache-2.0
// Opening a library and finding its entry points, for the plug-in and the
// compound-file library. A native build uses the dynamic loader
// (SharedObject.cpp); the WebAssembly build, where everything is linked
// into one module, answers from a table of the libraries linked in
// (LinkedLibraries.cpp), looked up by the file's name.
#ifndef OA2_HOST_SHAREDOBJECT_H
#define OA2_HOST_SHAREDOBJECT_H

#include <string>

namespace oa2::host::shared_object {

// The library at path, or null with the reason in error. outOfMemory, when
// given, says whether the loader was refused memory, whatever its own words
// give as the reason.
void *Open(const std::string &path, std::string &error, bool *outOfMemory = nullptr);
// The entry point called name, or null when the library has none.
void *Entry(void *handle, const char *name);
void Close(void *handle);

} // namespace oa2::host::shared_object

#endif

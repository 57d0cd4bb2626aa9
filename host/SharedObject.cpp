// SPDX-License-Identifier: Apache-2.0
// The dynamic loader behind host/SharedObject.h.
#include "host/SharedObject.h"

#include <cerrno>
#include <cstring>

#include <dlfcn.h>

namespace oa2::host::shared_object {

void *Open(const std::string &path, std::string &error, bool *outOfMemory)
{
    errno = 0;
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const int cause = errno;
    if (outOfMemory)
        *outOfMemory = false;
    if (handle)
        return handle;
    const char *reason = dlerror();
    error = reason ? reason : ("cannot open " + path);
    // The loader refused memory may still say "cannot open shared object
    // file: No such file or directory"; the errno it leaves tells, and the
    // message then gives the system's words for what happened.
    const std::string memory = std::strerror(ENOMEM);
    const bool refused = cause == ENOMEM || error.find(memory) != std::string::npos || error == "out of memory";
    if (refused && error.find(memory) == std::string::npos)
        error = path + ": " + memory;
    if (outOfMemory)
        *outOfMemory = refused;
    return nullptr;
}

void *Entry(void *handle, const char *name)
{
    return dlsym(handle, name);
}

void Close(void *handle)
{
    dlclose(handle);
}

} // namespace oa2::host::shared_object

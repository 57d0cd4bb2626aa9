// The dynamic loader behind host/SharedObject.h.
#include "host/SharedObject.h"

#include <dlfcn.h>

namespace oa2::host::shared_object {

void *Open(const std::string &path, std::string &error)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        error = reason ? reason : ("cannot open " + path);
    }
    return handle;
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

// SPDX-License-Identifier: Apache-2.0
// Resource faults for a whole program, loaded with LD_PRELOAD into the oa2
// tool: a limit on threads, a full disk and a folder that cannot be written,
// which bind root too (the tests may run as root, whom neither a process
// limit nor a permission stops). Each is set by an environment variable:
//
//   OA2_REFUSE_THREADS=FIRST[-LAST]  the thread starts numbered FIRST to
//       LAST (from 1; without LAST, every one from FIRST on) fail with
//       EAGAIN, as under a limit on processes
//   OA2_FULL_FILES=NAME[:AFTER]  writes to a file whose path holds NAME
//       fail with ENOSPC, after the first AFTER such writes
//   OA2_READ_ONLY_FOLDER=PATH  no entry directly in PATH can be made,
//       removed or renamed (EACCES), while its files can still be written
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename Function>
Function Next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

unsigned long ParseNumber(const char *&text)
{
    unsigned long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + static_cast<unsigned long>(*text - '0');
    return value;
}

// OA2_REFUSE_THREADS as numbers; first 0 refuses none.
struct ThreadRange {
    unsigned long first = 0;
    unsigned long last = ULONG_MAX;
};

const ThreadRange &Refused()
{
    static const ThreadRange range = [] {
        ThreadRange parsed;
        const char *text = std::getenv("OA2_REFUSE_THREADS");
        if (!text)
            return parsed;
        parsed.first = ParseNumber(text);
        if (*text == '-') {
            ++text;
            parsed.last = ParseNumber(text);
        }
        return parsed;
    }();
    return range;
}

std::atomic<unsigned long> threadStarts{0};

// OA2_FULL_FILES: the name, and the writes let through before the disk is
// full.
struct FullFiles {
    char name[PATH_MAX] = {};
    unsigned long after = 0;
};

const FullFiles &Full()
{
    static const FullFiles full = [] {
        FullFiles parsed;
        const char *text = std::getenv("OA2_FULL_FILES");
        if (!text)
            return parsed;
        const char *colon = std::strrchr(text, ':');
        const std::size_t length = colon ? std::size_t(colon - text) : std::strlen(text);
        std::memcpy(parsed.name, text, length < sizeof parsed.name ? length : sizeof parsed.name - 1);
        if (colon) {
            const char *number = colon + 1;
            parsed.after = ParseNumber(number);
        }
        return parsed;
    }();
    return full;
}

std::atomic<unsigned long> fullWrites{0};

bool WritesFail(int fd)
{
    const FullFiles &full = Full();
    if (!full.name[0])
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0)
        return false;
    path[length] = '\0';
    return std::strstr(path, full.name) && fullWrites.fetch_add(1) + 1 > full.after;
}

// OA2_READ_ONLY_FOLDER by its real path; empty for none.
const char *ReadOnlyFolder()
{
    static char folder[PATH_MAX] = {};
    static const bool resolved = [] {
        const char *text = std::getenv("OA2_READ_ONLY_FOLDER");
        return text && realpath(text, folder);
    }();
    return resolved ? folder : "";
}

bool IsReadOnlyFolder(const char *path)
{
    const char *folder = ReadOnlyFolder();
    char real[PATH_MAX];
    return *folder && realpath(path, real) && std::strcmp(real, folder) == 0;
}

// Whether path names an entry directly in the read-only folder.
bool InReadOnlyFolder(const char *path)
{
    if (!*ReadOnlyFolder() || !path)
        return false;
    char parent[PATH_MAX];
    std::snprintf(parent, sizeof parent, "%s", path);
    std::size_t length = std::strlen(parent);
    while (length > 1 && parent[length - 1] == '/')
        parent[--length] = '\0';
    char *slash = std::strrchr(parent, '/');
    if (!slash)
        return IsReadOnlyFolder(".");
    if (slash == parent)
        slash[1] = '\0';
    else
        *slash = '\0';
    return IsReadOnlyFolder(parent);
}

bool Exists(const char *path)
{
    struct stat info;
    return lstat(path, &info) == 0;
}

int Refuse(int error)
{
    errno = error;
    return -1;
}

} // namespace

extern "C" {

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *), void *argument)
{
    static const auto real =
        Next<int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>("pthread_create");
    const unsigned long number = threadStarts.fetch_add(1) + 1;
    const ThreadRange &refused = Refused();
    if (refused.first && number >= refused.first && number <= refused.last)
        return EAGAIN;
    return real(thread, attributes, start, argument);
}

ssize_t write(int fd, const void *data, size_t size)
{
    static const auto real = Next<ssize_t (*)(int, const void *, size_t)>("write");
    if (WritesFail(fd))
        return Refuse(ENOSPC);
    return real(fd, data, size);
}

int open(const char *path, int flags, ...)
{
    static const auto real = Next<int (*)(const char *, int, ...)>("open");
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && IsReadOnlyFolder(path))
        return Refuse(EACCES);
    if ((flags & O_CREAT) && InReadOnlyFolder(path) && !Exists(path))
        return Refuse(EACCES);
    return real(path, flags, mode);
}

int mkdir(const char *path, mode_t mode)
{
    static const auto real = Next<int (*)(const char *, mode_t)>("mkdir");
    if (InReadOnlyFolder(path) && !Exists(path))
        return Refuse(EACCES);
    return real(path, mode);
}

int unlink(const char *path)
{
    static const auto real = Next<int (*)(const char *)>("unlink");
    if (InReadOnlyFolder(path) && Exists(path))
        return Refuse(EACCES);
    return real(path);
}

int rename(const char *from, const char *to)
{
    static const auto real = Next<int (*)(const char *, const char *)>("rename");
    if (InReadOnlyFolder(from) || InReadOnlyFolder(to))
        return Refuse(EACCES);
    return real(from, to);
}

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    static const auto real = Next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    if (InReadOnlyFolder(from) || InReadOnlyFolder(to))
        return Refuse(EACCES);
    return real(fromFolder, from, toFolder, to, flags);
}

int link(const char *from, const char *to)
{
    static const auto real = Next<int (*)(const char *, const char *)>("link");
    if (InReadOnlyFolder(to))
        return Refuse(EACCES);
    return real(from, to);
}

int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    static const auto real = Next<int (*)(int, const char *, int, const char *, int)>("linkat");
    if (InReadOnlyFolder(to))
        return Refuse(EACCES);
    return real(fromFolder, from, toFolder, to, flags);
}

} // extern "C"

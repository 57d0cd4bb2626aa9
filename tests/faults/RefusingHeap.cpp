// SPDX-License-Identifier: Apache-2.0
// A heap for a whole program, loaded with LD_PRELOAD: it counts every
// malloc, calloc and realloc of the process (operator new goes through
// malloc) and refuses the one numbered OA2_REFUSE_REQUEST (1-based; unset or
// 0 refuses none), or with OA2_REFUSE_FROM_ON=1 that one and every later
// one. With OA2_REQUEST_COUNT_FILE set, the number of requests the run made
// is written there at exit. With OA2_REFUSAL_FILE set, each refusal from a
// part of the program not seen refused before adds a line there as it
// happens: "before-main" for the C++ run-time's start-up, else the file
// name of the object that asked (liboa2reader.so for the plug-in's own heap
// use, libstdc++.so.6 for operator new, ...), so that a sweep can tell
// whose memory ran out. It allocates nothing itself.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
}

namespace {

std::atomic<uint64_t> requests{0};
// UINT64_MAX until read from the environment; 0 means no refusal.
std::atomic<uint64_t> refuseAt{UINT64_MAX};
std::atomic<bool> fromThenOn{false};
std::atomic<bool> mainBegun{false};

uint64_t ParseCount(const char *text)
{
    uint64_t value = 0;
    for (; text && *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + uint64_t(*text - '0');
    return value;
}

uint64_t RefuseAt()
{
    uint64_t at = refuseAt.load(std::memory_order_relaxed);
    if (at == UINT64_MAX) {
        // getenv reads the environment in place, without allocating.
        const char *mode = std::getenv("OA2_REFUSE_FROM_ON");
        fromThenOn.store(mode && std::strcmp(mode, "1") == 0, std::memory_order_relaxed);
        at = ParseCount(std::getenv("OA2_REFUSE_REQUEST"));
        refuseAt.store(at, std::memory_order_relaxed);
    }
    return at;
}

// The objects refusals were noted for, so that each is noted once.
constexpr std::size_t kOrigins = 32;
const void *noted[kOrigins];
std::atomic<std::size_t> notedCount{0};
std::atomic_flag noting = ATOMIC_FLAG_INIT;

void AppendLine(const char *text)
{
    const char *path = std::getenv("OA2_REFUSAL_FILE");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::size_t length = std::strlen(text);
    char line[256];
    const std::size_t kept = length < sizeof line - 1 ? length : sizeof line - 1;
    std::memcpy(line, text, kept);
    line[kept] = '\n';
    if (write(fd, line, kept + 1) < 0) {
        // Nothing to do: the sweep then misses this origin.
    }
    close(fd);
}

// Notes whose request caller's was: the object holding that address.
void NoteOrigin(const void *caller)
{
    if (!mainBegun.load(std::memory_order_relaxed)) {
        caller = nullptr;
    } else {
        Dl_info info{};
        if (dladdr(caller, &info) == 0 || !info.dli_fbase)
            return;
        caller = info.dli_fbase;
    }
    while (noting.test_and_set(std::memory_order_acquire)) {
    }
    bool seen = false;
    const std::size_t count = notedCount.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i)
        seen = seen || noted[i] == caller;
    if (!seen && count < kOrigins) {
        noted[count] = caller;
        notedCount.store(count + 1, std::memory_order_relaxed);
    }
    noting.clear(std::memory_order_release);
    if (seen)
        return;
    if (!caller) {
        AppendLine("before-main");
        return;
    }
    Dl_info info{};
    const char *name = dladdr(caller, &info) != 0 && info.dli_fname ? info.dli_fname : "unknown";
    const char *slash = std::strrchr(name, '/');
    AppendLine(slash ? slash + 1 : name);
}

bool Refuse(const void *caller)
{
    const uint64_t n = requests.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint64_t at = RefuseAt();
    if (at != 0 && (n == at || (n > at && fromThenOn.load(std::memory_order_relaxed)))) {
        NoteOrigin(caller);
        errno = ENOMEM;
        return true;
    }
    return false;
}

__attribute__((destructor)) void WriteCount()
{
    const char *path = std::getenv("OA2_REQUEST_COUNT_FILE");
    if (!path)
        return;
    char digits[24];
    std::size_t length = 0;
    uint64_t value = requests.load();
    do {
        digits[sizeof digits - 1 - length++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, digits + sizeof digits - length, length) < 0) {
        // Nothing to do: the reader of the file sees it empty.
    }
    close(fd);
}

using MainFn = int (*)(int, char **, char **);
MainFn programMain = nullptr;

int NotingMain(int argc, char **argv, char **envp)
{
    mainBegun.store(true, std::memory_order_relaxed);
    return programMain(argc, argv, envp);
}

} // namespace

extern "C" {

void *malloc(size_t size)
{
    return Refuse(__builtin_return_address(0)) ? nullptr : __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    return Refuse(__builtin_return_address(0)) ? nullptr : __libc_calloc(count, size);
}

void *realloc(void *block, size_t size)
{
    return Refuse(__builtin_return_address(0)) ? nullptr : __libc_realloc(block, size);
}

// The C library's start of the program, which calls main: taken over to
// note when main begins, since what is refused before belongs to the
// run-time's start-up.
using StartFn = int (*)(MainFn, int, char **, void (*)(), void (*)(), void (*)(), void *);
int __libc_start_main(MainFn main, int argc, char **argv, void (*init)(), void (*fini)(), void (*rtldFini)(),
                      void *stackEnd)
{
    programMain = main;
    const auto start = reinterpret_cast<StartFn>(dlsym(RTLD_NEXT, "__libc_start_main"));
    return start(NotingMain, argc, argv, init, fini, rtldFini, stackEnd);
}

} // extern "C"

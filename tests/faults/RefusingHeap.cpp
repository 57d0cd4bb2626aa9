// SPDX-License-Identifier: Apache-2.0
// A heap for a whole program, loaded with LD_PRELOAD: it counts every
// malloc, calloc and realloc of the process (operator new goes through
// malloc) and refuses the one numbered OA2_REFUSE_REQUEST (1-based; unset or
// 0 refuses none). With OA2_REQUEST_COUNT_FILE set, the number of requests
// the run made is written there at exit. It allocates nothing itself.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
        at = ParseCount(std::getenv("OA2_REFUSE_REQUEST"));
        refuseAt.store(at, std::memory_order_relaxed);
    }
    return at;
}

bool Refuse()
{
    const uint64_t n = requests.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n == RefuseAt()) {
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

} // namespace

extern "C" {

void *malloc(size_t size)
{
    return Refuse() ? nullptr : __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    return Refuse() ? nullptr : __libc_calloc(count, size);
}

void *realloc(void *block, size_t size)
{
    return Refuse() ? nullptr : __libc_realloc(block, size);
}

} // extern "C"

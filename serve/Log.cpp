// SPDX-License-Identifier: Apache-2.0
// The server's log lines.
#include "serve/Log.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <unistd.h>

namespace oa2::serve {

namespace {

std::mutex logMutex;
std::atomic<bool> testEvents{false};

} // namespace

void Log(const std::string &text)
{
    const std::string line = "oa2 serve: " + text + "\n";
    const std::lock_guard<std::mutex> lock(logMutex);
    // One write per line where the pipe takes it, so that a reader of the
    // log never sees two lines mixed.
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t written = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += std::size_t(written);
    }
}

void TellTestEvents(bool on)
{
    testEvents.store(on);
}

bool TestEvents()
{
    return testEvents.load();
}

void TestEvent(const std::string &text)
{
    if (testEvents.load())
        Log("test: " + text);
}

} // namespace oa2::serve

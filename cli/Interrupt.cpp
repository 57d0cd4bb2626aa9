// SPDX-License-Identifier: Apache-2.0
// The signal handlers behind InterruptFlag.
#include "cli/Interrupt.h"

#include "cli/Command.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <poll.h>
#include <pthread.h>

namespace oa2::cli {

namespace {

// Turns SIGINT and SIGTERM into a flag that running work polls, and lets a lost pipe reader raise
// the same flag. The handler and StopForClosedPipe write the shared atomics; the polling functions
// and InterruptStatus read them. Nothing here clears the flag, so once raised it stays raised.
std::atomic<bool> interrupted{false};
std::atomic<int> signalSeen{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

extern "C" void OnInterrupt(int signal)
{
    // Stored before the flag, so that a thread that sees the flag raised by a signal also finds
    // its number.
    signalSeen.store(signal);
    interrupted.store(true);
}

} // namespace

void CatchInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read returns with EINTR and sees the flag.
    // SA_RESETHAND: the second signal takes its default course.
    action.sa_flags = int(SA_RESETHAND);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool> &InterruptFlag()
{
    return interrupted;
}

bool WasInterrupted()
{
    return interrupted.load();
}

bool WaitForInput(int fd)
{
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    while (!interrupted.load()) {
        struct pollfd input = {fd, POLLIN, 0};
        // The old mask holds for the wait alone: a signal kept pending is delivered here, ppoll
        // fails with EINTR, and the loop looks at the flag again.
        const int ready = ::ppoll(&input, 1, nullptr, &before);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            break;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return !interrupted.load();
}

int InterruptStatus()
{
    const int signal = signalSeen.load();
    // SIGTERM, 15, gives 143. StopForClosedPipe stores no signal number, so after it alone the
    // result is ExitInterrupted.
    return signal ? 128 + signal : ExitInterrupted;
}

void IgnoreClosedPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void StopForClosedPipe()
{
    interrupted.store(true);
}

void EndAsByClosedPipe()
{
    // Raising an ignored signal does nothing and a blocked one stays pending, so both states are
    // undone before the raise.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE); // only should the signal not end the process
}

} // namespace oa2::cli

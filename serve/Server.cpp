// SPDX-License-Identifier: Apache-2.0
// The server's start and end: the limits, the process's open-file limit
// and memory, the front, the lines that say it listens and it stopped.
#include "serve/Server.h"

#include "serve/Front.h"
#include "serve/Log.h"
#include "serve/WorkerPool.h"

#include <algorithm>
#include <cstdlib>

#include <malloc.h>
#include <sys/resource.h>

namespace oa2::serve {

namespace {

// Set to 1 by the server's own tests (tests/serve), never otherwise; what
// it changes is said at Limits::testing.
const char *const kTestingVariable = "OA2_SERVE_TESTING";
// Files the process holds besides its connections: the standard streams,
// the event loop's, the listening socket, the plug-ins while they load.
constexpr rlim_t kOtherFiles = 64;
// Documents' bodies and outputs past this size get memory of their own
// from the system, given back when they go.
constexpr int kMmapThreshold = 1 << 20;

bool IsLoopback(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Raises the soft open-file limit to what the connection cap needs, as
// far as the hard limit lets it; beyond that, accept() fails and backs
// off.
void RaiseFileLimit(std::size_t connections)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t needed = rlim_t(connections) + kOtherFiles;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
        limit.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed)
        Log("warning: " + std::to_string(limit.rlim_cur) + " open files allowed, fewer than " + std::to_string(needed) +
            " for " + std::to_string(connections) + " connections; past them a new connection waits");
}

} // namespace

Limits LimitsOf(const Settings &settings, bool testing)
{
    Limits limits;
    limits.host = settings.host;
    limits.port = settings.port;
    limits.threads = settings.threads ? settings.threads : UsableProcessors();
    limits.maxBytes = settings.maxBytes;
    limits.maxMemory = settings.maxMemory ? settings.maxMemory : 4 * uint64_t(settings.maxBytes);
    limits.timeout = Limits::Seconds(settings.timeoutSeconds);
    // Under test, each clock on a client lasts --timeout unless given.
    limits.head = Limits::Seconds(settings.headSeconds.value_or(testing ? settings.timeoutSeconds : 10));
    limits.idle = Limits::Seconds(settings.idleSeconds.value_or(testing ? settings.timeoutSeconds : 2));
    limits.minRate = settings.minRate.value_or(testing ? 0 : 1024);
    limits.rateGrace = Limits::Seconds(settings.rateGraceSeconds);
    limits.maxConnections = settings.maxConnections;
    limits.maxPerClient = settings.maxPerClient;
    if (testing)
        limits.drain = limits.timeout;
    limits.testing = testing;
    return limits;
}

void Run(const Settings &settings, const Reader &reader)
{
    const char *const testing = std::getenv(kTestingVariable);
    const Limits limits = LimitsOf(settings, testing && std::string(testing) == "1");
    TellTestEvents(limits.testing);
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);

    const std::string shown = limits.host.find(':') != std::string::npos ? "[" + limits.host + "]" : limits.host;
    if (!IsLoopback(limits.host))
        Log("warning: asked to listen on " + shown +
            ", beyond this machine: the server has no authentication, anyone who can reach it can use it");
    Front front(limits, reader);
    const std::size_t threads = front.Threads();
    if (threads == 0)
        throw ThreadFailure{front.Refused() == std::errc::not_enough_memory,
                            "cannot start a conversion thread: " + front.Refused().message()};
    if (threads < limits.threads)
        Log("running with " + std::to_string(threads) + " of " + std::to_string(limits.threads) +
            " threads: " + front.Refused().message());
    Log("listening on http://" + shown + ":" + std::to_string(front.Port()) + "/ with " + std::to_string(threads) +
        (threads == 1 ? " thread" : " threads"));
    RaiseFileLimit(limits.maxConnections);
    front.Run();
    Log("stopped");
}

} // namespace oa2::serve

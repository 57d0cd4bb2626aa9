// SPDX-License-Identifier: Apache-2.0
// `oa2 serve`'s server: conversions over HTTP in the shape of Apache Tika
// server's endpoints. The tool parses the command line and loads the
// reader, and hands them to Run, the one way in.
#ifndef OA2_SERVE_SERVER_H
#define OA2_SERVE_SERVER_H

#include "convert/Detect.h"
#include "host/ReaderLibrary.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace oa2::serve {

// What the command line sets; each limit's default is named beside it.
struct Settings {
    std::string host = "127.0.0.1";
    int port = 9998;                               // 0: a free one
    std::size_t threads = 0;                       // conversions at once; 0: the processors the process may run on
    std::size_t maxBytes = std::size_t(256) << 20; // the largest document
    uint64_t maxMemory = 0;                        // the bodies held at once; 0: 4 x maxBytes
    long timeoutSeconds = 60;                      // a body's arrival, an answer's sending
    std::optional<long> headSeconds;               // a request's head: 10
    std::optional<long> idleSeconds;               // between requests on a connection: 2
    std::optional<uint64_t> minRate;               // bytes per second of a body, 0 for none: 1024
    long rateGraceSeconds = 10;                    // how long into a body before the rate counts
    std::size_t maxConnections = 4096;
    std::size_t maxPerClient = 256; // open connections from one address
};

// The settings with every default applied, as the front runs by them.
struct Limits {
    using Seconds = std::chrono::seconds;
    std::string host;
    int port = 0;
    std::size_t threads = 1;
    std::size_t maxBytes = 0;
    uint64_t maxMemory = 0;
    Seconds timeout{60};
    Seconds head{10};
    Seconds idle{2};
    uint64_t minRate = 1024;
    Seconds rateGrace{10};
    std::size_t maxConnections = 4096;
    std::size_t maxPerClient = 256;
    // How long, and how much of, a refused request's body is read and
    // dropped so that its client reads the answer on a sound connection.
    Seconds drain{2};
    uint64_t drainBytes = uint64_t(16) << 20;
    // The server's own tests (tests/serve) set OA2_SERVE_TESTING=1: the
    // server then tells on standard error, as "oa2 serve: test: ..." lines,
    // the events a test waits for instead of a time (a connection taken
    // and its TCP_NODELAY, the bytes held, an answer and its writes, the
    // end of listening); a request with "X-OA2-Test-Hold: 1" is converted
    // only after SIGUSR1; and each clock on a client that the command line
    // does not set lasts --timeout, the rate none, so that no clock of the
    // server's lets go of a client that a test holds still.
    bool testing = false;
};

// The limits that settings give, under test or not.
Limits LimitsOf(const Settings &settings, bool testing);

// The loaded reader plug-in and the compound-file probe, shared by every
// conversion.
struct Reader {
    const host::ReaderLibrary &library;
    const host::StreamListProbe &probe;
};

// The address could not be listened on.
struct ListenFailure {
    std::string address; // as the start-up line shows it
    std::string detail;
};

// The system gave no conversion thread at all.
struct ThreadFailure {
    bool memory = false; // for want of memory, not of room for a thread
    std::string detail;  // "cannot start a conversion thread: ..."
};

// Listens, answers until SIGTERM or SIGINT, finishes the requests in
// flight and returns. Throws ListenFailure or ThreadFailure; says first
// when it runs with fewer threads than asked for.
void Run(const Settings &settings, const Reader &reader);

} // namespace oa2::serve

#endif

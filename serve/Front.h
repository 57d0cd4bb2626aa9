// SPDX-License-Identifier: Apache-2.0
// The HTTP front: one thread waits on every connection at once (Asio's
// event loop) and reads requests with Beast's parser behind the strict head
// check of serve/Framing.h; conversions go to the workers. Each connection
// has one clock for the phase it is in (its head, the idle time between
// requests, its body, an answer being written), so that a slow client only
// ever holds its own connection, and the caps on connections per client
// and in all shut out a flood.
#ifndef OA2_SERVE_FRONT_H
#define OA2_SERVE_FRONT_H

#include "serve/Server.h"

#include <cstddef>
#include <memory>
#include <system_error>

namespace oa2::serve {

class Front {
public:
    // Binds the address; throws ListenFailure.
    Front(const Limits &limits, const Reader &reader);
    ~Front();
    Front(const Front &) = delete;
    Front &operator=(const Front &) = delete;

    // The port bound (the one picked for port 0).
    int Port() const;
    // The conversion threads it runs with, and why fewer than asked for.
    std::size_t Threads() const;
    const std::error_code &Refused() const;
    // Answers until SIGTERM or SIGINT, then finishes the requests in
    // flight and returns.
    void Run();

    // What the connections share; Front.cpp's own.
    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace oa2::serve

#endif

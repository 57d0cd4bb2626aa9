// SPDX-License-Identifier: Apache-2.0
// The conversion workers of `oa2 serve`: a fixed number of threads taking
// jobs in the order they come. The HTTP front never converts; it hands the
// job over and goes on with other connections. What bounds the jobs
// waiting is the byte budget (serve/Budget.h), not their number. A thread
// the system refuses to start is not asked for again: the pool runs with
// those it has.
#ifndef OA2_SERVE_WORKERPOOL_H
#define OA2_SERVE_WORKERPOOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace oa2::serve {

class WorkerPool {
public:
    // Starts up to threads.
    explicit WorkerPool(std::size_t threads);
    // Lets the queued jobs run, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Runs job on a worker thread; it must not throw.
    void Submit(std::function<void()> job);

    // The threads it runs with, fewer than asked for when the system
    // refused one; Refused() then says why.
    std::size_t Threads() const { return threads_.size(); }
    const std::error_code &Refused() const { return refused_; }

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_; // a job came, or the pool is closing
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::error_code refused_;
    std::vector<std::thread> threads_;
};

// The processors this process may run on (sched_getaffinity), at least 1.
std::size_t UsableProcessors();

} // namespace oa2::serve

#endif

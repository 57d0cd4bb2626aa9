// SPDX-License-Identifier: Apache-2.0
// The pool of conversion threads.
#include "serve/WorkerPool.h"

#include <new>

#include <sched.h>

namespace oa2::serve {

WorkerPool::WorkerPool(std::size_t threads)
{
    // Room for them all first, so that a thread once started is always
    // kept, and joined.
    threads_.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error &error) {
        refused_ = error.code();
    } catch (const std::bad_alloc &) {
        refused_ = std::make_error_code(std::errc::not_enough_memory);
    }
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
}

void WorkerPool::Submit(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr; // what it holds goes before the next job is taken
        lock.lock();
    }
}

std::size_t UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? std::size_t(count) : 1;
}

} // namespace oa2::serve

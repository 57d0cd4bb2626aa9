// SPDX-License-Identifier: Apache-2.0
// The bounded pool of conversion threads.
#include "cli/WorkerPool.h"

#include <new>
#include <utility>

namespace oa2::cli {

// Limits how many requests are admitted and runs their jobs on a fixed set of threads. A caller
// gets a Place from TryTake and calls Run on it, which queues a pointer to an entry on its own
// stack and sleeps until Work has finished it. One mutex guards the count, the queue and the done
// flags, while jobs run outside it. The pool must outlive its places, which give themselves back
// through a plain pointer.
WorkerPool::WorkerPool(std::size_t threads, std::size_t queue, Watcher watcher) : watcher_(std::move(watcher))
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
    // With 3 of 4 threads started and a queue of 10 there are 13 places; with no thread, nothing
    // would ever empty the queue.
    places_ = threads_.empty() ? 0 : threads_.size() + queue;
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

WorkerPool::Place WorkerPool::TryTake()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (taken_ >= places_)
        return Place();
    ++taken_;
    if (watcher_)
        watcher_(taken_, places_);
    return Place(this);
}

bool WorkerPool::Full()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return taken_ >= places_;
}

void WorkerPool::Give()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    --taken_;
    if (watcher_)
        watcher_(taken_, places_);
}

WorkerPool::Place &WorkerPool::Place::operator=(Place &&other) noexcept
{
    if (this != &other) {
        if (pool_)
            pool_->Give();
        pool_ = other.pool_;
        other.pool_ = nullptr;
    }
    return *this;
}

WorkerPool::Place::~Place()
{
    if (pool_)
        pool_->Give();
}

void WorkerPool::Place::Run(const std::function<void()> &job)
{
    Job entry{&job, nullptr};
    {
        std::unique_lock<std::mutex> lock(pool_->mutex_);
        pool_->jobs_.push_back(&entry);
        pool_->wake_.notify_one();
        pool_->done_.wait(lock, [&entry] { return entry.done; });
    }
    if (entry.thrown)
        std::rethrow_exception(entry.thrown);
}

void WorkerPool::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Closing alone ends no thread: queued jobs are run first.
        wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;
        Job *job = jobs_.front();
        jobs_.pop_front();
        lock.unlock();
        try {
            (*job->work)();
        } catch (...) {
            job->thrown = std::current_exception();
        }
        lock.lock();
        // Once the lock is released after this, Run may return and the entry is gone. All waiting
        // callers share done_, so each is woken to check its own flag.
        job->done = true;
        done_.notify_all();
    }
}

} // namespace oa2::cli

// SPDX-License-Identifier: Apache-2.0
// The conversion workers of `oa2 serve`: a fixed number of threads and a
// queue of fixed length in front of them. A request takes a place before
// its body is read, so that at most threads + queue bodies are held at
// once, and a request that finds every place taken is refused at once
// instead of waiting. A thread the system refuses to start is not asked
// for again: the pool runs with those it has.
#ifndef OA2_CLI_WORKERPOOL_H
#define OA2_CLI_WORKERPOOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace oa2::cli {

class WorkerPool {
public:
    // Called with the number of places taken each time it changes, under
    // the pool's lock, so that the calls come in the order of the changes.
    using Watcher = std::function<void(std::size_t taken, std::size_t places)>;

    // Starts up to threads; with none started, it has no place at all.
    WorkerPool(std::size_t threads, std::size_t queue, Watcher watcher = nullptr);
    // Lets the queued jobs run, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    std::size_t Places() const { return places_; }
    // The threads it runs with, fewer than asked for when the system
    // refused one; Refused() then says why.
    std::size_t Threads() const { return threads_.size(); }
    const std::error_code &Refused() const { return refused_; }

    // One place for a request, held until the Place goes.
    class Place {
    public:
        Place() = default;
        Place(Place &&other) noexcept : pool_(other.pool_) { other.pool_ = nullptr; }
        Place &operator=(Place &&other) noexcept;
        ~Place();
        explicit operator bool() const { return pool_ != nullptr; }

        // Runs job on a worker thread and waits for it; what it throws is
        // thrown here.
        void Run(const std::function<void()> &job);

    private:
        friend class WorkerPool;
        explicit Place(WorkerPool *pool) : pool_(pool) {}
        WorkerPool *pool_ = nullptr;
    };

    // A place, or an empty one when threads + queue are all taken.
    Place TryTake();
    // Every place is taken just now.
    bool Full();

private:
    struct Job {
        const std::function<void()> *work;
        std::exception_ptr thrown;
        bool done = false;
    };

    void Work();
    void Give();

    std::size_t places_ = 0;
    std::error_code refused_;
    const Watcher watcher_;
    std::mutex mutex_;
    std::condition_variable wake_; // a job came, or the pool is closing
    std::condition_variable done_; // a job finished
    std::deque<Job *> jobs_;
    std::size_t taken_ = 0;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

} // namespace oa2::cli

#endif

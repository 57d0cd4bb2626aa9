// SPDX-License-Identifier: Apache-2.0
// Admission by bytes: the bodies the server holds and the answers made of
// them stay within --max-memory. A request takes its announced length
// before its body is read, a chunked one each chunk as it comes, and as
// much again twice over for its answer (kAnswerShare), which it holds at
// its true size once made and until sent; one that does not fit is refused
// with 503, and nothing else limits how many wait for a worker.
#ifndef OA2_SERVE_BUDGET_H
#define OA2_SERVE_BUDGET_H

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace oa2::serve {

// What an answer is expected to take, as a multiple of its document: the
// text or a page of an OASYS document is about one and a half times its
// size, and the room it grows in a little more.
constexpr uint64_t kAnswerShare = 2;

class Budget {
public:
    // Called with the bytes held each time that changes, under the lock,
    // so that the calls come in the order of the changes.
    using Watcher = std::function<void(uint64_t held, uint64_t limit)>;

    explicit Budget(uint64_t limit, Watcher watcher = nullptr) : limit_(limit), watcher_(std::move(watcher)) {}
    Budget(const Budget &) = delete;
    Budget &operator=(const Budget &) = delete;

    // Bytes held for one request, given back when it goes.
    class Share {
    public:
        Share() = default;
        explicit Share(Budget &budget) : budget_(&budget) {}
        Share(Share &&other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.bytes_ = 0; }
        Share &operator=(Share &&other) noexcept;
        ~Share() { Release(); }

        // More bytes, if they fit; false (and nothing taken) when not.
        bool Grow(uint64_t bytes);
        // More bytes whether they fit or not: what is already in memory.
        void Add(uint64_t bytes);
        // Holds bytes from now on, fewer or more than before.
        void Resize(uint64_t bytes);
        void Release();
        uint64_t Bytes() const { return bytes_; }

    private:
        Budget *budget_ = nullptr;
        uint64_t bytes_ = 0;
    };

    uint64_t Limit() const { return limit_; }

private:
    bool Take(uint64_t bytes, bool always);
    void Give(uint64_t bytes);

    const uint64_t limit_;
    const Watcher watcher_;
    std::mutex mutex_;
    uint64_t held_ = 0;
};

} // namespace oa2::serve

#endif

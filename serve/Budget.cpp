// SPDX-License-Identifier: Apache-2.0
// The byte budget of admission.
#include "serve/Budget.h"

namespace oa2::serve {

bool Budget::Take(uint64_t bytes, bool always)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The bytes are compared with the room left, so the test itself cannot overflow as held_ +
    // bytes could. Forced takes may leave held_ above limit_: with 120 held of 100, limit_ - held_
    // would wrap to a huge room, hence the first comparison.
    if (!always && (held_ > limit_ || bytes > limit_ - held_))
        return false;
    held_ += bytes;
    if (watcher_ && bytes)
        watcher_(held_, limit_);
    return true;
}

void Budget::Give(uint64_t bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ -= bytes;
    if (watcher_ && bytes)
        watcher_(held_, limit_);
}

Budget::Share &Budget::Share::operator=(Share &&other) noexcept
{
    if (this != &other) {
        // Gives the old bytes back to the old budget before budget_ is overwritten; zeroing
        // other's count below keeps the moved bytes from being given back twice.
        Release();
        budget_ = other.budget_;
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

bool Budget::Share::Grow(uint64_t bytes)
{
    if (!budget_->Take(bytes, false))
        return false;
    bytes_ += bytes;
    return true;
}

void Budget::Share::Add(uint64_t bytes)
{
    budget_->Take(bytes, true);
    bytes_ += bytes;
}

void Budget::Share::Resize(uint64_t bytes)
{
    if (bytes > bytes_) {
        Add(bytes - bytes_);
    } else if (bytes < bytes_) {
        budget_->Give(bytes_ - bytes);
        bytes_ = bytes;
    }
}

void Budget::Share::Release()
{
    if (budget_ && bytes_)
        budget_->Give(bytes_);
    // With the count at zero, a second call, such as the destructor's, gives nothing back.
    bytes_ = 0;
}

} // namespace oa2::serve

// SPDX-License-Identifier: Apache-2.0
// Where a converted document's bytes go. Writers of the output formats
// write through a ByteSink; the host gives them a file descriptor, a test
// a string.
#ifndef OA2_OUTPUT_BYTESINK_H
#define OA2_OUTPUT_BYTESINK_H

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace oa2::host {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False once anything failed; the reason is then in Error().
    virtual bool Write(const char *data, std::size_t size) = 0;
    virtual bool Flush() = 0;
    virtual const std::string &Error() const = 0;

    bool Write(const std::string &text) { return Write(text.data(), text.size()); }

    // Room for up to size bytes, written in place and handed on by
    // Commit(end), end being one past the last byte written; for a writer
    // that makes its bytes a few at a time. Null when the sink has failed.
    // Nothing else may be called between the two.
    virtual char *Reserve(std::size_t size);
    virtual bool Commit(const char *end);

private:
    std::string reserved_; // the room of a sink that has none of its own
};

// Buffered writes to a file descriptor the caller owns. The first failed
// write(2) is kept and every later call fails, so a writer may check only
// at the end.
class FdSink final : public ByteSink {
public:
    // Output goes to the file in blocks of this size: few write(2) calls
    // for a large document.
    static constexpr std::size_t kBufferBytes = 256 * 1024;
    // name appears in the error text ("standard output", a path).
    FdSink(int fd, std::string name);
    ~FdSink() override; // flushes what is buffered, ignoring the result
    FdSink(const FdSink &) = delete;
    FdSink &operator=(const FdSink &) = delete;

    bool Write(const char *data, std::size_t size) override;
    bool Flush() override;
    const std::string &Error() const override { return error_; }
    // errno of the write(2) that failed, 0 while none did: EPIPE tells a
    // pipe whose reader has gone from a disk that is full.
    int ErrorNumber() const { return errorNumber_; }
    using ByteSink::Write;
    char *Reserve(std::size_t size) override;
    bool Commit(const char *end) override;

private:
    bool WriteAll(const char *data, std::size_t size);
    // Makes room for size more bytes: flushes when the block would pass
    // kBufferBytes, grows it otherwise; false when a flush failed.
    bool MakeRoom(std::size_t size);

    int fd_;
    std::string name_;
    // Grows as the output needs, up to kBufferBytes, so that a small
    // document's sink holds no more than its output; used_ bytes are
    // pending. Never cleared: only written bytes are read.
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    bool reservedOutside_ = false; // the last Reserve was too large for the block
    std::string error_;            // empty while every write succeeded
    int errorNumber_ = 0;
};

// Collects everything in memory; never fails.
class StringSink final : public ByteSink {
public:
    bool Write(const char *data, std::size_t size) override
    {
        text_.append(data, size);
        return true;
    }
    bool Flush() override { return true; }
    const std::string &Error() const override { return error_; }
    using ByteSink::Write;

    const std::string &Text() const { return text_; }
    // The text, moved out; the sink is empty after.
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
    std::string error_;
};

} // namespace oa2::host

#endif

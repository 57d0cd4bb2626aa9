// SPDX-License-Identifier: Apache-2.0
// The base of every reading object: all of them read the context's current
// input stream. On a compound file this object binds the compound-file
// library, holds the root storage and switches the current input stream to
// one named stream at a time, and back.
#pragma once

#include "reader/ReaderContext.h"
#include "support/ByteString.h"

#include <cstdint>

namespace oa2 {

class StreamBase {
public:
    explicit StreamBase(ReaderContext *readerContext);
    ~StreamBase() { CloseAll(); }
    StreamBase(const StreamBase &) = delete;
    StreamBase &operator=(const StreamBase &) = delete;

    // True when the library is bound (also when the storage did not open).
    bool OpenCompound();
    // True when the named stream is open, current and at offset.
    bool EnterStream(const char *name, uint32_t offset);
    // True when no named stream is open any more.
    bool LeaveStream();
    void CloseCompound();
    // Leaves and closes whatever this object opened.
    void CloseAll();
    // Size of the current input stream, its position kept; 0 on failure.
    uint32_t StreamSize();

protected:
    ReaderContext *context;

private:
    bool storageOpen;       // this object holds the root storage open
    ByteString enteredName; // the named stream this object has open, or empty
};

} // namespace oa2

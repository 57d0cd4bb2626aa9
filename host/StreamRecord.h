// SPDX-License-Identifier: Apache-2.0
// Binds a host stream object to the InputStream record the reader calls:
// slot 0 of the record points back at the object, and read, seek and tell
// forward to its member functions.
#ifndef OA2_HOST_STREAMRECORD_H
#define OA2_HOST_STREAMRECORD_H

#include <oa2/records.h>

namespace oa2::host {

template <class Stream>
Stream *StreamBehind(InputStream *record)
{
    return record ? static_cast<Stream *>(record->ownerSlots0[0]) : nullptr;
}

template <class Stream>
void BindStreamRecord(InputStream &record, Stream *self)
{
    record.ownerSlots0[0] = self;
    record.read = [](InputStream *r, void *buffer, int32_t count) -> int32_t {
        Stream *stream = StreamBehind<Stream>(r);
        return stream ? stream->Read(buffer, count) : 0;
    };
    record.seek = [](InputStream *r, uint32_t offset, int32_t origin) -> int32_t {
        Stream *stream = StreamBehind<Stream>(r);
        return stream ? stream->Seek(offset, origin) : 0;
    };
    record.tell = [](InputStream *r) -> uint32_t {
        Stream *stream = StreamBehind<Stream>(r);
        return stream ? stream->Tell() : 0;
    };
}

} // namespace oa2::host

#endif

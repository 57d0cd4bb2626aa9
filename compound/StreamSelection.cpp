// SPDX-License-Identifier: Apache-2.0
// Reading a compound file's stream list and choosing the FMT, GRP and DOC
// streams by the suffix in their names.
//
//   OasysStreamFileList: lines ended by 0D 0A (or 1A); a line holding the
//   key "StreamName=" declares the stream named by the bytes after the key,
//   up to the line's end or a zero byte.
#include "compound/StreamSelection.h"

#include "compound/StreamListKey.h"

#include <cstring>

namespace oa2 {

namespace {
const char kStreamListName[] = "OasysStreamFileList";
const char kFmtSuffix[] = ".FMT";
const char kGrpSuffix[] = ".GRP";
const char kDocSuffix[] = ".DOC";
constexpr uint32_t kMaxListSize = 0x7FFFFFFF;

// Fills group from the first listed name that contains suffix; the name
// must fit the group's field with its terminator.
bool FillRecordGroup(CompoundDocumentReader &reader, StreamList &list, const char *suffix, RecordGroup &group)
{
    ByteString name;
    list.FindStreamName(ByteString(suffix), name);
    if (name.IsEmpty() || name.Length() >= static_cast<int32_t>(RecordGroup::StreamNameSize))
        return false;
    if (!reader.EnterStream(reinterpret_cast<const char *>(name.Data()), 0))
        return false;
    group.present = true;
    std::memset(group.streamName, 0, sizeof group.streamName);
    std::memcpy(group.streamName, name.Data(), static_cast<size_t>(name.Length()));
    group.bodyOffset = 0;
    group.bodyLength = reader.StreamSize();
    return reader.LeaveStream();
}
} // namespace

bool ReadStreamList(CompoundDocumentReader &reader, TextLineReader &lines, StreamList &list)
{
    // A document read again reads its list again, from scratch.
    list.Release();
    if (!reader.EnterStream(kStreamListName, 0))
        return false;
    const uint32_t size = reader.StreamSize();
    bool stored = true;
    int32_t position = 0;
    while (size <= kMaxListSize && position < static_cast<int32_t>(size)) {
        // A read failure or an overlong line ends the list where it stands.
        if (!lines.ReadTextLine(static_cast<int32_t>(size), position))
            break;
        uint32_t length = 0;
        const uint8_t *bytes = lines.CurrentLine(length);
        if (!bytes)
            continue;
        ByteString line(bytes, static_cast<int32_t>(length));
        if (line.Length() != static_cast<int32_t>(length)) {
            stored = false; // no room to look at the line
            break;
        }
        const int32_t key = line.Find(kStreamNameKey, 0);
        if (key == line.notFound)
            continue;
        const uint8_t *name = line.Data() + key + kStreamNameKey.Length();
        const uint8_t *lineEnd = line.Data() + line.Length();
        const void *zero = std::memchr(name, 0, static_cast<size_t>(lineEnd - name));
        const uint8_t *nameEnd = zero ? static_cast<const uint8_t *>(zero) : lineEnd;
        // A name that cannot be kept fails the list rather than letting a
        // later name be chosen in its place.
        if (!list.Add(name, static_cast<int32_t>(nameEnd - name))) {
            stored = false;
            break;
        }
    }
    const bool left = reader.LeaveStream();
    return stored && left;
}

bool SelectStreams(CompoundDocumentReader &reader, StreamList &list, StructureMap &map)
{
    return FillRecordGroup(reader, list, kFmtSuffix, map.fmt) && FillRecordGroup(reader, list, kGrpSuffix, map.grp) &&
           FillRecordGroup(reader, list, kDocSuffix, map.doc);
}

} // namespace oa2

// SPDX-License-Identifier: Apache-2.0
// The stand-in compound-file library of the reader tests: where the host
// finds it, its call log, and its container of named streams.
#pragma once

#include "host/LibraryLoader.h"
#include "tests/builders/CompoundDocument.h"

#include <algorithm>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace oa2::readertest {

using Bytes = std::vector<uint8_t>;
using testdoc::CompoundDocument;
using testdoc::Group;

// The stand-in library, loaded by the host from its own folder.
inline const host::LibraryLoader &FakeLoader()
{
    static const host::LibraryLoader loader(OA2_FAKE_CFB_DIR);
    return loader;
}

inline std::string Calls()
{
    void *library = dlopen(OA2_FAKE_CFB_DIR "/liboa2cfb.so", RTLD_NOW);
    auto calls = reinterpret_cast<const char *(*)()>(dlsym(library, "FakeCompoundCalls"));
    std::string text = calls ? calls() : "(no stand-in library)";
    dlclose(library);
    return text;
}

inline void ResetCalls()
{
    void *library = dlopen(OA2_FAKE_CFB_DIR "/liboa2cfb.so", RTLD_NOW);
    if (auto reset = reinterpret_cast<void (*)()>(dlsym(library, "FakeCompoundReset")))
        reset();
    dlclose(library);
}

inline void Append16(Bytes &out, size_t v)
{
    out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
}
inline void Append32(Bytes &out, size_t v)
{
    out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

struct NamedStream {
    std::string name;
    Bytes bytes;
};

// The stand-in's container: "FAKECFB1", then name and data of each stream.
inline Bytes Container(const std::vector<NamedStream> &streams)
{
    Bytes out = {'F', 'A', 'K', 'E', 'C', 'F', 'B', '1'};
    for (const NamedStream &stream : streams) {
        Append16(out, stream.name.size());
        out.insert(out.end(), stream.name.begin(), stream.name.end());
        Append32(out, stream.bytes.size());
        out.insert(out.end(), stream.bytes.begin(), stream.bytes.end());
    }
    return out;
}

// The same streams a compound document holds, in the stand-in's container,
// without those named to leave out.
inline Bytes Container(const CompoundDocument &document, std::vector<std::string> leftOut = {})
{
    std::vector<NamedStream> streams = {{testdoc::kStreamListName, document.ListBytes()}};
    for (Group group : {Group::Fmt, Group::Grp, Group::Doc})
        streams.push_back({document.StreamPath(group), document.StreamBytes(group)});
    std::vector<NamedStream> kept;
    for (NamedStream &stream : streams)
        if (std::find(leftOut.begin(), leftOut.end(), stream.name) == leftOut.end())
            kept.push_back(std::move(stream));
    return Container(kept);
}

} // namespace oa2::readertest

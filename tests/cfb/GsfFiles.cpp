// SPDX-License-Identifier: Apache-2.0
// Writing through GsfOutfileMSOle over a GsfOutputMemory, and reading
// through GsfInfileMSOle over a GsfInputMemory.
#include "GsfFiles.h"

#include <gsf/gsf.h>

#include <map>

namespace oa2::test {

namespace {

// Builds compound files in memory through libgsf and reads them back with it. GsfWrite cuts each
// slash-separated path with Split and makes the storages it names on the way to the stream;
// GsfReader follows the same paths in Open and gathers them by recursion in ListStreams. The
// reader's input points into its own copy of the file, so no Input from Open may outlive the
// GsfReader. Split keeps empty parts: "A//one" gives "A", "", "one", and an empty path gives one
// empty part, so its result has a last element even then.
std::vector<std::string> Split(const std::string &path)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t slash = path.find('/', begin);
        parts.push_back(path.substr(begin, slash - begin));
        if (slash == std::string::npos)
            return parts;
        begin = slash + 1;
    }
}

void ListStreams(GsfInfile *storage, const std::string &prefix, std::vector<std::string> &paths)
{
    const int count = gsf_infile_num_children(storage);
    for (int i = 0; i < count; ++i) {
        GsfInput *child = gsf_infile_child_by_index(storage, i);
        if (!child)
            continue;
        const std::string path = prefix + gsf_input_name(child);
        // Being an infile does not make a child a storage: libgsf's MSOle streams are infiles too
        // and report -1 children. An empty storage reports 0, is descended into and adds no path.
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0)
            ListStreams(GSF_INFILE(child), path + "/", paths);
        else
            paths.push_back(path);
        g_object_unref(child);
    }
}

} // namespace

Bytes Pattern(std::size_t count, unsigned seed)
{
    Bytes bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        // Takes bits 23 to 30, since the low bits of a generator modulo 2^32 repeat quickly; bit 0
        // merely alternates. The same count and seed give the same bytes again, so tests can
        // recompute what they wrote.
        bytes[i] = uint8_t(state >> 23);
    }
    return bytes;
}

Bytes GsfWrite(const std::vector<StreamContent> &streams, unsigned sectorSize)
{
    GsfOutput *sink = gsf_output_memory_new();
    GsfOutfile *root = gsf_outfile_msole_new_full(sink, sectorSize, 64);
    std::map<std::string, GsfOutfile *> storages; // by path
    std::vector<GsfOutfile *> opened;             // in the order made
    for (const StreamContent &item : streams) {
        const std::vector<std::string> parts = Split(item.path);
        GsfOutfile *parent = root;
        std::string path;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            path += parts[i] + "/";
            // A first lookup inserts null, which marks the storage as still to be made. "A/B/two"
            // looks up "A/" and then "A/B/"; a later "A/one" finds "A/" and reuses it.
            GsfOutfile *&storage = storages[path];
            if (!storage) {
                storage = GSF_OUTFILE(gsf_outfile_new_child(parent, parts[i].c_str(), TRUE));
                opened.push_back(storage);
            }
            parent = storage;
        }
        GsfOutput *stream = gsf_outfile_new_child(parent, parts.back().c_str(), FALSE);
        if (!item.bytes.empty())
            gsf_output_write(stream, item.bytes.size(), item.bytes.data());
        gsf_output_close(stream);
        g_object_unref(stream);
    }
    // A parent is made before its children, so going backwards closes each inner storage before
    // the one that holds it.
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
        gsf_output_close(GSF_OUTPUT(*it));
        g_object_unref(*it);
    }
    gsf_output_close(GSF_OUTPUT(root)); // closes the sink too
    g_object_unref(root);
    const guint8 *data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
    // The bytes belong to the sink, so they are copied before its last reference here is dropped.
    Bytes file(data, data + gsf_output_size(sink));
    g_object_unref(sink);
    return file;
}

GsfReader::GsfReader(const Bytes &file) : file_(file)
{
    GsfInput *input = gsf_input_memory_new(file_.data(), gsf_off_t(file_.size()), FALSE);
    if (!input)
        return;
    root_ = gsf_infile_msole_new(input, nullptr);
    g_object_unref(input);
}

GsfReader::~GsfReader()
{
    if (root_)
        g_object_unref(root_);
}

std::vector<std::string> GsfReader::StreamPaths() const
{
    std::vector<std::string> paths;
    if (root_)
        ListStreams(root_, "", paths);
    return paths;
}

void GsfReader::InputDeleter::operator()(GsfInput *input) const
{
    g_object_unref(input);
}

GsfReader::Input GsfReader::Open(const std::string &path) const
{
    if (!root_)
        return nullptr;
    // Takes a reference of its own so that the loop can release every level alike and root_ keeps
    // the one the destructor drops.
    GsfInput *current = GSF_INPUT(g_object_ref(root_));
    for (const std::string &part : Split(path)) {
        GsfInput *child = GSF_IS_INFILE(current) ? gsf_infile_child_by_name(GSF_INFILE(current), part.c_str())
                                                 : nullptr;
        g_object_unref(current);
        if (!child)
            return nullptr;
        current = child;
    }
    return Input(current);
}

Bytes GsfReader::ReadAt(GsfInput *input, uint64_t offset, std::size_t count)
{
    const uint64_t size = Size(input);
    if (offset >= size)
        return {};
    // Subtracting cannot wrap, as offset is below size here, whereas offset + count could. With
    // size 100, offset 90 and count 20, count becomes 10.
    if (count > size - offset)
        count = std::size_t(size - offset);
    if (gsf_input_seek(input, gsf_off_t(offset), G_SEEK_SET)) // TRUE on failure
        return {};
    Bytes bytes(count);
    if (count && !gsf_input_read(input, count, bytes.data()))
        return {};
    return bytes;
}

uint64_t GsfReader::Size(GsfInput *input)
{
    return uint64_t(gsf_input_size(input));
}

} // namespace oa2::test

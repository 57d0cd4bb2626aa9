// SPDX-License-Identifier: Apache-2.0
// Writes a compound document with libgsf: the stream list and the three group
// streams, then any further streams, each written whole and closed before the
// next, storages closed after their children.
#include "tests/builders/CompoundDocument.h"

#include <gsf/gsf.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace oa2::testdoc {

namespace {

using ByteVector = std::vector<uint8_t>;

// StreamList::Entry puts these eleven bytes between the text before the key and the name. They are
// plain bytes, so the key does not pass through the code page conversion that names do.
const ByteVector kListKey = {'S', 't', 'r', 'e', 'a', 'm', 'N', 'a', 'm', 'e', '='};
constexpr size_t kMiniSectorBytes = 64;
constexpr size_t kSmallSectorBytes = 512;
constexpr size_t kLargeSectorBytes = 4096;
constexpr char kPathSeparator = '/';

// Picked by Index(group), so the order here has to follow the numeric values of Group.
const char *const kSuffixes[] = {".FMT", ".GRP", ".DOC"};

void Append(ByteVector &out, const ByteVector &bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The result indexes kSuffixes, bodies_ and omitted_, which have three elements each and are read
// without a range check. Group's values must therefore stay within 0 to 2.
size_t Index(Group group)
{
    return static_cast<size_t>(group);
}

// The static local makes gsf_init run once per process, however many writers are made. The comma
// expression gives the initialiser a value, since gsf_init returns none.
void InitGsf()
{
    static const bool ready = (gsf_init(), true);
    (void)ready;
}

// Owns the libgsf objects of one compound file while it is written.
class GsfWriter {
public:
    explicit GsfWriter(size_t sectorBytes)
    {
        // libgsf has to be initialised before the first object is made.
        InitGsf();
        sink_ = gsf_output_memory_new();
        root_ = gsf_outfile_msole_new_full(sink_, static_cast<guint>(sectorBytes), kMiniSectorBytes);
        if (!root_) {
            // The destructor does not run for an object whose constructor throws, so the sink has
            // to be released here.
            g_object_unref(sink_);
            throw std::runtime_error("libgsf cannot make a compound file");
        }
    }
    ~GsfWriter()
    {
        // References go in the reverse order of their making: nested storages before the ones that
        // hold them, then the root, then the sink the root writes to. This also runs when Write or
        // Finish throws, so a failed document leaks nothing held here.
        for (auto it = storages_.rbegin(); it != storages_.rend(); ++it)
            g_object_unref(*it);
        if (root_)
            g_object_unref(root_);
        g_object_unref(sink_);
    }
    // A copy would release the same libgsf references a second time.
    GsfWriter(const GsfWriter &) = delete;
    GsfWriter &operator=(const GsfWriter &) = delete;

    void Write(const std::string &path, const ByteVector &bytes)
    {
        // The last separator divides storage from stream: "A/B/c" becomes the storage "A/B" and
        // the name "c". A path without a separator goes straight into the root.
        const size_t cut = path.rfind(kPathSeparator);
        GsfOutfile *parent = cut == std::string::npos ? root_ : Storage(path.substr(0, cut));
        const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        GsfOutput *stream = gsf_outfile_new_child(parent, name.c_str(), FALSE);
        if (!stream)
            throw std::invalid_argument("libgsf cannot make the stream " + path);
        // Empty bytes skip the write call. The stream has been created all the same, so it appears
        // in the file with length 0.
        const bool written = bytes.empty() || gsf_output_write(stream, bytes.size(), bytes.data());
        const bool closed = gsf_output_close(stream);
        // The stream is closed and released before either result is looked at, so a failed write
        // does not leave it open when the exception leaves.
        g_object_unref(stream);
        if (!written || !closed)
            throw std::runtime_error("libgsf cannot write the stream " + path);
    }

    // Closes the storages, deepest first, and the root; the root's close
    // writes the file into the sink.
    ByteVector Finish()
    {
        for (auto it = storages_.rbegin(); it != storages_.rend(); ++it)
            gsf_output_close(GSF_OUTPUT(*it));
        if (!gsf_output_close(GSF_OUTPUT(root_)))
            throw std::runtime_error("libgsf cannot finish the compound file");
        // The bytes belong to the sink, which the destructor releases, so they are copied into the
        // result here.
        const guint8 *data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink_));
        return ByteVector(data, data + gsf_output_size(sink_));
    }

private:
    // The storage at path, made with the storages above it when missing.
    GsfOutfile *Storage(const std::string &path)
    {
        // The three group streams of one sub-storage all ask for the same path. The lookup makes
        // them share one storage instead of creating it again for each.
        auto found = byPath_.find(path);
        if (found != byPath_.end())
            return found->second;
        const size_t cut = path.rfind(kPathSeparator);
        // The recursion makes missing parents first. For "A/B" it calls Storage("A"), which is
        // made under the root, and then makes "B" under that; storages_ ends as A, A/B, the order
        // that the reverse loops in Finish and the destructor depend on.
        GsfOutfile *parent = cut == std::string::npos ? root_ : Storage(path.substr(0, cut));
        const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        GsfOutput *made = gsf_outfile_new_child(parent, name.c_str(), TRUE);
        if (!made)
            throw std::invalid_argument("libgsf cannot make the storage " + path);
        GsfOutfile *storage = GSF_OUTFILE(made);
        // storages_ carries the reference that the destructor releases; byPath_ points at the same
        // object without a reference of its own.
        storages_.push_back(storage);
        byPath_[path] = storage;
        return storage;
    }

    GsfOutput *sink_ = nullptr;
    GsfOutfile *root_ = nullptr;
    std::vector<GsfOutfile *> storages_; // in the order made, so parents come first
    std::map<std::string, GsfOutfile *> byPath_;
};

} // namespace

StreamList &StreamList::Entry(const TextPiece &name, const TextPiece &before)
{
    Append(bytes_, before.Bytes());
    Append(bytes_, kListKey);
    Append(bytes_, name.Bytes());
    Append(bytes_, LineEnd());
    return *this;
}

StreamList &StreamList::Line(const TextPiece &text)
{
    Append(bytes_, text.Bytes());
    Append(bytes_, LineEnd());
    return *this;
}

StreamList &StreamList::Raw(const TextPiece &bytes)
{
    Append(bytes_, bytes.Bytes());
    return *this;
}

CompoundDocument::CompoundDocument(PlainDocument content) : content_(std::move(content))
{
}

// The check comes before the assignment, so a refused size such as 1,024 leaves the earlier
// setting in place.
CompoundDocument &CompoundDocument::SectorSize(size_t bytes)
{
    if (bytes != kSmallSectorBytes && bytes != kLargeSectorBytes)
        throw std::invalid_argument("sectors are 512 or 4,096 bytes, not " + std::to_string(bytes));
    sectorBytes_ = bytes;
    return *this;
}

// Nothing is created yet: the name is put in front of the stream names when a path is asked for,
// and the storage is made in Bytes(). An empty name means the root, and listed then has no effect.
CompoundDocument &CompoundDocument::InStorage(const std::string &utf8Name, ListedPath listed)
{
    storage_ = utf8Name;
    listed_ = listed;
    return *this;
}

CompoundDocument &CompoundDocument::BaseName(const std::string &utf8)
{
    baseName_ = utf8;
    return *this;
}

CompoundDocument &CompoundDocument::ChunkHeaders(bool keep)
{
    chunkHeaders_ = keep;
    return *this;
}

CompoundDocument &CompoundDocument::Body(Group group, const std::vector<uint8_t> &bytes)
{
    bodies_[Index(group)] = bytes;
    return *this;
}

// Only the writing loop in Bytes() looks at this flag. StreamPath, ListedName, StreamBytes and the
// default list answer as if the stream were there.
CompoundDocument &CompoundDocument::Omit(Group group)
{
    omitted_[Index(group)] = true;
    return *this;
}

CompoundDocument &CompoundDocument::Stream(const std::string &utf8Path, const std::vector<uint8_t> &bytes)
{
    extras_.push_back({utf8Path, bytes});
    return *this;
}

// The bytes are copied, so lines added to the StreamList afterwards do not reach this document.
CompoundDocument &CompoundDocument::List(const StreamList &list)
{
    return List(list.Bytes());
}

CompoundDocument &CompoundDocument::List(const std::vector<uint8_t> &bytes)
{
    list_ = bytes;
    // Of List and NoList the later call wins. NoList leaves list_ alone, so ListBytes() still
    // answers with the bytes set earlier although Bytes() writes no list.
    noList_ = false;
    return *this;
}

CompoundDocument &CompoundDocument::NoList()
{
    noList_ = true;
    return *this;
}

std::string CompoundDocument::StreamPath(Group group) const
{
    const std::string name = baseName_ + kSuffixes[Index(group)];
    return storage_.empty() ? name : storage_ + kPathSeparator + name;
}

std::vector<uint8_t> CompoundDocument::ListedName(Group group) const
{
    const std::string path = StreamPath(group);
    // The storage's whole length plus one separator is cut off: with "Sub", "Sub/DOC1.DOC" loses 4
    // bytes and gives "DOC1.DOC". The cut is made on the UTF-8 path, before the conversion to code
    // page 932, because storage_.size() counts UTF-8 bytes.
    const bool bare = !storage_.empty() && listed_ == ListedPath::Bare;
    return Sjis(bare ? path.substr(storage_.size() + 1) : path);
}

// Built from the names as they are set at the time of the call. A list taken from here and handed
// to List does not follow a later BaseName or InStorage.
StreamList CompoundDocument::DefaultList() const
{
    StreamList list;
    for (Group group : {Group::Fmt, Group::Grp, Group::Doc})
        list.Entry(ListedName(group));
    return list;
}

std::vector<uint8_t> CompoundDocument::StreamBytes(Group group) const
{
    // The test is whether Body was called, not whether it gave bytes, so an empty replacement
    // stays empty. A replaced DOC body also makes ChunkHeaders irrelevant.
    if (bodies_[Index(group)])
        return *bodies_[Index(group)];
    switch (group) {
    case Group::Fmt: return content_.FmtBody();
    case Group::Grp: return content_.GrpBody();
    case Group::Doc: return content_.DocBody(chunkHeaders_);
    }
    return {};
}

std::vector<uint8_t> CompoundDocument::ListBytes() const
{
    return list_ ? *list_ : DefaultList().Bytes();
}

std::vector<uint8_t> CompoundDocument::Bytes() const
{
    // Each call uses a writer of its own and changes nothing in the description, so Bytes() can be
    // called repeatedly. If a step throws, the writer's destructor releases what was made so far.
    GsfWriter writer(sectorBytes_);
    if (!noList_)
        writer.Write(kStreamListName, ListBytes());
    for (Group group : {Group::Fmt, Group::Grp, Group::Doc})
        if (!omitted_[Index(group)])
            writer.Write(StreamPath(group), StreamBytes(group));
    // Further streams follow in the order of the Stream calls. They share the writer's storage
    // table, so "Sub/x" lands in the same "Sub" that InStorage("Sub") put the group streams into.
    for (const ExtraStream &extra : extras_)
        writer.Write(extra.path, extra.bytes);
    return writer.Finish();
}

} // namespace oa2::testdoc

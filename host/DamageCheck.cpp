// SPDX-License-Identifier: Apache-2.0
// The structure check. A plain file is walked record by record:
//
//   file mark        F1 10 80 00
//   per group        descriptor  F7 7E 80 00 | F1 11 | D (BE16) | D bytes
//                    body        F1 04 80 00 | F0 04 | L (BE16) | L bytes
//                                then any number of F0 04 | N (BE16) | N bytes
//                    group end   F0 00 00 00 F0 00 00 00
//   groups           FMT, GRP (when the FMT descriptor holds more than two
//                    F4 00 pairs), DOC
//
// and then the header at the FMT body's start. A compound file is opened
// through the compound-file library over a stream that notes every read
// that meets the end of the file, which tells a cut file from a broken one.
#include "host/DamageCheck.h"

#include "host/Host.h"
#include "host/StreamRecord.h"

#include <algorithm>
#include <cstring>

namespace oa2::host {

namespace {

constexpr uint8_t kFileMark[] = {0xF1, 0x10, 0x80, 0x00};
constexpr uint8_t kDescriptorHead[] = {0xF7, 0x7E, 0x80, 0x00, 0xF1, 0x11};
constexpr uint8_t kBodyHead[] = {0xF1, 0x04, 0x80, 0x00, 0xF0, 0x04};
constexpr uint8_t kChunkTag[] = {0xF0, 0x04};
constexpr uint8_t kGroupEnd[] = {0xF0, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x00};
// The group end has this length too, so one 8-byte probe can hold either a record header or a
// whole group end.
constexpr uint32_t kRecordHeader = 8;
constexpr uint32_t kChunkHeader = 4;
constexpr uint32_t kFileMarkBytes = 4;
// Large enough to reach both the mark at 1024 and the two-byte summary offset at 1028, so one read
// of the header serves both checks.
constexpr uint32_t kHeaderBytes = 1280;
constexpr uint32_t kHeaderMarkAt = 1024;
constexpr uint32_t kSummaryAt = 1028;
constexpr uint32_t kSummaryBytes = 116;
constexpr uint32_t kContainerHeader = 512;
constexpr const char *kStreamList = "OasysStreamFileList";
// Container header fields: the FAT's sector count, the first of its sector
// numbers, the directory's first sector.
constexpr uint32_t kFatSectorsAt = 44;
constexpr uint32_t kFirstDirectoryAt = 48;
constexpr uint32_t kHeaderFatAt = 76;
// The numbers start at 76 and 76 + 109 * 4 = 512, so the list fills the container header to its
// last byte and no further.
constexpr uint32_t kHeaderFatEntries = 109;
// Sector values from here up are markers, not places in the file; the code tests with < and lets
// them end a chain.
constexpr uint32_t kLastRegularSector = 0xFFFFFFFA;

// The index is the group number g used throughout the plain walk, so this order must match walks_,
// descriptorOffset_ and descriptorLength_.
const char *const kGroupNames[] = {"FMT", "GRP", "DOC"};

// High byte first, so 03 E8 gives 1,000. The caller must have two bytes at the pointer.
uint16_t Be16(const uint8_t *bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::string N(uint64_t value)
{
    return GroupedNumber(value);
}

// Positioned reads over the stream being checked.
class Source {
public:
    // The size is taken once, by seeking to the end. A null stream or a failed seek leaves it 0,
    // and ReadAt then delivers nothing.
    explicit Source(InputStream *stream) : stream_(stream)
    {
        if (stream_ && stream_->seek(stream_, 0, OA2_SEEK_END))
            size_ = stream_->tell(stream_);
    }
    uint32_t Size() const { return size_; }
    // The bytes delivered at offset, at most count.
    uint32_t ReadAt(uint32_t offset, uint8_t *out, uint32_t count) const
    {
        // Each call seeks for itself, so callers need not care where an earlier read or the
        // library left the stream.
        if (!stream_ || offset >= size_ || !stream_->seek(stream_, offset, OA2_SEEK_START))
            return 0;
        uint32_t got = 0;
        // A stream may deliver fewer bytes than asked, so reading goes on until count is reached
        // or a read gives nothing or an error. Callers compare the returned count with what they
        // need to recognise a cut.
        while (got < count) {
            const int32_t n = stream_->read(stream_, out + got, static_cast<int32_t>(count - got));
            if (n <= 0)
                break;
            got += static_cast<uint32_t>(n);
        }
        return got;
    }

private:
    InputStream *stream_;
    uint32_t size_ = 0;
};

Damage Make(DamageKind kind, uint32_t offset, std::string words)
{
    return Damage{kind, offset, std::move(words)};
}

// The offset is the file's size, not the start of the record that lacks bytes; that place goes
// into the words. Two truncations of one file therefore carry equal offsets, which matters where
// Run compares them.
Damage Truncated(uint32_t size, const std::string &what)
{
    return Make(DamageKind::Truncated, size, "truncated at byte " + N(size) + " (" + what + ")");
}

// Where the walk of one group stopped, for the salvage plan.
enum class Stop {
    // The value of a group that was walked to its end, and also of one that has not been walked.
    None,
    Descriptor, // in the descriptor record: the group is dropped
    BodyHead,   // in the body record header: the group's body is empty
    ChunkData,  // in a chunk's data: the chunk is shortened to cutAt
    ChunkEnd    // after a chunk's data: the body ends at cutAt
};

// What the walk learned of one group, in offsets from the file's start. Fields are filled as the
// walk advances, so those beyond the point named by stop are still 0.
struct GroupWalk {
    uint32_t start = 0;
    uint32_t bodyRecord = 0;
    uint32_t bodyOffset = 0;
    Stop stop = Stop::None;
    uint32_t cutAt = 0;       // ChunkData, ChunkEnd: where the kept bytes end
    uint32_t lengthField = 0; // ChunkData: the cut chunk's length field
    // ChunkData: where the cut chunk's data starts; cutAt minus this is its shortened length.
    uint32_t cutChunkData = 0;
    uint32_t end = 0; // past the group end, when whole
};

class PlainWalk {
public:
    explicit PlainWalk(InputStream *stream) : source_(stream), size_(source_.Size()) {}

    // Walks the groups in file order, then looks at the header, reports whichever fault lies
    // nearer the start, and adds a salvage plan only when the FMT group and the header are both
    // sound.
    DamageReport Run()
    {
        DamageReport report;
        uint8_t mark[kFileMarkBytes];
        const uint32_t got = source_.ReadAt(0, mark, kFileMarkBytes);
        // Only the delivered bytes are compared. A file of just F1 10 matches so far and is
        // reported as truncated below, while F1 11 is a wrong mark. An empty file compares zero
        // bytes and also counts as truncated.
        if (std::memcmp(mark, kFileMark, got) != 0) {
            report.damage = Make(DamageKind::RecordMarkMissing, 0, "the file mark is missing at byte 0");
            return report;
        }
        if (got < kFileMarkBytes) {
            report.damage = Truncated(size_, "the file mark at 0 needs " + N(kFileMarkBytes) + " bytes");
            return report;
        }
        // A file that closes with a group end is taken to have its real end, so a chunk length
        // running past it is blamed on the length and not on a cut.
        const bool endsWhole = EndsWithGroupEnd();
        uint32_t offset = kFileMarkBytes;
        bool grp = false;
        int failedGroup = -1;
        for (int g = 0; g < 3; ++g) {
            // Group 0 has been walked by now, so grp is settled. Without an announced GRP the
            // offset stays put and DOC is looked for straight after FMT.
            if (g == 1 && !grp)
                continue;
            GroupWalk &walk = walks_[g];
            walk.start = offset;
            std::optional<Damage> damage = WalkGroup(g, walk, endsWhole, report);
            if (g == 0 && !damage)
                grp = AnnouncesGrp();
            if (damage) {
                report.damage = std::move(damage);
                failedGroup = g;
                // A failed group has no known end, so the start of the next one cannot be found.
                break;
            }
            offset = walk.end;
        }
        const std::optional<Damage> header = CheckHeader();
        // The header's fault replaces the group's only when it lies strictly earlier. If both are
        // truncations their offsets are equal and the group's words stay.
        if (header && (!report.damage || header->offset < report.damage->offset)) {
            report.damage = header;
            return report;
        }
        // A plan needs the header and the FMT group as they are, so a fault in either leaves
        // salvage empty even if the reported damage is another one.
        if (header || failedGroup == 0)
            return report;
        report.salvage = Plan(failedGroup, grp);
        return report;
    }

private:
    bool EndsWithGroupEnd() const
    {
        uint8_t last[sizeof kGroupEnd];
        // The size test comes first because size_ - kRecordHeader is unsigned and would wrap for a
        // file shorter than 8 bytes.
        return size_ >= sizeof last && source_.ReadAt(size_ - kRecordHeader, last, kRecordHeader) == sizeof last &&
               std::memcmp(last, kGroupEnd, sizeof last) == 0;
    }

    // A record header of 8 bytes, its first 6 given by head; the length in
    // its last two.
    std::optional<Damage> RecordHeader(uint32_t at, const uint8_t *head, const std::string &what, uint16_t &length)
    {
        uint8_t bytes[kRecordHeader];
        const uint32_t got = source_.ReadAt(at, bytes, kRecordHeader);
        // A wrong byte among those present outranks a short read: with 5 bytes left, a mismatch is
        // a missing mark at this offset, while 5 matching bytes are a truncation.
        if (std::memcmp(bytes, head, std::min<uint32_t>(got, 6)) != 0)
            return Make(DamageKind::RecordMarkMissing, at, "the " + what + " record mark is missing at byte " + N(at));
        if (got < kRecordHeader)
            return Truncated(size_, "the " + what + " record at " + N(at) + " needs " + N(kRecordHeader) + " bytes");
        // Set only on success; the callers return on damage before they use it.
        length = Be16(bytes + 6);
        return std::nullopt;
    }

    // Walks descriptor, body header and chunks in turn. walk.stop is set before each step that can
    // fail, so any early return leaves behind the stage Plan has to repair from.
    std::optional<Damage> WalkGroup(int g, GroupWalk &walk, bool endsWhole, DamageReport &report)
    {
        const std::string name = kGroupNames[g];
        const std::string chunkName = g == 2 ? "a text chunk" : "an " + name + " chunk";
        uint16_t length = 0;
        walk.stop = Stop::Descriptor;
        if (auto damage = RecordHeader(walk.start, kDescriptorHead, name + " descriptor", length))
            return damage;
        const uint32_t descriptor = walk.start + kRecordHeader;
        // The subtraction cannot wrap: RecordHeader read all 8 bytes before descriptor, so
        // descriptor is at most size_. The same holds for data in the loop below.
        if (length > size_ - descriptor)
            return Truncated(size_,
                             "the " + name + " descriptor at " + N(descriptor) + " needs " + N(length) + " bytes");
        // Noted only once the descriptor is known to lie inside the file; AnnouncesGrp reads it
        // back from here.
        descriptorOffset_[g] = descriptor;
        descriptorLength_[g] = length;
        walk.bodyRecord = descriptor + length;
        walk.stop = Stop::BodyHead;
        if (auto damage = RecordHeader(walk.bodyRecord, kBodyHead, name + " body", length))
            return damage;
        walk.bodyOffset = walk.bodyRecord + kRecordHeader;
        // The body record header doubles as the first chunk's header, with its length at bytes 6
        // and 7. Later chunks have a 4-byte header with the length at bytes 2 and 3, so header,
        // data and lengthField are tracked separately.
        uint32_t header = walk.bodyRecord;
        uint32_t data = walk.bodyOffset;
        uint32_t lengthField = walk.bodyRecord + 6;
        // Each further round starts at least a chunk header's 4 bytes later, so the loop ends even
        // over chunks of length 0.
        for (;;) {
            // In a file of 3,000 bytes, a later chunk at 2,448 has its data at 2,452, which leaves
            // 548 bytes. A length of 1,000 does not fit, and the chunk is cut there.
            if (length > size_ - data) {
                walk.stop = Stop::ChunkData;
                walk.lengthField = lengthField;
                walk.cutChunkData = data;
                // The closing group end must start at or after the data, or the kept length would
                // come out negative. In the example above cutAt becomes 2,992, so the old group
                // end is not kept as text.
                if (endsWhole && size_ - kRecordHeader >= data) {
                    walk.cutAt = size_ - kRecordHeader;
                    // The file is whole here, so the fault is placed at the chunk's header and not
                    // at the end of the file.
                    return Make(DamageKind::LengthPastEnd, header,
                                "the length of " + chunkName + " at " + N(header) + " (" + N(length) +
                                    " bytes) runs past the end of the file at byte " + N(size_));
                }
                walk.cutAt = size_;
                return Truncated(size_, chunkName + " at " + N(header) + " needs " + N(length) + " bytes");
            }
            // Reached only after the length has been found to fit, so a cut chunk never enters the
            // list.
            if (g == 2)
                report.intactChunks.push_back({data, length});
            const uint32_t end = data + length;
            // From here the chunk is complete: if nothing valid follows, the body can be closed at
            // cutAt without changing a length.
            walk.stop = Stop::ChunkEnd;
            walk.cutAt = end;
            uint8_t probe[kRecordHeader];
            const uint32_t got = source_.ReadAt(end, probe, kRecordHeader);
            // The second byte tells the two apart: 04 opens a chunk, 00 belongs to the group end.
            // A lone F0 at the end of the file fits both and is left to the group end test below.
            if (got >= 2 && std::memcmp(probe, kChunkTag, 2) == 0) {
                if (got < kChunkHeader)
                    return Truncated(size_, "a chunk header at " + N(end) + " needs " + N(kChunkHeader) + " bytes");
                header = end;
                lengthField = end + 2;
                data = end + kChunkHeader;
                length = Be16(probe + 2);
                continue;
            }
            // Again only the bytes present are compared. With none left the test passes on zero
            // bytes, and the file is reported as ending before its group end.
            if (std::memcmp(probe, kGroupEnd, got) == 0) {
                if (got < kRecordHeader)
                    return Truncated(size_, "the " + name + " group end at " + N(end) + " needs " + N(kRecordHeader) +
                                                " bytes");
                // The one place that marks the group as whole; Run starts the next group at
                // walk.end.
                walk.stop = Stop::None;
                walk.end = end + kRecordHeader;
                return std::nullopt;
            }
            return Make(DamageKind::ChunkEndMissing, end,
                        "a chunk header or the " + name + " group end is missing at byte " + N(end));
        }
    }

    // Whether the FMT descriptor announces a GRP group.
    bool AnnouncesGrp() const
    {
        // Run asks only after the FMT group was walked without damage, so the descriptor's offset
        // and length are set and its bytes are in the file.
        std::vector<uint8_t> bytes(descriptorLength_[0]);
        source_.ReadAt(descriptorOffset_[0], bytes.data(), descriptorLength_[0]);
        int pairs = 0;
        // Written as i + 1 < size so that an empty descriptor does not wrap. A found pair is
        // stepped over whole: F4 00 F4 00 F4 00 counts 3 and announces GRP, while two pairs do
        // not.
        for (std::size_t i = 0; i + 1 < bytes.size();) {
            if (bytes[i] == 0xF4 && bytes[i + 1] == 0x00) {
                ++pairs;
                i += 2;
            } else {
                ++i;
            }
        }
        return pairs > 2;
    }

    // Reads the header straight from the file at the FMT body's first data byte, and may run even
    // when a group has failed. It also sets headerEnd_, so it must come before Plan.
    std::optional<Damage> CheckHeader()
    {
        const GroupWalk &fmt = walks_[0];
        // bodyOffset is still 0 in these two cases, and a read there would take the start of the
        // file for the header.
        if (fmt.stop == Stop::Descriptor || fmt.stop == Stop::BodyHead)
            return std::nullopt; // the structure's fault comes first
        const uint32_t at = fmt.bodyOffset;
        uint8_t header[kHeaderBytes];
        if (source_.ReadAt(at, header, kHeaderBytes) < kHeaderBytes)
            return Truncated(size_, "the document header at " + N(at) + " needs " + N(kHeaderBytes) + " bytes");
        // Set before the mark is tested; it tells Plan how far the bytes must stay untouched.
        headerEnd_ = at + kHeaderBytes;
        if (header[kHeaderMarkAt] != 1)
            return Make(DamageKind::BadHeader, at + kHeaderMarkAt,
                        "the document header at " + N(at) + " is not marked (byte " + N(at + kHeaderMarkAt) +
                            " holds " + N(header[kHeaderMarkAt]) + ", not 1)");
        const uint16_t summary = Be16(header + kSummaryAt);
        // Zero means there is no summary block, and the header is sound without one.
        if (summary == 0)
            return std::nullopt;
        // The summary offset counts from the header's start, not from the start of the file.
        const uint32_t block = at + summary;
        uint8_t bytes[kSummaryBytes];
        if (source_.ReadAt(block, bytes, kSummaryBytes) < kSummaryBytes)
            return Truncated(size_, "the summary block at " + N(block) + " needs " + N(kSummaryBytes) + " bytes");
        // The block may end before the header does. With summary 1,100 it ends at 1,216 and the
        // header's 1,280 stands; with 1,280 the end moves to 1,396, both counted from at.
        headerEnd_ = std::max(headerEnd_, block + kSummaryBytes);
        if (bytes[0] != 2)
            return Make(DamageKind::BadHeader, block,
                        "the summary block at " + N(block) + " is not marked (its first byte holds " + N(bytes[0]) +
                            ", not 2)");
        return std::nullopt;
    }

    // An empty group is a descriptor of length 0, a body of length 0 and the group end, 24 bytes
    // in all. Without the descriptor it is 16 bytes, for a group whose own descriptor is kept.
    static void AppendEmptyGroup(std::vector<uint8_t> &tail, bool withDescriptor)
    {
        if (withDescriptor) {
            tail.insert(tail.end(), std::begin(kDescriptorHead), std::end(kDescriptorHead));
            tail.insert(tail.end(), {0, 0});
        }
        tail.insert(tail.end(), std::begin(kBodyHead), std::end(kBodyHead));
        tail.insert(tail.end(), {0, 0});
        tail.insert(tail.end(), std::begin(kGroupEnd), std::end(kGroupEnd));
    }

    // Turns the stage where the failed group stopped into the bytes to keep, an optional length
    // patch and a tail. Gives nothing when the repair would touch the header or summary.
    std::optional<SalvagePlan> Plan(int failedGroup, bool grp) const
    {
        SalvagePlan plan;
        // No group failed: the whole file is kept, with no patch and no tail.
        if (failedGroup < 0) {
            plan.keep = size_;
            return plan;
        }
        const GroupWalk &walk = walks_[failedGroup];
        switch (walk.stop) {
        case Stop::None: return std::nullopt;
        case Stop::Descriptor:
            // The damaged descriptor is dropped, and a complete empty group takes its place.
            plan.keep = walk.start;
            AppendEmptyGroup(plan.tail, true);
            break;
        case Stop::BodyHead:
            // The group's descriptor is whole and stays; only its body is replaced by an empty
            // one.
            plan.keep = walk.bodyRecord;
            AppendEmptyGroup(plan.tail, false);
            break;
        case Stop::ChunkData: {
            plan.keep = walk.cutAt;
            // Fits in two bytes, because it is less than the chunk's old 16-bit length. In the
            // example in WalkGroup, 3,000 - 2,452 = 548, which is written as 02 24.
            const uint32_t shortened = walk.cutAt - walk.cutChunkData;
            plan.patchOffset = walk.lengthField;
            plan.patch[0] = static_cast<uint8_t>(shortened >> 8);
            plan.patch[1] = static_cast<uint8_t>(shortened);
            plan.tail.assign(std::begin(kGroupEnd), std::end(kGroupEnd));
            break;
        }
        case Stop::ChunkEnd:
            // The last chunk is whole, so no length changes; everything after it is dropped and
            // the group is closed.
            plan.keep = walk.cutAt;
            plan.tail.assign(std::begin(kGroupEnd), std::end(kGroupEnd));
            break;
        }
        // The groups the reader still needs after the cut one, empty.
        for (int g = failedGroup + 1; g < 3; ++g)
            if (g != 1 || grp)
                AppendEmptyGroup(plan.tail, true);
        // The header and summary must come from the kept bytes as they are.
        if (headerEnd_ > plan.keep || (plan.patchOffset && *plan.patchOffset < headerEnd_))
            return std::nullopt;
        // The tail now closes the cut group and holds an empty one for each later group that the
        // document needs.
        return plan;
    }

    Source source_;
    // Initialised from source_, so it must stay declared after it.
    uint32_t size_;
    GroupWalk walks_[3];
    // Indexed by group, like walks_; AnnouncesGrp uses the first entry.
    uint32_t descriptorOffset_[3] = {0, 0, 0};
    uint16_t descriptorLength_[3] = {0, 0, 0};
    // Just past the last byte of the header or summary block, whichever reaches further; 0 until
    // CheckHeader has read a whole header.
    uint32_t headerEnd_ = 0;
};

// The stream the compound-file library reads the file through: it notes
// every read that delivers less than asked, which only the end of the file
// does.
class EndWatch {
public:
    // The record is bound to this object's address, so the watch must live as long as the library
    // uses Stream().
    explicit EndWatch(InputStream *base) : base_(base) { BindStreamRecord(record_, this); }
    InputStream *Stream() { return &record_; }
    bool MetEnd() const { return metEnd_; }
    uint32_t EndReadAt() const { return endReadAt_; }

    int32_t Read(void *buffer, int32_t count)
    {
        // Taken before the read, which moves the position. It is where the short read began, not
        // where the data ran out.
        const uint32_t at = base_->tell(base_);
        const int32_t got = base_->read(base_, buffer, count);
        // Only the first short read is kept; later ones do not move the reported offset.
        if (got < count && !metEnd_) {
            metEnd_ = true;
            endReadAt_ = at;
        }
        return got;
    }
    int32_t Seek(uint32_t offset, int32_t origin) { return base_->seek(base_, offset, origin); }
    uint32_t Tell() const { return base_->tell(base_); }

private:
    InputStream record_{};
    InputStream *base_;
    bool metEnd_ = false;
    uint32_t endReadAt_ = 0;
};

class CompoundWalk {
public:
    CompoundWalk(InputStream *stream, const OLEInterface *compound, FindStreamBreakFn findBreak,
                 const std::function<void(Host &host)> &prepareHost)
        : source_(stream), size_(source_.Size()), stream_(stream), compound_(compound), findBreak_(findBreak),
          prepareHost_(prepareHost)
    {
    }

    // Check must run first, since it sets refused_. After a refusal the finding is dropped, as a
    // library short of memory may fail on a whole file.
    DamageReport Run()
    {
        DamageReport report;
        report.damage = Check();
        if (refused_) {
            report.damage.reset();
            report.outOfMemory = true;
        }
        return report;
    }

private:
    // Looks at the raw bytes first, then lets the library open the container. The early checks
    // need no library and can name the exact sector that is lost.
    std::optional<Damage> Check()
    {
        uint8_t header[kContainerHeader];
        if (source_.ReadAt(0, header, kContainerHeader) < kContainerHeader)
            return Truncated(size_, "the container header at 0 needs " + N(kContainerHeader) + " bytes");
        // Stored low byte first. A shift of 9 means sectors of 512 bytes and 12 means 4,096; with
        // other values the raw checks are skipped and the library decides.
        const uint16_t shift = static_cast<uint16_t>(header[30] | header[31] << 8);
        if (shift == 9 || shift == 12) {
            // Comes before the size test because a lost table is the graver finding, and the size
            // test would report the same cut as a mere short sector.
            if (auto lost = LostTable(header, shift))
                return lost;
            const uint32_t sector = 1u << shift;
            // A whole container is a whole number of sectors. With 3,000 bytes and 512-byte
            // sectors, 3,000 / 512 * 512 = 2,560 is the start of the incomplete one.
            if (size_ % sector != 0)
                return Truncated(size_,
                                 "the sector at " + N(size_ / sector * sector) + " needs " + N(sector) + " bytes");
        }
        if (!compound_ || !compound_->OpenStorage)
            return std::nullopt;
        EndWatch watch(stream_);
        // Lives here and not in OpenContainer, so that it outlasts the storage using its allocator
        // and can still be asked about refusals afterwards.
        Host host;
        Prepare(host);
        std::optional<Damage> damage = OpenContainer(watch, host);
        // What the library did without the memory it asked for is no
        // finding; Run drops it.
        refused_ = refused_ || host.RanOutOfMemory();
        return damage;
    }

    // The container through the library, the storage's memory from host.
    std::optional<Damage> OpenContainer(EndWatch &watch, Host &host)
    {
        void *root = compound_->OpenStorage(watch.Stream(), host.Allocator());
        if (!root) {
            // The most precise answer is tried first: a broken chain with its sector, then a read
            // that met the end, then the general words.
            if (auto broken = BrokenChain(nullptr, "the container's mini stream"))
                return broken;
            if (watch.MetEnd())
                return CutShort(watch, "the container's tables");
            return Make(DamageKind::BrokenContainer, size_,
                        "the container cannot be opened: its header, allocation table or directory is broken, "
                        "or lies past the end of the file at byte " +
                            N(size_));
        }
        // The early returns in CheckStreams all lead back here, so the storage is closed in one
        // place whatever was found.
        std::optional<Damage> damage = CheckStreams(root, watch);
        compound_->CloseStorage(root);
        return damage;
    }

    // A cut that takes a sector of the allocation table or the directory's
    // first sector with it: nothing of the container can be read then.
    std::optional<Damage> LostTable(const uint8_t *header, uint16_t shift) const
    {
        // Reads four bytes, low byte first. The indexes used below stay within the 512 header
        // bytes.
        const auto le32 = [header](uint32_t at) {
            return uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
                   uint32_t(header[at + 3]) << 24;
        };
        // Sector n follows the header's slot and fills the bytes from (n + 1) << shift up to (n +
        // 2) << shift. With 512-byte sectors, sector 4 runs from 2,560 to 3,072 and is lost in a
        // file of 3,000. The sum is 64-bit so that large sector numbers do not wrap.
        const auto pastEnd = [this, shift](uint32_t sector) {
            return sector < kLastRegularSector && (uint64_t(sector) + 2) << shift > size_;
        };
        // FAT sectors that would cover only sectors past the end name
        // nothing; a writer may leave them out.
        const uint32_t sectorSize = 1u << shift;
        // Sectors after the header, a partial last one included: for 3,000 bytes and 512-byte
        // sectors, 2,999 / 512 = 5.
        const uint64_t fileSectors = size_ > sectorSize ? (uint64_t(size_) - 1) / sectorSize : 0;
        // Capped at what the header can list, which keeps the reads of the list inside the header.
        const uint32_t fatSectors = std::min<uint32_t>(le32(kFatSectorsAt), kHeaderFatEntries);
        // Table sector k describes the sectors from k * (sectorSize / 4) on. With 512-byte
        // sectors, k = 1 starts at sector 128, so a file of 100 sectors has only k = 0 checked.
        for (uint32_t k = 0; k < fatSectors && uint64_t(k) * (sectorSize / 4) < fileSectors; ++k) {
            const uint32_t sector = le32(kHeaderFatAt + 4 * k);
            if (pastEnd(sector))
                return Lost("allocation table", sector, shift);
        }
        // The directory's chain through the FAT, as far as the header
        // lists FAT sectors.
        const uint32_t perSector = sectorSize / 4;
        uint32_t directory = le32(kFirstDirectoryAt);
        // No sound chain has more links than the file has sectors, so the step limit ends a chain
        // that loops back on itself.
        for (uint64_t steps = 0; directory < kLastRegularSector && steps <= fileSectors; ++steps) {
            if (pastEnd(directory))
                return Lost("directory", directory, shift);
            // The table sector for this entry is not listed in the header. The walk stops without
            // a finding and the library judges the rest.
            if (directory / perSector >= fatSectors)
                break;
            const uint32_t fatSector = le32(kHeaderFatAt + 4 * (directory / perSector));
            uint8_t link[4];
            // Each entry is four bytes and holds the number of the next sector. With 512-byte
            // sectors, table sector 0 and directory sector 1, the link lies at 512 + 4 = 516.
            const uint64_t at = ((uint64_t(fatSector) + 1) << shift) + 4 * (directory % perSector);
            // A link that cannot be read is no finding here either; the library meets it later.
            if (at + 4 > size_ || source_.ReadAt(uint32_t(at), link, 4) < 4)
                break;
            directory = uint32_t(link[0]) | uint32_t(link[1]) << 8 | uint32_t(link[2]) << 16 | uint32_t(link[3]) << 24;
        }
        return std::nullopt;
    }

    Damage Lost(const std::string &what, uint32_t sector, uint16_t shift) const
    {
        return Truncated(size_, "the container's " + what + " lies in the sector at " +
                                    N((uint64_t(sector) + 1) << shift) + ", which the file does not hold whole; " +
                                    "nothing can be salvaged");
    }

    Damage CutShort(const EndWatch &watch, const std::string &what) const
    {
        return Truncated(size_, what + " need bytes from " + N(watch.EndReadAt()) + " on");
    }

    // Reads the open stream whole into bytes; false when it ends short.
    bool ReadWhole(void *root, std::vector<uint8_t> &bytes, uint32_t &expected) const
    {
        // Works on the stream that OpenStream has just opened. When this or the first seek fails,
        // expected keeps the caller's value.
        InputStream *stream = compound_->GetStream(root);
        if (!stream || !stream->seek(stream, 0, OA2_SEEK_END))
            return false;
        expected = stream->tell(stream);
        // No stream holds more than the file; a size past it reads as cut.
        if (expected > size_ || !stream->seek(stream, 0, OA2_SEEK_START))
            return false;
        // The size was checked against the file's first, so a wild stream size cannot ask for more
        // memory than the file's own length.
        bytes.resize(expected);
        uint32_t got = 0;
        while (got < expected) {
            const int32_t n = stream->read(stream, bytes.data() + got, static_cast<int32_t>(expected - got));
            if (n <= 0)
                break;
            got += static_cast<uint32_t>(n);
        }
        // Trimmed to what arrived, so the caller can report how many bytes are there.
        bytes.resize(got);
        return got == expected;
    }

    // Opens the named stream, reads it into bytes and closes it again. The missing kind is used
    // only when neither the chain check nor a short read explains the failure.
    std::optional<Damage> OpenAndRead(void *root, const EndWatch &watch, const std::string &name,
                                      const std::string &what, DamageKind missing, std::vector<uint8_t> &bytes)
    {
        if (!compound_->OpenStream(root, name.c_str())) {
            if (auto broken = BrokenChain(name.c_str(), what))
                return broken;
            if (watch.MetEnd())
                return CutShort(watch, what);
            return Make(missing, size_,
                        what + " \"" + name +
                            "\" cannot be opened: it is missing, or its sector chain is broken or runs past the "
                            "end of the file at byte " +
                            N(size_));
        }
        uint32_t expected = 0;
        const bool whole = ReadWhole(root, bytes, expected);
        // Closed before the result is looked at, so a short stream does not stay open.
        compound_->CloseStream(root, name.c_str());
        if (!whole)
            return Truncated(size_, what + " \"" + name + "\" needs " + N(expected) + " bytes, " + N(bytes.size()) +
                                        " are there");
        return std::nullopt;
    }

    // Where the named stream's chain breaks, by the library's chain check.
    // A null name stands for the mini stream.
    std::optional<Damage> BrokenChain(const char *name, const std::string &what) const
    {
        // Without the library's chain check there is no finding, and the caller goes on to its
        // other explanations.
        if (!findBreak_)
            return std::nullopt;
        // A Host of its own, apart from the one that serves the open storage, so its refusals are
        // added to refused_ separately.
        Host host;
        Prepare(host);
        uint32_t sector = 0;
        uint32_t offset = 0;
        // Given the plain stream and not the watch, so short reads made here do not set MetEnd,
        // which the callers ask next.
        const int32_t found = findBreak_(stream_, host.Allocator(), name, &sector, &offset);
        refused_ = refused_ || host.RanOutOfMemory();
        // Any other result says nothing certain about the chain and counts as no finding.
        if (found != OA2_CFB_CHAIN_BROKEN)
            return std::nullopt;
        const std::string named = name ? what + " \"" + name + "\"" : what;
        const std::string broken = named + ": sector chain broken at sector " + N(sector);
        // A link outside the file points to a cut, so the kind becomes Truncated; a link inside it
        // is a true break, reported at its own offset.
        if (offset >= size_)
            return Truncated(size_, broken + ", which lies past the end of the file");
        return Make(DamageKind::ChainBroken, offset, broken + " (the link at byte " + N(offset) + ")");
    }

    // The names the list gives, one a line, after the key.
    static std::vector<std::string> ListedNames(const std::vector<uint8_t> &list)
    {
        static const std::string kKey = "StreamName=";
        std::vector<std::string> names;
        std::string line;
        // Collects bytes into line until CR LF or 1A ends it, so "StreamName=ab.DOC" followed by
        // CR LF gives "ab.DOC". A last line without such an end gives no name.
        for (std::size_t p = 0; p < list.size();) {
            const uint8_t first = list[p];
            const uint8_t second = p + 1 < list.size() ? list[p + 1] : 0;
            const bool ends = (first == 0x0D && second == 0x0A) || first == 0x1A;
            // The list's bytes still carry chunk headers: the tag and two length bytes are
            // skipped, even in the middle of a line. A skip past the end simply stops the loop.
            if (first == 0xF0 && second == 0x04) {
                p += 4;
                continue;
            }
            p += first == 0x0D && second == 0x0A ? 2 : 1;
            if (!ends) {
                line.push_back(static_cast<char>(first));
                continue;
            }
            const std::size_t key = line.find(kKey);
            if (key != std::string::npos) {
                std::string name = line.substr(key + kKey.size());
                // A zero byte ends the name; without one, find gives npos and the whole rest is
                // taken.
                names.push_back(name.substr(0, name.find('\0')));
            }
            line.clear();
        }
        return names;
    }

    // Reads the list, then needs a name for each of the three suffixes and reads those streams to
    // the end. The header comes last, once the streams are known to be readable.
    std::optional<Damage> CheckStreams(void *root, const EndWatch &watch)
    {
        std::vector<uint8_t> list;
        if (auto damage = OpenAndRead(root, watch, kStreamList, "the stream list", DamageKind::StreamListMissing, list))
            return damage;
        const std::vector<std::string> names = ListedNames(list);
        std::vector<uint8_t> fmt;
        for (const char *suffix : {".FMT", ".GRP", ".DOC"}) {
            // Takes the first name that contains the suffix, in exact case. Unlike in a plain
            // file, .GRP is required here whatever the FMT stream says.
            const auto named = std::find_if(names.begin(), names.end(), [suffix](const std::string &name) {
                return name.find(suffix) != std::string::npos;
            });
            if (named == names.end())
                return Make(DamageKind::StreamMissing, size_,
                            std::string("the stream list names no ") + suffix + " stream");
            std::vector<uint8_t> bytes;
            if (auto damage = OpenAndRead(root, watch, *named, "the stream", DamageKind::StreamMissing, bytes))
                return damage;
            // Only the FMT bytes are needed later, for the header check; the other streams are
            // read just to show that they are whole.
            if (fmt.empty() && std::string(suffix) == ".FMT")
                fmt = std::move(bytes);
        }
        return CheckCompoundHeader(fmt);
    }

    // Positions here count within the stream and have no single place in the file, so the damage
    // carries the file's size as its offset and the words give the position in the stream.
    std::optional<Damage> CheckCompoundHeader(const std::vector<uint8_t> &fmt) const
    {
        // Must come before the indexing below, which relies on at least 1,280 bytes.
        if (fmt.size() < kHeaderBytes)
            return Make(DamageKind::BadHeader, size_,
                        "the document header needs " + N(kHeaderBytes) + " bytes, its stream holds " + N(fmt.size()));
        if (fmt[kHeaderMarkAt] != 1)
            return Make(DamageKind::BadHeader, size_,
                        "the document header is not marked (byte " + N(kHeaderMarkAt) + " holds " +
                            N(fmt[kHeaderMarkAt]) + ", not 1)");
        const uint16_t summary = Be16(fmt.data() + kSummaryAt);
        if (summary == 0)
            return std::nullopt;
        // The whole block must fit: a summary offset of 1,280 needs a stream of at least 1,396
        // bytes.
        if (fmt.size() < std::size_t(summary) + kSummaryBytes)
            return Make(DamageKind::BadHeader, size_,
                        "the summary block at " + N(summary) + " of the header's stream needs " + N(kSummaryBytes) +
                            " bytes");
        if (fmt[summary] != 2)
            return Make(DamageKind::BadHeader, size_,
                        "the summary block at " + N(summary) + " of the header's stream is not marked");
        return std::nullopt;
    }

    void Prepare(Host &host) const
    {
        // Calling an empty std::function throws, so an unset one is skipped.
        if (prepareHost_)
            prepareHost_(host);
    }

    Source source_;
    uint32_t size_;
    InputStream *stream_;
    const OLEInterface *compound_;
    FindStreamBreakFn findBreak_;
    // A reference to the caller's function, not a copy: the walk must not outlive it.
    const std::function<void(Host &host)> &prepareHost_;
    // A Host of the check refused the library memory (BrokenChain is a
    // const look, but what it met counts).
    mutable bool refused_ = false;
};

} // namespace

const char *DamageKindName(DamageKind kind)
{
    switch (kind) {
    case DamageKind::Truncated: return "truncated";
    case DamageKind::RecordMarkMissing: return "record mark missing";
    case DamageKind::ChunkEndMissing: return "chunk header or group end missing";
    case DamageKind::LengthPastEnd: return "length past the end";
    case DamageKind::BadHeader: return "bad header";
    case DamageKind::BrokenContainer: return "broken container";
    case DamageKind::StreamListMissing: return "stream list missing";
    case DamageKind::StreamMissing: return "stream missing";
    case DamageKind::ChainBroken: return "sector chain broken";
    }
    // Reached only by a value outside the enumeration; a new kind needs its own case above.
    return "damaged";
}

std::string GroupedNumber(uint64_t value)
{
    std::string digits = std::to_string(value);
    // Goes from right to left, so an inserted comma does not shift the places still to come.
    // 1234567 becomes 1234,567 and then 1,234,567; numbers of up to three digits stay as they are.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

DamageReport CheckDamage(InputStream *stream, Layout layout, const OLEInterface *compound, FindStreamBreakFn findBreak,
                         const std::function<void(Host &host)> &prepareHost)
{
    if (!stream)
        return {};
    if (layout == Layout::Plain)
        return PlainWalk(stream).Run();
    // The walk is a temporary that lives until Run returns, so its reference to prepareHost stays
    // valid throughout.
    if (layout == Layout::Compound)
        return CompoundWalk(stream, compound, findBreak, prepareHost).Run();
    return {};
}

} // namespace oa2::host

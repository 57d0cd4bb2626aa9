// SPDX-License-Identifier: Apache-2.0
// A structure check of the host's own, independent of the reader plug-in:
// it walks a plain file's groups and chunks, or a compound file's container,
// stream list and streams, and names the first fault with its byte offset,
// in words a failure line can carry. For a plain file it also says how much
// of the document is intact, for the salvage view (host/SalvageStream.h).
#ifndef OA2_HOST_DAMAGECHECK_H
#define OA2_HOST_DAMAGECHECK_H

#include <oa2/cfb.h>
#include <oa2/records.h>

#include "host/Layout.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oa2::host {

class Host;

enum class DamageKind {
    Truncated,         // the file ends inside a record it needs
    RecordMarkMissing, // a descriptor or body record header is not where it must be
    ChunkEndMissing,   // after a chunk's data, neither a chunk header nor a group end
    LengthPastEnd,     // a chunk length that runs past the end of a file that is whole
    BadHeader,         // the document header or its summary block is not marked
    BrokenContainer,   // the compound container cannot be opened
    StreamListMissing, // the compound stream list cannot be opened
    StreamMissing,     // a stream the list names is not there or cannot be read
    ChainBroken        // a stream's sector chain breaks inside a file that is whole
};

// "truncated", "record mark missing", ...: the kind's name for a person.
const char *DamageKindName(DamageKind kind);

struct Damage {
    DamageKind kind = DamageKind::Truncated;
    uint32_t offset = 0; // where the fault lies; the file's end when it is the file that ends
    std::string words;   // "truncated at byte 3,000 (a text chunk at 2,448 needs 1,000 bytes)"
};

// How a plain document reads repaired: the original bytes [0, keep), the
// two bytes at patchOffset (inside them, when patchOffset is set) replaced
// by patch, then tail. The tail closes the cut chunk's group and supplies,
// empty, the groups after it that the reader needs.
struct SalvagePlan {
    uint32_t keep = 0;
    std::optional<uint32_t> patchOffset; // a chunk length field, shortened
    uint8_t patch[2] = {0, 0};
    std::vector<uint8_t> tail;
};

// One text chunk of the DOC body: the absolute offsets of its data.
struct TextChunk {
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
};

struct DamageReport {
    std::optional<Damage> damage; // nothing: the document is whole, or outOfMemory
    // The host's allocator refused the compound-file library memory during
    // the check: whatever it found or missed says nothing of the file, so
    // damage is left empty.
    bool outOfMemory = false;
    // Plain files: the DOC body's chunks that are complete before the
    // damage (all of them in a whole document).
    std::vector<TextChunk> intactChunks;
    // Plain files with damage at or after the GRP or DOC group and a sound
    // header: how the salvage view presents the document.
    std::optional<SalvagePlan> salvage;
};

// Checks the document behind stream, of the layout given (Layout::None
// gives no damage: that is another failure). A compound check opens the
// container with compound, which may be null: then only the container's
// size is checked. findBreak, the library's chain check, tells a broken
// sector chain (with the sector and the offset) from a missing stream. The
// stream's position is left anywhere. prepareHost, when set, is called with
// each Host whose allocator the library gets, before it is used (a test
// arms a refusal). Throws std::bad_alloc when the check's own records
// cannot be kept.
DamageReport CheckDamage(InputStream *stream, Layout layout, const OLEInterface *compound = nullptr,
                         FindStreamBreakFn findBreak = nullptr,
                         const std::function<void(Host &host)> &prepareHost = {});

// 12540 -> "12,540".
std::string GroupedNumber(uint64_t value);

} // namespace oa2::host

#endif

// SPDX-License-Identifier: Apache-2.0
// Why a document could not be converted. The reader only says "failed"; the
// host tells these cases apart, and every message, the batch report and
// any binding of the libraries use this one list and its short names.
#ifndef OA2_CONVERT_FAILURE_H
#define OA2_CONVERT_FAILURE_H

#include "host/DamageCheck.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oa2::host {

enum class FailureReason {
    NotOasys,     // "not-oasys": neither the plain file mark nor the compound signature
    NoStreamList, // "no-stream-list": a compound file without an "OasysStreamFileList" stream
    Damaged,      // "damaged": an OASYS document the reader rejected, perhaps part-way
    IoError,      // "io-error": a file could not be read or written
    OutOfMemory   // "out-of-memory": the host could not get memory it needed for the document
};

// Every reason, in the order above.
constexpr FailureReason kFailureReasons[] = {FailureReason::NotOasys, FailureReason::NoStreamList,
                                             FailureReason::Damaged, FailureReason::IoError,
                                             FailureReason::OutOfMemory};

// The fixed short name, e.g. "no-stream-list".
const char *FailureName(FailureReason reason);
// The reason behind a short name, or nothing for an unknown name.
std::optional<FailureReason> FailureByName(std::string_view name);
// The reason in a few words for a person, e.g. "not an OASYS document".
// Names and texts are static strings, so that a message about running out
// of memory can be put together without allocating.
const char *FailureText(FailureReason reason);

// One failed file: the reason and what exactly went wrong.
struct Failure {
    FailureReason reason = FailureReason::Damaged;
    std::string detail; // e.g. "truncated at byte 3,000 (a text chunk at 2,448 needs 1,000 bytes)"
};

// "damaged: truncated at byte 3,000 (...)"; the name, then the detail
// (or the reason's text when there is no detail).
std::string DescribeFailure(const Failure &failure);

// text with control characters (C0, DEL) written as \xHH and a backslash
// as \\, so that a name or a document's bytes in a message cannot move a
// terminal's cursor or break the line: the form of every failure line, the
// tool's and the web module's.
std::string Printable(const std::string &text);

// The tool's option that salvages a damaged document, which the failure of
// one that was not salvaged names, in the tool's lines and in failures.tsv
// alike (ConvertOptions::salvageHint).
inline constexpr const char *kSalvageOption = "--salvage";

// The words a damaged document's detail ends its account of the reader
// with when the host's check finds nothing to explain it
// (DamageParts::memoryMayBeTheCause).
inline constexpr const char *kMemoryMayBeTheCause = "memory may be the cause";

// What a damaged document's detail is made of. Each part is left out when
// it is empty, and the line gives them in this order, plain words first:
// what the damage is and where, what the reader did that the damage does
// not explain, what may have caused that, then what a salvage gives or
// would give. A part that says
// more (a cause, a container's lost table) becomes a member here and a
// step of DamagedDetail, so that every line keeps one order.
struct DamageParts {
    // The kind and the place, in the structure check's words: "truncated
    // at byte 3,000 (a text chunk at 2,448 needs 1,000 bytes)".
    std::optional<Damage> damage;
    // The reader, only where the damage does not account for it: "the
    // reader rejected it after 4,096 bytes of output, though the host's
    // check finds no damage".
    std::string reader;
    // The reader rejecting the intact part a salvage hands it, which it
    // reads whole as a rule: "the reader rejected the repaired view after
    // 1,024 bytes of output".
    std::string salvageRejected;
    // The reader rejected what the host's check finds intact (the document,
    // or what a salvage hands it). Its own heap, which the host does not
    // see, may have run out; the line says so, and a rerun may convert it.
    bool memoryMayBeTheCause = false;
    // Not salvaged: the characters before the damage that a salvage would
    // give, and how the caller asks for one ("--salvage"). No hint without
    // both.
    uint64_t recoverableCharacters = 0;
    std::string salvageHint;
    // Salvaged: the characters written, and the bytes of text they came
    // from (nothing: the readable sectors of a compound file's text
    // stream, which the reader's salvage mode chose).
    std::optional<uint64_t> salvagedCharacters;
    std::optional<uint64_t> salvagedTextBytes;
};

// "truncated at byte 3,000 (...); 746 characters before the damage can be
// recovered with --salvage", the parts joined by "; ".
std::string DamagedDetail(const DamageParts &parts);

} // namespace oa2::host

#endif

// SPDX-License-Identifier: Apache-2.0
// Why a document could not be converted. The reader only says "failed"; the
// host tells these cases apart, and every message, the batch report and
// any binding of the libraries use this one list and its short names.
#ifndef OA2_CONVERT_FAILURE_H
#define OA2_CONVERT_FAILURE_H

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
    std::string detail; // e.g. "the reader failed in fill call 3, after 4,096 bytes of output"
};

// "damaged: the reader failed in fill call 3, ..."; the name, then the detail
// (or the reason's text when there is no detail).
std::string DescribeFailure(const Failure &failure);

} // namespace oa2::host

#endif

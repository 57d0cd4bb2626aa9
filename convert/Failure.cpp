// SPDX-License-Identifier: Apache-2.0
// The names and texts of the failure reasons.
#include "convert/Failure.h"

#include <cstdio>

namespace oa2::host {

namespace {

// Turns failure reasons into their fixed names and texts, and builds the message lines that carry
// them. Lookups in both directions scan one static table, so a name that FailureName gives is one
// that FailureByName finds again. DamagedDetail joins the parts known about a damaged document
// into one string, which can serve as the detail that DescribeFailure puts after the reason's
// name.
struct ReasonRow {
    FailureReason reason;
    const char *name;
    const char *text;
};

constexpr ReasonRow kRows[] = {
    {FailureReason::NotOasys, "not-oasys", "not an OASYS document"},
    {FailureReason::NoStreamList, "no-stream-list", "a compound file without an OASYS stream list"},
    {FailureReason::Damaged, "damaged", "a damaged document that the reader rejected"},
    {FailureReason::IoError, "io-error", "a file could not be read or written"},
    {FailureReason::OutOfMemory, "out-of-memory", "the host ran out of memory"},
};

const ReasonRow &Row(FailureReason reason)
{
    for (const ReasonRow &row : kRows)
        if (row.reason == reason)
            return row;
    // A value without a row falls back on Damaged by position, so that row must stay third in
    // kRows.
    return kRows[2];
}

} // namespace

const char *FailureName(FailureReason reason)
{
    return Row(reason).name;
}

std::optional<FailureReason> FailureByName(std::string_view name)
{
    for (const ReasonRow &row : kRows)
        if (name == row.name)
            return row.reason;
    return std::nullopt;
}

const char *FailureText(FailureReason reason)
{
    return Row(reason).text;
}

std::string DescribeFailure(const Failure &failure)
{
    return std::string(FailureName(failure.reason)) + ": " +
           (failure.detail.empty() ? FailureText(failure.reason) : failure.detail);
}

std::string Printable(const std::string &text)
{
    std::string out;
    for (const char byte : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test below
        // 0x20 and be escaped.
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else if (c == '\\') {
            // Doubled, so that a literal \x0A in the text stays distinct from an escaped newline.
            out += "\\\\";
        } else {
            out += char(c);
        }
    }
    return out;
}

namespace {

std::string Counted(uint64_t count, const char *one, const char *many)
{
    return GroupedNumber(count) + " " + (count == 1 ? one : many);
}

} // namespace

// A set salvagedCharacters, even 0, is reported and rules out the hint.
std::string DamagedDetail(const DamageParts &parts)
{
    std::string detail;
    // The separator goes in only once detail has text, so empty parts leave no stray "; ".
    const auto add = [&detail](const std::string &part) {
        if (!part.empty())
            detail += (detail.empty() ? "" : "; ") + part;
    };
    // What and where.
    if (parts.damage)
        add(parts.damage->words);
    // What the damage leaves unexplained, and its likely cause.
    add(parts.reader);
    add(parts.salvageRejected);
    if (parts.memoryMayBeTheCause)
        add(kMemoryMayBeTheCause);
    // What a salvage gave, or would give.
    if (parts.salvagedCharacters)
        add("salvaged " + Counted(*parts.salvagedCharacters, "character", "characters") +
            (parts.salvagedTextBytes ? " from " + Counted(*parts.salvagedTextBytes, "byte", "bytes") + " of text"
                                     : std::string(" from the readable sectors of the text stream")));
    else if (parts.recoverableCharacters > 0 && !parts.salvageHint.empty())
        add(Counted(parts.recoverableCharacters, "character", "characters") +
            " before the damage can be recovered with " + parts.salvageHint);
    // Empty when no part applied; DescribeFailure then falls back on the reason's text.
    return detail;
}

} // namespace oa2::host

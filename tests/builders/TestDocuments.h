// SPDX-License-Identifier: Apache-2.0
// The documents the tool's tests convert, built with the test document
// builders: sound ones in both layouts, and the broken ones behind each
// failure reason.
#pragma once

#include "tests/builders/TestFolder.h"

#include <string>

namespace oa2::clitest {

// A plain document whose paragraphs are these lines (ASCII or any text
// code page 932 holds), each ended by a paragraph end.
Bytes PlainDocumentOf(const std::vector<std::string> &paragraphs);
// What `oa2 text` gives for it.
std::string TextOf(const std::vector<std::string> &paragraphs);

// The plain document the reader rejects in its first fill: its DOC body
// runs to the end of the file.
Bytes DamagedAtOnce();
// A plain document whose first fills go well and a later one fails: many
// paragraphs, then a line longer than any line may be. Its text up to the
// damage is DamagedPartWayText() at least in part.
Bytes DamagedPartWay();
std::string DamagedPartWayText();

// Whether the compound builder and the compound-file library are built.
bool HaveCompound();
// The same paragraphs in a compound file; only when HaveCompound().
Bytes CompoundDocumentOf(const std::vector<std::string> &paragraphs);
// A compound file with some stream, but no "OasysStreamFileList".
Bytes CompoundWithoutList();

// A bundled sample's bytes (samples/NAME).
Bytes SampleFile(const std::string &name);
// The compound file with the sector chain of its text stream (the one
// whose name ends in ".DOC") broken after kept sectors: the last kept
// one's allocation table entry marks a free sector. The rest is whole, so
// the structure check names the break and a salvage reads the sectors
// before it.
Bytes WithTextChainBroken(Bytes compoundFile, uint32_t kept);

// One document of each kind the tables over resource faults run on: the
// shading sample in both layouts, long.oa2 cut to its first 3,000 bytes
// (a text chunk cut short) and long-compound.oa2 with its text stream's
// chain broken after four sectors. The compound ones only when
// HaveCompound().
struct FaultTableFile {
    const char *name;
    Bytes bytes;
    bool compound;
    bool damaged;
};
std::vector<FaultTableFile> FaultTableFiles();

// Neither mark: plain text, and a file that starts like a compound file
// but stops short of the signature.
Bytes NotOasys();
Bytes HalfSignature();

} // namespace oa2::clitest

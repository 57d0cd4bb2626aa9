// SPDX-License-Identifier: Apache-2.0
// A compound file's stream list, and the FMT, GRP and DOC streams chosen
// from it by the suffix in their names.
#pragma once

#include "compound/CompoundDocumentReader.h"
#include "compound/StreamList.h"
#include "decode/StructureMap.h"
#include "translate/TextLineReader.h"

namespace oa2 {

// Reads the names the stream list declares into list, from scratch, with
// lines read through lines. True when every name was kept and the list's
// stream left again.
bool ReadStreamList(CompoundDocumentReader &reader, TextLineReader &lines, StreamList &list);
// Fills the map's FMT, GRP and DOC groups from the first listed names that
// contain ".FMT", ".GRP" and ".DOC"; true when all three streams were
// found, measured and left again.
bool SelectStreams(CompoundDocumentReader &reader, StreamList &list, StructureMap &map);

} // namespace oa2

// SPDX-License-Identifier: Apache-2.0
// Gathering the model and writing its rendering.
#include "output/ModelWriter.h"

namespace oa2::host {

bool ModelWriter::Begin(const DocumentSource &source)
{
    builder_.Source(source.name, source.layout);
    return true;
}

bool ModelWriter::Token(const oa2::host::Token &token)
{
    builder_.Add(token);
    return true;
}

bool ModelWriter::End(bool complete)
{
    const DocumentModel model = builder_.Finish(complete);
    return Write(model, sink_) && sink_.Flush();
}

} // namespace oa2::host

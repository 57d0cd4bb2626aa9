// SPDX-License-Identifier: Apache-2.0
// Reading a document into a DocumentRecord, and writing it out again.
#include "python/src/DocumentRecord.h"

#include "convert/DocumentConverter.h"
#include "host/MemoryStream.h"
#include "output/Sha256.h"
#include "output/WriterReplay.h"
#include "python/src/InputCheck.h"
#include "python/src/ReaderSession.h"

namespace oa2::python {

namespace {

// Keeps every token and shading record and feeds the info collector, so
// that one reading gives both the tokens and what `oa2 info` would say.
class RecordingWriter final : public host::DocumentWriter {
public:
    RecordingWriter(std::vector<host::Token> &tokens, std::vector<ShadingRecord> &shadings, host::DocumentInfo &info)
        : tokens_(tokens), shadings_(shadings), info_(info)
    {
    }

    bool Begin(const host::DocumentSource &source) override { return info_.Begin(source); }
    void Summary(const host::SummaryTexts &summary) override { info_.Summary(summary); }
    bool Token(const host::Token &token) override
    {
        // Stored before the collector sees it, so a token on which the collector stops the reading
        // is still in the record.
        tokens_.push_back(token);
        return info_.Token(token);
    }
    void Shading(uint32_t reference, const ShadingRecord &record) override
    {
        // Reference k is shadings_[k - 1]; none is ever skipped.
        if (reference == 0)
            return;
        // A record may arrive ahead of lower references: if 3 comes first, the vector grows to
        // three and entries 0 and 1 hold zeros until their own records come. Reference 0 had to be
        // turned away above, as reference - 1 would wrap round.
        if (shadings_.size() < reference)
            shadings_.resize(reference, ShadingRecord{0, 0, 0, 0});
        shadings_[reference - 1] = record;
    }
    bool End(bool complete) override { return info_.End(complete); }
    std::string Error() const override { return {}; }

private:
    std::vector<host::Token> &tokens_;
    std::vector<ShadingRecord> &shadings_;
    host::InfoCollector info_;
};

} // namespace

// Decides whether FromFile and FromBytes fill in the SHA-256; any failure other than Damaged
// leaves it out.
bool DocumentRecord::Described() const
{
    return !failure_ || failure_->reason == host::FailureReason::Damaged;
}

// Copies how the conversion ended into the record. source_.size must be set before the call, since
// the info's file size is taken from it. failure_ stays empty after a good result, and that is
// what Complete() tests.
void DocumentRecord::Finish(const host::ConversionResult &result)
{
    source_.layout = result.layout;
    // A compound file whose storage cannot be opened fails before the
    // writer begins; its info still says what the file is.
    info_.layout = result.layout;
    info_.fileSize = source_.size;
    summary_ = result.summary;
    info_.damage = result.damage;
    salvaged_ = result.salvaged;
    if (!result.ok())
        failure_ = result.failure;
}

DocumentRecord DocumentRecord::FromFile(const ReaderSession &session, const std::string &path, const std::string &name,
                                        bool salvage)
{
    DocumentRecord record;
    record.source_.name = name;
    // A refused input returns before any conversion, so its record holds only the name, the
    // failure and the error number, which stays 0 for something like a pipe that has no errno of
    // its own.
    if (const std::optional<RefusedInput> refused = RefuseUnreadable(path)) {
        record.failure_ = refused->failure;
        record.systemError_ = refused->systemError;
        return record;
    }
    RecordingWriter writer(record.tokens_, record.shadings_, record.info_);
    host::ConvertOptions options = session.Options();
    options.salvage = salvage;
    const host::ConversionResult result = host::ConvertFile(session.Library(), path, writer, options, name);
    // The size is known only from the conversion, and Finish copies it into the info, so it has to
    // be stored first.
    record.source_.size = result.inputBytes;
    record.Finish(result);
    if (record.Described()) {
        host::Sha256::Digest digest;
        std::string error;
        // The file is read again for its hash. If that fails, the IoError replaces whatever the
        // conversion reported, so even a document read to its end is no longer Complete or
        // Described, though its tokens stay.
        if (host::HashFile(path, digest, error))
            record.info_.sha256 = host::Sha256::Hex(digest);
        else
            record.failure_ = host::Failure{host::FailureReason::IoError, "cannot read: " + error};
    }
    return record;
}

DocumentRecord DocumentRecord::FromBytes(const ReaderSession &session, std::vector<uint8_t> bytes,
                                         const std::string &name, bool salvage)
{
    DocumentRecord record;
    record.source_.name = name;
    record.source_.size = bytes.size();
    host::Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    // Hashed now because the bytes are moved into the stream below; the digest enters the info
    // only if the document turns out to be Described.
    const std::string digest = host::Sha256::Hex(hash.Final());

    host::MemoryStream stream(std::move(bytes));
    RecordingWriter writer(record.tokens_, record.shadings_, record.info_);
    host::ConvertOptions options = session.Options();
    options.salvage = salvage;
    const host::ConversionResult result =
        host::ConvertStream(session.Library(), stream.Stream(), record.source_, writer, options);
    record.Finish(result);
    if (record.Described())
        record.info_.sha256 = digest;
    return record;
}

bool DocumentRecord::Render(const host::OutputFormat &format, host::ByteSink &sink, std::string &error) const
{
    std::unique_ptr<host::DocumentWriter> writer = format.make(sink);
    // The replay borrows the record's members by reference and changes none of them, so one record
    // can be rendered many times and in different formats.
    const host::ReplayResult written =
        host::Replay({source_, tokens_, shadings_, summary_, Complete(), info_.damage}, *writer);
    // A document that stopped part-way ends as the converter ends it, whose
    // End does not count then.
    const bool failed = written == host::ReplayResult::WriterFailed ||
                        (Complete() && (written == host::ReplayResult::EndFailed || !sink.Flush()));
    // The message comes from the writer even when it was the flush that failed; on success error
    // is left as it was.
    if (failed)
        error = writer->Error();
    return !failed;
}

host::DocumentModel DocumentRecord::Model() const
{
    host::ModelBuilder builder;
    builder.Source(source_.name, source_.layout);
    for (const host::Token &token : tokens_)
        builder.Add(token);
    builder.Shadings(shadings_);
    // Added for a document that failed part-way too, whereas Render gives such a summary only to a
    // writer that wants it first.
    if (summary_)
        builder.Summary(*summary_);
    return builder.Finish(Complete());
}

} // namespace oa2::python

// SPDX-License-Identifier: Apache-2.0
// oa2._oa2: the native half of the Python package. It loads the plug-in,
// reads documents into DocumentRecords, writes them in the host's output
// formats, runs the batch engine and the pieces of it that a Dask cluster
// spreads out. Long calls release the GIL; the Python half (oa2/*.py) turns
// the plain values returned here into the package's classes and exceptions.
#include "python/src/ArchiveJobs.h"
#include "python/src/DocumentRecord.h"
#include "python/src/InputCheck.h"
#include "python/src/ReaderSession.h"
#include "python/src/SystemText.h"

#include "convert/Batch.h"
#include "convert/Detect.h"
#include "convert/Failure.h"
#include "host/FileStream.h"
#include "host/MemoryStream.h"
#include "host/TokenDecoder.h"
#include "output/DocumentModel.h"
#include "output/FlatMetadata.h"
#include "output/InfoJson.h"
#include "output/OutputFormat.h"
#include "output/Rendering.h"

#include <oa2/tokens.h>

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <memory>
#include <optional>

namespace py = pybind11;

namespace oa2::python {

namespace {

using Session = std::shared_ptr<const ReaderSession>;

// Raises a plain OSError with the text as its only argument, so its errno is None in Python. This
// is for failures the host describes only in words; where a system error number is known, it is
// returned in a tuple instead. The GIL must be held.
[[noreturn]] void RaiseOsError(const std::string &error)
{
    // PyErr_SetObject takes its own reference to the value, so the temporary text may die at the
    // end of the statement.
    PyErr_SetObject(PyExc_OSError, SystemText(error).ptr());
    // The constructor picks up the error set just above, so the two lines must stay in this order.
    // pybind11 hands the exception back to Python when it leaves the bound function.
    throw py::error_already_set();
}

// Turns the null session of ReaderSession::Open into an exception, so callers get a session that
// is not null. Want of memory becomes MemoryError, any other failure OSError; a failed load is not
// kept in the session table, so a later call may succeed.
Session OpenSession(const SystemString &path)
{
    std::string error;
    bool outOfMemory = false;
    Session session = ReaderSession::Open(path.bytes, error, outOfMemory);
    if (!session && outOfMemory) {
        PyErr_SetObject(PyExc_MemoryError, SystemText(error).ptr());
        throw py::error_already_set();
    }
    if (!session)
        RaiseOsError(error);
    return session;
}

// The bytes of a bytes-like object, copied while the GIL is held, so that a
// bytearray changed by another thread cannot move under the reader.
std::vector<uint8_t> CopyBytes(const py::buffer &data)
{
    // The view stays held until the function returns, and a bytearray refuses to be resized while
    // a view of it is held, so the pointer remains valid during the copy.
    const py::buffer_info info = data.request();
    const auto *begin = static_cast<const uint8_t *>(info.ptr);
    // size counts elements, not bytes: a buffer of 3 four-byte integers has size 3 and itemsize 4,
    // and 12 bytes are copied.
    return std::vector<uint8_t>(begin, begin + info.size * info.itemsize);
}

// A text run's UTF-16 units as they are: a surrogate pair cut between two
// runs stays two lone halves here (the host's model joins them), and a
// leading U+FEFF is text, not a byte-order mark.
py::str RunText(const std::u16string &units)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // An order given outright, -1 for little-endian or 1 for big-endian, makes the decoder keep a
    // leading U+FEFF. With 0 it would take that unit for a byte-order mark and drop it from the
    // text.
    int order = -1;
#else
    int order = 1;
#endif
    // The length is in bytes, two for each unit: a run of 5 units passes 10. Without
    // "surrogatepass" a lone half of a surrogate pair would raise UnicodeDecodeError.
    PyObject *text = PyUnicode_DecodeUTF16(reinterpret_cast<const char *>(units.data()), Py_ssize_t(units.size() * 2),
                                           "surrogatepass", &order);
    if (!text)
        throw py::error_already_set();
    // The decoder returned a new reference, which steal takes over; borrowing it would leak one
    // string per text run.
    return py::reinterpret_steal<py::str>(text);
}

// `oa2 info --json` read back: its members under its keys and in its order.
py::object InfoDict(const DocumentRecord &record)
{
    // Going through the JSON text keeps this dict and the command's output from drifting apart: a
    // member added to InfoJson shows up here without a change. json.loads keeps the order of the
    // members, since a Python dict keeps the order of insertion.
    const std::string json = host::InfoJson(record.Source().name, record.Info());
    return py::module_::import("json").attr("loads")(py::str(json));
}

// The flat metadata of the host library (output/FlatMetadata.h), in its
// order; resourceName is the file's name without its folders, if known.
py::dict MetadataDict(const DocumentRecord &record, const std::optional<SystemString> &resourceName)
{
    // Without a resource name the host gets an empty string. Should the host's list ever hold a
    // key twice, the dict would keep the first place and the last value.
    py::dict metadata;
    for (const auto &[key, value] :
         host::FlatMetadata(record.Info(), record.Source().name, resourceName ? resourceName->bytes : std::string()))
        metadata[py::str(key)] = py::str(value);
    return metadata;
}

// A token as a tuple: its kind, its offset, then what it carries.
py::tuple TokenTuple(const host::Token &token)
{
    // The length of the tuple depends on the opcode: 2 fields for a paragraph start, paragraph end
    // or line break, 3 for a text run, 7 for a page layout. Python code that unpacks a token has
    // to look at the kind first.
    const char *kind = host::OpcodeName(token.opcode);
    switch (token.opcode) {
    case host::Opcode::TextRun: return py::make_tuple(kind, token.offset, RunText(token.text));
    case host::Opcode::ParagraphStart:
    case host::Opcode::LineBreak:
    case host::Opcode::ParagraphEnd: return py::make_tuple(kind, token.offset);
    case host::Opcode::PageLayout:
        return py::make_tuple(kind, token.offset, token.page.width, token.page.height, token.page.position1,
                              token.page.position2, token.page.position3);
    // An opcode not named above falls here and gives its value as the third field. A new opcode
    // that carries more than a value needs a case of its own, or the rest is lost to Python.
    default: return py::make_tuple(kind, token.offset, token.value);
    }
}

// Keeps an unset value apart from zero: no value gives None, while a value of 0 gives the integer
// 0. Both branches are cast to py::object because the conditional needs one common type.
py::object Optional(const std::optional<uint32_t> &value)
{
    return value ? py::object(py::int_(*value)) : py::object(py::none());
}

py::tuple ShadingTuple(const ShadingRecord &record)
{
    return py::make_tuple(record.pattern, record.level, record.foreground, record.background);
}

// The host's model as rows: a paragraph is a list of runs, a run
// (kind, text, attributes, colour, font size, shading reference).
py::list ModelRows(const host::DocumentModel &model)
{
    // Creates Python objects throughout, so it runs with the GIL held, after the model itself has
    // been built without it. A paragraph without runs still gives an empty list, so row numbers
    // match the model's paragraphs.
    py::list paragraphs;
    for (const host::Paragraph &paragraph : model.paragraphs) {
        py::list runs;
        for (const host::Run &run : paragraph.runs)
            runs.append(py::make_tuple(run.kind == host::RunKind::Text ? "text" : "break", run.text,
                                       run.style.attributes, Optional(run.style.colour), Optional(run.style.fontSize),
                                       run.style.shading));
        paragraphs.append(runs);
    }
    return paragraphs;
}

// Gives (reason name, detail, errno), or None when there is no failure. The batch report has no
// error number to pass and leaves it at 0; a DocumentRecord passes its own.
py::object FailureTuple(const std::optional<host::Failure> &failure, int systemError = 0)
{
    if (!failure)
        return py::none();
    return py::make_tuple(host::FailureName(failure->reason), SystemText(failure->detail), systemError);
}

// (characters, text bytes) of a salvage, or None.
py::object SalvagedTuple(const std::optional<host::Salvaged> &salvaged)
{
    // None means that no salvage was recorded. A salvage that recovered nothing is still a tuple,
    // (0, 0), so Python code should test for None and not for the counts.
    if (!salvaged)
        return py::none();
    return py::make_tuple(salvaged->characters, salvaged->textBytes);
}

// Builds the one outcome row shared by batch reports, plans and converted jobs. Its 12 fields,
// from 0: order, input, output, status, reason, detail, partial, bytes, input size, input time,
// output size, salvage. OutcomeFrom reads them back by position, so a field inserted or moved here
// must be moved there as well.
py::tuple OutcomeTuple(std::size_t order, const host::FileOutcome &outcome, uint64_t bytes)
{
    const char *status = outcome.status == host::FileStatus::Converted ? "converted"
                         : outcome.status == host::FileStatus::Skipped ? "skipped"
                                                                       : "failed";
    // The reason is filled only for a failed file and is None otherwise, since the outcome's
    // failure member exists whatever the status. The detail, by contrast, is passed on for each
    // status.
    return py::make_tuple(order, SystemText(outcome.input), SystemText(outcome.output), status,
                          outcome.status == host::FileStatus::Failed
                              ? py::object(py::str(host::FailureName(outcome.failure.reason)))
                              : py::object(py::none()),
                          SystemText(outcome.failure.detail), outcome.partial, bytes, outcome.inputSize,
                          outcome.inputTime, outcome.outputSize, SalvagedTuple(outcome.salvaged));
}

// An outcome row of OutcomeTuple back, for the manifest.
host::FileOutcome OutcomeFrom(const py::handle &row)
{
    // reinterpret_borrow neither checks nor converts, so the row has to be a real tuple; a list
    // with the same fields will not do.
    const py::tuple fields = py::reinterpret_borrow<py::tuple>(row);
    host::FileOutcome outcome;
    outcome.input = fields[1].cast<SystemString>().bytes;
    outcome.output = fields[2].cast<SystemString>().bytes;
    const std::string status = fields[3].cast<std::string>();
    // A status that is neither "converted" nor "skipped" counts as failed, so an unknown word
    // cannot enter the manifest as a success.
    outcome.status = status == "converted" ? host::FileStatus::Converted
                     : status == "skipped" ? host::FileStatus::Skipped
                                           : host::FileStatus::Failed;
    // None, the reason of a converted or skipped file, leaves the default in place. A name the
    // host does not know becomes an I/O error instead of stopping the record.
    if (!fields[4].is_none())
        outcome.failure.reason =
            host::FailureByName(fields[4].cast<std::string>()).value_or(host::FailureReason::IoError);
    outcome.failure.detail = fields[5].cast<SystemString>().bytes;
    outcome.partial = fields[6].cast<bool>();
    // Field 7, the bytes, is passed over because FileOutcome gets no such value here; field 0, the
    // order, is read by the caller. That is why the indexes jump from 6 to 8.
    outcome.inputSize = fields[8].cast<uint64_t>();
    outcome.inputTime = fields[9].cast<std::string>();
    outcome.outputSize = fields[10].cast<uint64_t>();
    // The salvage field may be missing: a row of 11 fields is accepted and read as one without a
    // salvage, like a row whose last field is None.
    if (fields.size() > 11 && !fields[11].is_none())
        outcome.salvaged = host::Salvaged{fields[11].cast<py::tuple>()[0].cast<uint64_t>(),
                                          fields[11].cast<py::tuple>()[1].cast<uint64_t>()};
    return outcome;
}

// Turns an unknown format name into a KeyError carrying that name. Callers look the format up
// before they release the GIL and start work, so a misspelt name fails before a file is converted.
const host::OutputFormat &FormatNamed(const std::string &name)
{
    const host::OutputFormat *format = host::FindOutputFormat(name);
    if (!format)
        throw py::key_error(name);
    return *format;
}

// What `oa2 detect` says of a stream: the layout, and the state of the
// compound file's stream list.
py::tuple Judge(const ReaderSession &session, InputStream *stream)
{
    // The stream list is checked only for a compound file; for other layouts the state keeps its
    // first value and comes out as "unchecked". Both steps read the stream, so they run without
    // the GIL, and the tuple is built once it is held again.
    host::Layout layout;
    host::StreamListState list = host::StreamListState::Unchecked;
    {
        py::gil_scoped_release release;
        layout = host::LayoutOf(stream);
        if (layout == host::Layout::Compound)
            list = session.Probe().Check(stream);
    }
    // A state not listed here also reads "unchecked", so a new StreamListState needs its own
    // branch to be told apart from a check that never ran.
    const char *state = list == host::StreamListState::Present       ? "present"
                        : list == host::StreamListState::Missing     ? "missing"
                        : list == host::StreamListState::BadStorage  ? "bad-storage"
                        : list == host::StreamListState::OutOfMemory ? "out-of-memory"
                                                                     : "unchecked";
    return py::make_tuple(host::LayoutName(layout), state);
}

// Calls from RunBatch's thread into Python, which first takes the GIL. A
// pending signal (Ctrl-C) or an exception from a callback cancels the run;
// the error is raised once RunBatch has returned.
class BatchCallbacks {
public:
    // Either callback may be None, which turns that kind of report off. The object holds Python
    // references, so it must be created and destroyed with the GIL held.
    BatchCallbacks(py::object onProgress, py::object onFailure)
        : onProgress_(std::move(onProgress)), onFailure_(std::move(onFailure))
    {
    }

    void Progress(const host::BatchProgress &progress)
    {
        py::gil_scoped_acquire acquire;
        // After the first error no more Python code is called, although reports may still arrive
        // until the engine notices the cancel flag. This also keeps the first error from being
        // overwritten by a later one.
        if (error_)
            return;
        // Signals are checked before the test for None, so Ctrl-C can stop a run that has no
        // progress callback. When a handler raises, error_already_set takes over the pending
        // exception and clears it from the interpreter.
        if (PyErr_CheckSignals() != 0)
            return Stop(py::error_already_set());
        if (onProgress_.is_none())
            return;
        try {
            onProgress_(progress.total, progress.Done(), progress.converted, progress.skipped, progress.failed,
                        progress.scanning);
        } catch (py::error_already_set &error) {
            // The Python exception is kept here and not thrown on, since it would otherwise unwind
            // through the host's RunBatch in the middle of its work.
            Stop(std::move(error));
        }
    }

    void Failure(const host::FileOutcome &outcome)
    {
        py::gil_scoped_acquire acquire;
        if (error_ || onFailure_.is_none())
            return;
        try {
            // Order and bytes are 0 because the batch engine's outcome supplies neither; the row
            // keeps its full shape so that Python can read it like one from convert_jobs.
            onFailure_(OutcomeTuple(0, outcome, 0));
        } catch (py::error_already_set &error) {
            Stop(std::move(error));
        }
    }

    // The pointer leads into this object, which therefore has to outlive the run that watches it.
    const std::atomic<bool> *Cancel() const { return &cancel_; }

    // Raises what stopped the run, if anything did; with the GIL held.
    void RaiseIfStopped()
    {
        if (error_) {
            // restore puts the stored exception back as the interpreter's current error, and the
            // new error_already_set then fetches it. Clearing the member in between leaves nothing
            // to be raised a second time.
            error_->restore();
            error_.reset();
            throw py::error_already_set();
        }
    }

private:
    // Called with the GIL held, which guards error_, and only when no error is stored yet. The
    // flag asks the engine to end the run; the error itself waits for RaiseIfStopped.
    void Stop(py::error_already_set error)
    {
        error_.emplace(std::move(error));
        cancel_ = true;
    }

    py::object onProgress_;
    py::object onFailure_;
    // Atomic because the engine reads it while the GIL is released, so the GIL cannot guard it as
    // it guards error_.
    std::atomic<bool> cancel_{false};
    std::optional<py::error_already_set> error_;
};

// The keys are the contract with the Python half, so renaming one here breaks the code that reads
// it. setup_failure is None unless the report carries such a failure; the two error texts are
// passed on as they stand.
py::dict ReportDict(const host::BatchReport &report)
{
    py::dict out;
    out["setup_failure"] = FailureTuple(report.setupFailure);
    out["total"] = report.total;
    out["converted"] = report.converted;
    out["skipped"] = report.skipped;
    out["failed"] = report.failed;
    py::list failures;
    for (const host::FileOutcome &failure : report.failures)
        failures.append(OutcomeTuple(0, failure, 0));
    out["failures"] = failures;
    out["interrupted"] = report.interrupted;
    out["not_started"] = report.notStarted;
    out["leftovers_removed"] = report.leftoversRemoved;
    out["manifest_error"] = SystemText(report.manifestError);
    out["bytes"] = report.bytes;
    out["seconds"] = report.seconds;
    out["failures_file"] = SystemText(report.failuresFile);
    out["failures_error"] = SystemText(report.failuresError);
    return out;
}

// Keeps order and duplicates: three inputs give three strings, even if two are equal. What the
// batch engine or planner makes of a repeated path is left to them.
std::vector<std::string> Bytes(const std::vector<SystemString> &strings)
{
    std::vector<std::string> out;
    for (const SystemString &string : strings)
        out.push_back(string.bytes);
    return out;
}

// Fills the options from plain C++ values while the GIL is held, runs the engine without it, then
// raises or reports. The plug-in is passed as a path and not as a ReaderSession, so this run does
// not go through the session table.
py::dict RunBatch(const SystemString &readerPath, const std::vector<SystemString> &inputs,
                  const SystemString &outputDir, const std::string &formatName, unsigned threads, bool skipExisting,
                  bool salvage, py::object onProgress, py::object onFailure)
{
    host::BatchOptions options;
    options.inputs = Bytes(inputs);
    options.outputDir = outputDir.bytes;
    options.format = &FormatNamed(formatName);
    options.threads = threads;
    options.skipExisting = skipExisting;
    options.salvage = salvage;
    options.salvageHint = host::kSalvageOption;
    options.readerPath = readerPath.bytes;
    // Declared outside the block that releases the GIL, so its Python references are dropped with
    // the GIL held, even when RunBatch throws.
    BatchCallbacks callbacks(std::move(onProgress), std::move(onFailure));
    options.cancel = callbacks.Cancel();
    // The lambdas refer to callbacks and do not own it; they are valid only while this function
    // runs, which is as long as options lives.
    options.onProgress = [&](const host::BatchProgress &progress) { callbacks.Progress(progress); };
    options.onFailure = [&](const host::FileOutcome &outcome) { callbacks.Failure(outcome); };
    host::BatchReport report;
    {
        // The GIL has to be free here: a callback arriving on another thread would wait for it
        // without end if this thread kept it while waiting for the run.
        py::gil_scoped_release release;
        report = host::RunBatch(options);
    }
    // Comes before the report is built: a run stopped by Ctrl-C or by a callback's exception
    // raises that error, and its report is dropped.
    callbacks.RaiseIfStopped();
    return ReportDict(report);
}

// The inverse of JobTuple: the same 7 fields at the same positions, from the order at 0 to skip at
// 6. A job makes a round trip through Python between planning and conversion, so a change to one
// function needs the same change to the other.
ArchiveJob JobFrom(const py::handle &row)
{
    const py::tuple fields = py::reinterpret_borrow<py::tuple>(row);
    ArchiveJob job;
    job.order = fields[0].cast<std::size_t>();
    job.input = fields[1].cast<SystemString>().bytes;
    job.output = fields[2].cast<SystemString>().bytes;
    job.size = fields[3].cast<uint64_t>();
    job.outputIsInput = fields[4].cast<bool>();
    job.replace = fields[5].cast<bool>();
    job.skip = fields[6].cast<bool>();
    return job;
}

py::tuple JobTuple(const ArchiveJob &job)
{
    return py::make_tuple(job.order, SystemText(job.input), SystemText(job.output), job.size, job.outputIsInput,
                          job.replace, job.skip);
}

// Failures found during the walk carry their own order number, as jobs do, so the two lists can be
// merged back into one sequence. Their bytes are 0.
py::tuple PlanTuple(const ArchivePlan &plan)
{
    py::list jobs;
    for (const ArchiveJob &job : plan.jobs)
        jobs.append(JobTuple(job));
    py::list failures;
    for (const OrderedOutcome &failure : plan.failures)
        failures.append(OutcomeTuple(failure.order, failure.outcome, 0));
    return py::make_tuple(jobs, failures);
}

} // namespace

} // namespace oa2::python

// The name in the macro becomes the module's init function, so it must match the file name of the
// built extension, _oa2.
PYBIND11_MODULE(_oa2, m)
{
    using namespace oa2;
    using namespace oa2::python;
    m.doc() = "The native half of the oa2 package; use the functions of oa2 instead.";

    // No constructor is bound, so Python gets a Reader only from load_reader. The shared holder
    // lets the session table and the Python object own the same session; dropping the Python
    // object does not unload the plug-in.
    py::class_<ReaderSession, std::shared_ptr<ReaderSession>>(m, "Reader",
                                                              "The reader plug-in, loaded once per process and path.")
        .def_property_readonly(
            "path", [](const ReaderSession &session) { return SystemText(session.Path()); },
            "The plug-in file that was loaded.")
        .def_property_readonly(
            "compound_library", [](const ReaderSession &session) { return session.Probe().Available(); },
            "Whether the compound-file library beside the plug-in was loaded.");
    // The table hands out pointers to const, while the bound class has a non-const holder, hence
    // the cast. The members bound above take the session as const, so Python gains no way to
    // change it.
    m.def(
        "load_reader",
        [](const SystemString &path) { return std::const_pointer_cast<ReaderSession>(OpenSession(path)); },
        py::arg("path"), "Loads the plug-in at path, once per process; raises OSError when it cannot be loaded.");

    // The rows are read from the host's table at each call, so a format added there appears in
    // Python without a change here.
    m.def(
        "formats",
        [] {
            py::list rows;
            for (const host::OutputFormat &format : host::OutputFormats())
                rows.append(py::make_tuple(format.name, format.extension, format.description));
            return rows;
        },
        "The host's output formats: (name, extension, description) rows in the order of its table.");
    m.def(
        "failure_reasons",
        [] {
            py::list rows;
            for (host::FailureReason reason : host::kFailureReasons)
                rows.append(py::make_tuple(host::FailureName(reason), host::FailureText(reason)));
            return rows;
        },
        "The host's failure reasons: (name, text) rows in its order.");
    m.def(
        "attribute_looks",
        [] {
            py::list rows;
            for (const host::AttributeLook &look : host::kAttributeLooks)
                rows.append(py::make_tuple(look.bit, look.name));
            return rows;
        },
        "The host's names of the attribute bits: (bit, name) rows, outermost first.");
    // Unlike the attribute names, these are keyed by number in a dict, as a pattern is looked up
    // by its value and is not a set of bits.
    m.def(
        "shading_looks",
        [] {
            py::dict names;
            for (const host::ShadingLook &look : host::kShadingLooks)
                names[py::int_(look.pattern)] = look.name;
            return names;
        },
        "The host's names of its shading pattern numbers.");
    m.def(
        "mime_type",
        [](const std::string &layout, const std::string &name) {
            // A word other than "plain" and "compound" maps to Layout::None, for which the result
            // is None. The two words are spelled out here and must follow host::LayoutName if its
            // names change.
            const host::Layout known = layout == "plain"      ? host::Layout::Plain
                                       : layout == "compound" ? host::Layout::Compound
                                                              : host::Layout::None;
            return host::MimeTypeOf(known, name);
        },
        py::arg("layout"), py::arg("name"),
        "The bare MIME type of a document in the layout named so, under its file name (empty for none); None "
        "for neither layout.");
    m.attr("COMPOUND_FILE_MIME_TYPE") = host::kCompoundFileMimeType;

    // Has no bound constructor either: records come from read_file and read_bytes. A document that
    // could not be read in full still gives a record, with the reason in its failure property, so
    // callers look there and do not wait for an exception.
    py::class_<DocumentRecord>(m, "DocumentRecord", "A document read whole: its tokens, info and summary.")
        .def_property_readonly("name", [](const DocumentRecord &r) { return SystemText(r.Source().name); })
        .def_property_readonly("layout", [](const DocumentRecord &r) { return host::LayoutName(r.Source().layout); })
        .def_property_readonly("size", [](const DocumentRecord &r) { return r.Source().size; })
        .def_property_readonly("complete", &DocumentRecord::Complete)
        .def_property_readonly("described", &DocumentRecord::Described)
        .def_property_readonly("salvaged", [](const DocumentRecord &r) { return SalvagedTuple(r.Salvaged()); })
        .def_property_readonly("failure",
                               [](const DocumentRecord &r) { return FailureTuple(r.Failure(), r.SystemError()); })
        .def("tokens",
             [](const DocumentRecord &r) {
                 // The list is built anew at each call, so changing it in Python leaves the record
                 // as it was; a caller that needs it often should keep the result.
                 py::list tokens;
                 for (const host::Token &token : r.Tokens())
                     tokens.append(TokenTuple(token));
                 return tokens;
             })
        .def("describe_tokens",
             [](const DocumentRecord &r) {
                 py::list lines;
                 for (const host::Token &token : r.Tokens())
                     lines.append(host::FormatToken(token));
                 return lines;
             })
        .def("info", &InfoDict)
        .def("metadata", &MetadataDict, py::arg("resource_name"))
        .def("model",
             [](const DocumentRecord &r) {
                 host::DocumentModel model;
                 {
                     // Only the building of the model runs without the GIL. ModelRows creates
                     // Python objects and has to wait until the block has ended.
                     py::gil_scoped_release release;
                     model = r.Model();
                 }
                 return ModelRows(model);
             })
        .def("shadings",
             [](const DocumentRecord &r) {
                 py::list records;
                 for (const ShadingRecord &record : r.Shadings())
                     records.append(ShadingTuple(record));
                 return records;
             })
        .def(
            "render",
            [](const DocumentRecord &r, const std::string &formatName) {
                const host::OutputFormat &format = FormatNamed(formatName);
                host::StringSink sink;
                std::string error;
                bool written;
                {
                    py::gil_scoped_release release;
                    written = r.Render(format, sink, error);
                }
                // The check stands outside the block, so the exception is raised with the GIL held
                // again. What the sink received before the failure is dropped.
                if (!written)
                    throw py::value_error("the " + formatName + " writer failed: " + error);
                // Returned as bytes and not as str, so the writer's output reaches Python without
                // being decoded.
                return py::bytes(sink.Text());
            },
            py::arg("format"));

    m.def(
        "read_file",
        [](const ReaderSession &session, const SystemString &path, const SystemString &name, bool salvage) {
            // The GIL stays released until the lambda ends; pybind11 wraps the returned record
            // after that, with the GIL held. Nothing below this line may touch a Python object;
            // the arguments are already C++ values.
            py::gil_scoped_release release;
            return DocumentRecord::FromFile(session, path.bytes, name.bytes, salvage);
        },
        py::arg("reader"), py::arg("path"), py::arg("name"), py::arg("salvage") = false);
    m.def(
        "read_bytes",
        [](const ReaderSession &session, const py::buffer &data, const SystemString &name, bool salvage) {
            // The copy must come before the release, since asking for the buffer is a Python call.
            // From then on the reader works on its own bytes, and the caller may change the
            // original.
            std::vector<uint8_t> bytes = CopyBytes(data);
            py::gil_scoped_release release;
            return DocumentRecord::FromBytes(session, std::move(bytes), name.bytes, salvage);
        },
        py::arg("reader"), py::arg("data"), py::arg("name"), py::arg("salvage") = false);

    m.def(
        "detect_file",
        [](const ReaderSession &session, const SystemString &name) -> py::tuple {
            const std::string &path = name.bytes;
            // Failures are returned, not raised: (None, detail, errno) has three fields where a
            // verdict has two. Only this check can supply an error number; the two later failures
            // give 0.
            if (const std::optional<RefusedInput> refused = RefuseUnreadable(path))
                return py::make_tuple(py::none(), SystemText(refused->failure.detail), refused->systemError);
            std::string error;
            std::unique_ptr<host::FileStream> file = host::FileStream::Open(path, error);
            if (!file)
                return py::make_tuple(py::none(), SystemText("cannot open: " + error), 0);
            py::tuple verdict = Judge(session, file->Stream());
            // Checked after the verdict, because Judge does not report a failed read and what it
            // made of such a file may be wrong. In that case the verdict is thrown away.
            if (file->Counts().readErrors > 0)
                return py::make_tuple(py::none(), "a read of the file failed", 0);
            return verdict;
        },
        py::arg("reader"), py::arg("path"),
        "(layout, stream-list state), or (None, detail, errno) when the file cannot be read.");
    m.def(
        "detect_bytes",
        [](const ReaderSession &session, const py::buffer &data) {
            host::MemoryStream stream(CopyBytes(data));
            return Judge(session, stream.Stream());
        },
        py::arg("reader"), py::arg("data"));

    m.def("run_batch", &RunBatch, py::arg("reader_path"), py::arg("inputs"), py::arg("out_dir"), py::arg("format"),
          py::arg("threads"), py::arg("skip_existing"), py::arg("salvage"), py::arg("on_progress"),
          py::arg("on_failure"), "RunBatch with the GIL released; the report as a dict.");

    m.def(
        "plan_archive",
        [](const std::vector<SystemString> &inputs, const std::string &extension,
           const std::optional<SystemString> &outputDir) {
            ArchivePlan plan;
            const std::vector<std::string> paths = Bytes(inputs);
            // None and a path are kept apart: None means that no output folder is to be left out
            // of the walk. The conversion to plain strings is done before the GIL is released.
            const std::optional<std::string> folder = outputDir ? std::optional<std::string>(outputDir->bytes)
                                                                : std::nullopt;
            {
                py::gil_scoped_release release;
                plan = PlanArchive(paths, extension, folder);
            }
            return PlanTuple(plan);
        },
        py::arg("inputs"), py::arg("extension"), py::arg("out_dir"),
        "The batch engine's walk, leaving out_dir (when not None) out: (jobs, failures); a job is (order, input, "
        "output, size, output_is_input, replace, skip).");
    m.def(
        "convert_jobs",
        [](const ReaderSession &session, const py::list &rows, const SystemString &outputDir,
           const std::string &formatName, const SystemString &base) {
            const host::OutputFormat &format = FormatNamed(formatName);
            std::vector<ArchiveJob> jobs;
            // Every row is turned into a plain job first, so the conversion below touches no
            // Python object while the GIL is released.
            for (const py::handle &row : rows)
                jobs.push_back(JobFrom(row));
            std::vector<host::FileOutcome> outcomes;
            std::string error;
            bool synced = false;
            {
                py::gil_scoped_release release;
                synced = ConvertJobs(session, jobs, outputDir.bytes, format, base.bytes, outcomes, error);
            }
            // A failed flush raises for the whole call and drops the outcomes, even of jobs that
            // were converted, because their output may not have reached the disk.
            if (!synced)
                RaiseOsError(error);
            py::list out;
            // Outcomes match jobs by position, so ConvertJobs has to return one for each job, in
            // the same order. The bytes are the planned size, whatever the status: a job of order
            // 7 and size 1000 gives a row with 7 in field 0 and 1000 in field 7.
            for (std::size_t i = 0; i < jobs.size(); ++i)
                out.append(OutcomeTuple(jobs[i].order, outcomes[i], jobs[i].size));
            return out;
        },
        py::arg("reader"), py::arg("jobs"), py::arg("out_dir"), py::arg("format"), py::arg("base") = SystemString{},
        "Converts planned jobs one after another, relative paths counting from base, and flushes them to the disk; "
        "an outcome per job, (order, input, output, status, reason, detail, partial, bytes, input_size, "
        "input_mtime, output_size). Raises OSError when the flush fails.");
    m.def(
        "write_failures_file",
        [](const SystemString &outputDir, const py::list &rows) {
            std::vector<host::FileOutcome> failures;
            for (const py::handle &row : rows) {
                // These rows are shorter than outcome rows: the input is field 0 here, not field
                // 1, so a row of OutcomeTuple cannot be passed as it is.
                const py::tuple fields = py::reinterpret_borrow<py::tuple>(row);
                host::FileOutcome failure;
                failure.input = fields[0].cast<SystemString>().bytes;
                failure.failure.reason = *host::FailureByName(fields[1].cast<std::string>());
                failure.failure.detail = fields[2].cast<SystemString>().bytes;
                failures.push_back(std::move(failure));
            }
            std::string error;
            std::string path;
            {
                py::gil_scoped_release release;
                // A failure to write is returned as text next to the path and not raised, which
                // leaves it to the caller how to report it.
                path = WriteFailuresFile(outputDir.bytes, failures, error);
            }
            return py::make_tuple(SystemText(path), SystemText(error));
        },
        py::arg("out_dir"), py::arg("failures"),
        "Writes out_dir/failures.tsv from (input, reason, detail) rows; (path, error).");
    // Used in sequence: opening locks the folder, plan settles the walk and saves the claims,
    // record enters each outcome, and close saves the manifest and unlocks.
    py::class_<ArchiveFolder>(m, "ArchiveFolder",
                              "The output folder of a run spread over a cluster: locked, with its manifest.")
        .def(py::init([](const SystemString &outputDir) {
                 std::string error;
                 std::unique_ptr<ArchiveFolder> folder;
                 {
                     py::gil_scoped_release release;
                     folder = ArchiveFolder::Open(outputDir.bytes, error);
                 }
                 // The folder's name is put in front of the host's message, so an error for "out"
                 // begins with "out: ".
                 if (!folder)
                     RaiseOsError(outputDir.bytes + ": " + error);
                 return folder;
             }),
             py::arg("out_dir"), "Locks out_dir, reads its manifest and removes a killed run's hidden files.")
        .def_property_readonly("leftovers_removed", &ArchiveFolder::LeftoversRemoved)
        .def(
            "plan",
            [](ArchiveFolder &folder, const std::vector<SystemString> &inputs, const std::string &extension,
               bool skipExisting) {
                ArchivePlan plan;
                std::string error;
                bool saved = false;
                {
                    py::gil_scoped_release release;
                    // Building the plain strings inside the block is allowed, since a
                    // SystemString's bytes are C++ data and not a Python object.
                    saved = folder.Plan(Bytes(inputs), extension, skipExisting, plan, error);
                }
                // When the claims cannot be saved the plan is withheld, so no job is handed out
                // that the manifest does not know of.
                if (!saved)
                    RaiseOsError(error);
                return PlanTuple(plan);
            },
            py::arg("inputs"), py::arg("extension"), py::arg("skip_existing"),
            "The walk settled against the manifest, the claims saved: (jobs, failures), as plan_archive.")
        .def(
            "record",
            [](ArchiveFolder &folder, const py::tuple &row) {
                // The order is taken from the row here because OutcomeFrom does not read it.
                // Unlike plan and close, this call keeps the GIL.
                folder.Record(row[0].cast<std::size_t>(), OutcomeFrom(row));
            },
            py::arg("outcome"), "Enters an outcome row of convert_jobs in the manifest.")
        .def(
            "close",
            [](ArchiveFolder &folder) {
                // The error is returned and not raised, so a run whose files are already written
                // can still report its result. The text is empty when the manifest was saved.
                std::string error;
                {
                    py::gil_scoped_release release;
                    folder.Close(error);
                }
                return SystemText(error);
            },
            "Saves the manifest and unlocks the folder; why the manifest could not be saved, or ''.");
    m.attr("FAILURES_FILE") = host::kFailuresFileName;
    // The cast gives Python a plain integer whatever type the macro's expression has.
    m.attr("ATTRIBUTE_ON") = int(OA2_ATTRIBUTE_ON);
    m.attr("PAGE_UNITS_PER_MILLIMETRE") = int(OA2_PAGE_UNITS_PER_MILLIMETRE);
}

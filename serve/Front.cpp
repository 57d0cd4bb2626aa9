// SPDX-License-Identifier: Apache-2.0
// The HTTP front on Asio's event loop and Beast's parser. Everything here
// runs on the thread of Front::Run but the conversions, which run on the
// workers and post their answers back.
#include "serve/Front.h"

#include "serve/Budget.h"
#include "serve/Framing.h"
#include "serve/Http.h"
#include "serve/Inflate.h"
#include "serve/Log.h"
#include "serve/Routes.h"
#include "serve/WorkerPool.h"

#include "convert/Failure.h"

// Beast 1.74's parser returns an empty boost::optional where GCC, inlining
// it under the sanitizers, takes the value for one read uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace oa2::serve {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// The longest request head, and how much a connection reads ahead of the
// request it is in.
constexpr std::size_t kHeadLimit = std::size_t(64) << 10;
constexpr std::size_t kBufferLimit = std::size_t(1) << 20;
constexpr std::size_t kReadSize = std::size_t(16) << 10;
// A request that moved more bytes than this gives its memory back.
constexpr uint64_t kTrimBytes = uint64_t(1) << 20;
// How long accept() waits after failing for want of resources, at first
// and at most.
constexpr std::chrono::milliseconds kFirstBackoff{10};
constexpr std::chrono::milliseconds kLastBackoff{1000};
// How soon to try again after a 503.
const char *const kRetryAfter = "1";

std::string_view View(beast::string_view text)
{
    return {text.data(), text.size()};
}

// What the request line and the log line name of a request, made safe.
std::string Shown(std::string_view text)
{
    return text.empty() ? "-" : host::Printable(std::string(text.substr(0, 200)));
}

// Where a request's body goes: kept (inflated, when it comes gzipped)
// within --max-bytes and the budget, or dropped once refused or when it is
// drained.
struct Intake {
    std::string *body = nullptr;
    Budget::Share *share = nullptr;  // the body's
    Budget::Share *answer = nullptr; // the answer's, kAnswerShare times the body's until made
    std::size_t maxBytes = 0;
    bool keep = false;
    bool chunked = false;               // the budget is taken chunk by chunk
    std::unique_ptr<GzipInflater> gzip; // Content-Encoding: gzip
    int refusal = 0;                    // 413, 503 or 400 (not gzip) once the body cannot be kept
    uint64_t received = 0;              // the body's bytes as sent, kept or dropped

    void Refuse(int status)
    {
        refusal = status;
        keep = false;
        *body = std::string();
        share->Release();
        answer->Release();
    }

    // More of the body to hold, and room for its answer.
    bool Hold(uint64_t bytes)
    {
        if (!share->Grow(bytes))
            return false;
        if (answer->Grow(kAnswerShare * bytes))
            return true;
        share->Resize(share->Bytes() - bytes);
        return false;
    }

    // A chunk announced: it must fit what is left of --max-bytes and of the
    // budget, or the 413 or 503 comes before its bytes do. What a gzipped
    // body inflates to is held to them as it inflates.
    void Chunk(uint64_t size)
    {
        if (!keep || size == 0)
            return;
        if (size > maxBytes - received)
            Refuse(413);
        else if (chunked && !gzip && !Hold(size))
            Refuse(503);
    }

    void Take(const char *data, std::size_t size)
    {
        received += size;
        if (!keep)
            return;
        try {
            if (gzip) {
                Inflated(gzip->Feed(std::string_view(data, size), *body));
                return;
            }
            if (size > maxBytes - body->size()) {
                Refuse(413);
                return;
            }
            const std::size_t needed = body->size() + size;
            if (needed > body->capacity())
                body->reserve(std::min(maxBytes, std::max(needed, 2 * body->capacity())));
            body->append(data, size);
        } catch (const std::bad_alloc &) {
            Refuse(503);
        }
    }

    // The body has ended: a gzipped one must have ended whole.
    void Finish()
    {
        if (keep && gzip)
            Inflated(gzip->Finish());
    }

private:
    void Inflated(GzipInflater::Status status)
    {
        if (status == GzipInflater::Status::TooLarge)
            Refuse(413);
        else if (status == GzipInflater::Status::Corrupt)
            Refuse(400);
        else if (status == GzipInflater::Status::OutOfMemory)
            Refuse(503);
        else if (body->size() > share->Bytes() && !Hold(body->size() - share->Bytes()))
            Refuse(503);
    }
};

// Beast's body type that hands what the parser reads to an Intake.
struct IntakeBody {
    struct value_type {
        Intake *intake = nullptr;
    };
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields> &, value_type &body) : body_(body)
        {
        }
        void init(const boost::optional<std::uint64_t> &, error_code &ec) { ec = {}; }
        template <class Buffers>
        std::size_t put(const Buffers &buffers, error_code &ec)
        {
            std::size_t taken = 0;
            for (const auto buffer : beast::buffers_range_ref(buffers)) {
                body_.intake->Take(static_cast<const char *>(buffer.data()), buffer.size());
                taken += buffer.size();
            }
            ec = {};
            return taken;
        }
        void finish(error_code &ec) { ec = {}; }

    private:
        value_type &body_;
    };
};

// Under test, the conversions of requests that ask to be held wait here
// until SIGUSR1 (or the server's stop) opens it.
class Gate {
public:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void Open()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

class Connection;

} // namespace

struct Front::State {
    State(const Limits &limits_, const Reader &reader_)
        : limits(limits_), reader(reader_),
          budget(limits_.maxMemory, limits_.testing ? Budget::Watcher([](uint64_t held, uint64_t limit) {
                     TestEvent(std::to_string(held) + " of " + std::to_string(limit) + " bytes held");
                 })
                                                    : nullptr),
          pool(limits_.threads)
    {
    }

    void Accept();
    void Backoff(const error_code &error);
    void Take(tcp::socket socket);
    void Stop();

    const Limits limits;
    const Reader &reader;
    // What the connections use to their end, before the event loop, so
    // that it outlives the connections it may still hold when it goes.
    Budget budget;
    Gate gate;
    bool stopping = false;
    std::size_t open = 0;
    std::map<std::string, std::size_t> perClient;
    std::unordered_set<Connection *> connections;
    net::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    net::steady_timer backoff{ioc};
    std::chrono::milliseconds delay = kFirstBackoff;
    bool failing = false; // accept() fails, and it has been said
    net::signal_set stops{ioc, SIGTERM, SIGINT};
    net::signal_set release{ioc};
    // Last, so that its threads are joined first.
    WorkerPool pool;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Front::State &state, tcp::socket socket, std::string peer)
        : state_(state), limits_(state.limits), socket_(std::move(socket)), peer_(std::move(peer)), timer_(state.ioc),
          buffer_(kBufferLimit), accepted_(Clock::now())
    {
        ++state_.open;
        ++state_.perClient[peer_];
        state_.connections.insert(this);
        onChunk_ = [this](std::uint64_t size, beast::string_view, error_code &ec) {
            intake_.Chunk(size);
            ec = {};
        };
    }

    ~Connection()
    {
        state_.connections.erase(this);
        --state_.open;
        const auto client = state_.perClient.find(peer_);
        const std::size_t fromIt = --client->second;
        if (fromIt == 0)
            state_.perClient.erase(client);
        TestEvent("closed " + peer_ + " (" + std::to_string(fromIt) + " from it, " + std::to_string(state_.open) +
                  " in all)");
    }

    void Start() { AwaitRequest(); }

    // The server stops: a connection between requests closes now; one in
    // a request closes after its answer.
    void Stop()
    {
        if (phase_ == Phase::Idle || phase_ == Phase::Closing)
            Close();
    }

private:
    enum class Phase { Idle, Head, Body, Converting, Answering, Draining, Closing };
    using Parser = http::request_parser<IntakeBody>;

    // The clock of the phase: the operation in flight is cancelled at
    // when, and Expired() then says so.
    void Arm(Clock::time_point when)
    {
        expired_ = false;
        ++generation_;
        timer_.expires_at(when);
        timer_.async_wait([self = shared_from_this(), generation = generation_](const error_code &ec) {
            if (ec || generation != self->generation_)
                return;
            self->expired_ = true;
            error_code ignored;
            self->socket_.cancel(ignored);
        });
    }
    void Disarm()
    {
        ++generation_;
        timer_.cancel();
    }

    std::string_view Buffered() const { return {static_cast<const char *>(buffer_.data().data()), buffer_.size()}; }
    bool ReadAhead(std::size_t &size)
    {
        size = std::min(kReadSize, buffer_.max_size() - buffer_.size());
        return size > 0;
    }

    // Between requests: waits for the first byte of the next one, within
    // the head's time on a new connection and the idle time on one kept
    // alive; a connection that sends nothing is closed without a word.
    void AwaitRequest()
    {
        phase_ = Phase::Idle;
        Reset();
        if (state_.stopping) {
            Close();
            return;
        }
        SkipBlankLines();
        if (buffer_.size()) {
            headDeadline_ = first_ ? accepted_ + limits_.head : Clock::now() + limits_.head;
            ReadHead();
            return;
        }
        Arm(first_ ? accepted_ + limits_.head : Clock::now() + limits_.idle);
        socket_.async_read_some(buffer_.prepare(kReadSize), [self = shared_from_this()](error_code ec, std::size_t n) {
            self->Disarm();
            if (self->closed_)
                return;
            if (ec) {
                self->Close();
                return;
            }
            self->buffer_.commit(n);
            self->headDeadline_ = self->first_ ? self->accepted_ + self->limits_.head
                                               : Clock::now() + self->limits_.head;
            self->ReadHead();
        });
    }

    void Reset()
    {
        parser_.reset();
        request_ = Request{};
        route_ = nullptr;
        format_ = {};
        intake_ = Intake{};
        bodyShare_.Release();
        answerShare_.Release();
        expect_ = false;
        drainAfter_ = false;
        answer_ = Answer{};
        scanned_ = 0;
        requestLine_.clear();
    }

    // Empty lines before a request line are skipped, as RFC 9112 asks.
    void SkipBlankLines()
    {
        while (scanned_ == 0 && buffer_.size() >= 2 && Buffered().substr(0, 2) == "\r\n")
            buffer_.consume(2);
    }

    void ReadHead()
    {
        phase_ = Phase::Head;
        SkipBlankLines();
        const std::string_view received = Buffered();
        if (const std::size_t length = HeadLength(received, scanned_)) {
            OnHead(length);
            return;
        }
        scanned_ = received.size();
        std::size_t size = 0;
        if (received.size() >= kHeadLimit || !ReadAhead(size)) {
            RefuseHead(431, "the request's head is longer than " + std::to_string(kHeadLimit) + " bytes");
            return;
        }
        Arm(headDeadline_);
        socket_.async_read_some(buffer_.prepare(size), [self = shared_from_this()](error_code ec, std::size_t n) {
            self->Disarm();
            if (self->closed_)
                return;
            if (ec && self->expired_)
                self->RefuseHead(408, "the request's head did not arrive in time");
            else if (ec)
                self->Close();
            else {
                self->buffer_.commit(n);
                self->ReadHead();
            }
        });
    }

    // A head that cannot be read as a request: answered, and the
    // connection closed.
    void RefuseHead(int status, const std::string &why)
    {
        Answer answer = Plain(status, "oa2 serve: " + why + "\n");
        answer.close = true;
        Send(std::move(answer));
    }

    void OnHead(std::size_t length)
    {
        const std::string_view head = Buffered().substr(0, length);
        requestLine_ = std::string(head.substr(0, head.find_first_of("\r\n")));
        headEnd_ = Clock::now();
        const HeadVerdict verdict = CheckHead(head);
        if (verdict.status) {
            RefuseHead(verdict.status, verdict.why);
            return;
        }
        parser_.emplace();
        parser_->header_limit(std::uint32_t(kHeadLimit));
        // Our own limit (Intake) applies; Beast 1.74 takes boost::none as
        // a limit below every length.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        parser_->on_chunk_header(onChunk_);
        parser_->get().body().intake = &intake_;
        intake_.body = &request_.body;
        intake_.share = &bodyShare_;
        intake_.answer = &answerShare_;
        intake_.maxBytes = limits_.maxBytes;
        error_code ec;
        parser_->put(net::buffer(head.data(), head.size()), ec);
        buffer_.consume(length);
        if (ec || !parser_->is_header_done()) {
            parser_.reset();
            RefuseHead(400, "a malformed request: " + ec.message());
            return;
        }
        const auto &message = parser_->get();
        request_.method = std::string(message.method_string());
        std::string target(message.target());
        // The absolute form a proxy may send: its path is what counts.
        for (const char *scheme : {"http://", "https://"})
            if (target.rfind(scheme, 0) == 0) {
                const std::size_t slash = target.find('/', std::string_view(scheme).size());
                target = slash == std::string::npos ? "/" : target.substr(slash);
            }
        const std::size_t question = target.find('?');
        request_.path = target.substr(0, question);
        request_.query = question == std::string::npos ? std::string() : target.substr(question + 1);
        request_.peer = peer_;
        for (const auto &field : message)
            request_.headers.emplace_back(Lower(View(field.name_string())), std::string(View(field.value())));
        http10_ = message.version() == 10;
        keepAlive_ = message.keep_alive();
        expect_ = !http10_ && Lower(request_.Header("expect")) == "100-continue";

        route_ = FindRoute(request_.path);
        const unsigned method = request_.method == "GET"    ? unsigned(kGet)
                                : request_.method == "HEAD" ? unsigned(kHead)
                                : request_.method == "PUT"  ? unsigned(kPut)
                                                            : 0u;
        if (!route_) {
            AnswerNow(Plain(404, "oa2 serve: no such endpoint; GET / lists them\n"));
        } else if (!(route_->methods & method)) {
            const std::string allow = Allowed(route_->methods);
            AnswerNow(Plain(405, "oa2 serve: this path answers " + allow + "\n").Set("Allow", allow));
        } else if (method != kPut) {
            AnswerNow(route_->answer(state_.reader, request_, *route_, route_->formats[0]));
        } else {
            Admit();
        }
    }

    // A PUT's checks before its body, so that a refusal comes before the
    // client sends it (or in place of 100 Continue); then the body.
    void Admit()
    {
        format_ = FormatOf(*route_, request_.Joined("accept"));
        std::string why;
        const std::string encoding = Lower(request_.Joined("content-encoding"));
        const boost::optional<std::uint64_t> length = parser_->content_length();
        if (format_.empty()) {
            std::string formats;
            for (const std::string_view format : route_->formats)
                if (!format.empty())
                    formats += (formats.empty() ? "" : ", ") + std::string(format);
            AnswerNow(Plain(406, "oa2 serve: " + Shown(request_.path) + " answers " + formats + "\n"));
            return;
        }
        if (!OptionsOf(request_, &why)) {
            AnswerNow(Plain(400, why));
            return;
        }
        const bool gzipped = encoding == "gzip" || encoding == "x-gzip";
        if (!encoding.empty() && encoding != "identity" && !gzipped) {
            AnswerNow(Plain(415, "oa2 serve: Content-Encoding " + Shown(encoding) +
                                     " is not accepted; send the document as it is, or gzip\n"));
            return;
        }
        if (length && *length > limits_.maxBytes) {
            AnswerNow(Plain(413, TooLarge()));
            return;
        }
        bodyShare_ = Budget::Share(state_.budget);
        answerShare_ = Budget::Share(state_.budget);
        if (!intake_.Hold(length.value_or(0))) {
            AnswerNow(Busy());
            return;
        }
        try {
            if (gzipped)
                intake_.gzip = std::make_unique<GzipInflater>(limits_.maxBytes);
            else
                request_.body.reserve(std::size_t(length.value_or(0)));
        } catch (const std::bad_alloc &) {
            AnswerNow(Plain(503, "oa2 serve: out of memory; try again\n").Set("Retry-After", kRetryAfter));
            return;
        }
        intake_.keep = true;
        intake_.chunked = parser_->chunked();
        bodyStart_ = Clock::now();
        if (expect_ && !parser_->is_done() && buffer_.size() == 0) {
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            Arm(Clock::now() + limits_.timeout);
            net::async_write(socket_, net::buffer(kContinue), [self = shared_from_this()](error_code ec, std::size_t) {
                self->Disarm();
                if (self->closed_)
                    return;
                if (ec)
                    self->Close();
                else
                    self->ReadBody();
            });
            return;
        }
        ReadBody();
    }

    std::string TooLarge() const
    {
        return "oa2 serve: the document is larger than " + std::to_string(limits_.maxBytes) + " bytes\n";
    }

    static Answer Busy()
    {
        return Plain(503, "oa2 serve: the documents held fill the server's memory budget; try again\n")
            .Set("Retry-After", kRetryAfter);
    }

    // When the body must have come: within --timeout of its start, and
    // past the rate's grace at no less than the rate since its start.
    Clock::time_point BodyDeadline() const
    {
        Clock::time_point end = bodyStart_ + limits_.timeout;
        if (limits_.minRate > 0) {
            const auto earned = std::chrono::seconds(intake_.received / limits_.minRate);
            end = std::min(end, bodyStart_ + std::max<Clock::duration>(limits_.rateGrace, earned));
        }
        return end;
    }

    void ReadBody()
    {
        phase_ = Phase::Body;
        if (parser_->is_done())
            intake_.Finish();
        if (intake_.refusal) {
            AnswerNow(intake_.refusal == 413   ? Plain(413, TooLarge())
                      : intake_.refusal == 400 ? Plain(400,
                                                       "oa2 serve: the body is not the gzip its "
                                                       "Content-Encoding says\n")
                                               : Busy());
            return;
        }
        if (parser_->is_done()) {
            Convert();
            return;
        }
        Arm(BodyDeadline());
        http::async_read_some(socket_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            self->Disarm();
            if (self->closed_)
                return;
            if (ec && self->expired_) {
                Answer late = Plain(408, "oa2 serve: the document did not arrive in time\n");
                late.close = true;
                self->Send(std::move(late));
            } else if (ec == http::error::partial_message || ec == http::error::end_of_stream ||
                       (ec && &ec.category() != &http::make_error_code(http::error::bad_chunk).category())) {
                // The client went away before its body ended.
                self->bodyShare_.Release();
                self->LogRequest(400, 0);
                self->Close();
            } else if (ec) {
                Answer bad = Plain(400, "oa2 serve: the body could not be read as HTTP sends it\n");
                bad.close = true;
                self->Send(std::move(bad));
            } else {
                self->ReadBody();
            }
        });
    }

    // The whole body is in: the route's answer is made on a worker and
    // posted back to be sent.
    void Convert()
    {
        phase_ = Phase::Converting;
        const bool hold = limits_.testing && request_.Header("x-oa2-test-hold") == "1";
        state_.pool.Submit([self = shared_from_this(), work = net::make_work_guard(state_.ioc), hold]() mutable {
            Answer answer;
            try {
                if (hold) {
                    TestEvent("holding a conversion until SIGUSR1");
                    self->state_.gate.Wait();
                }
                answer = self->route_->answer(self->state_.reader, self->request_, *self->route_, self->format_);
            } catch (const std::bad_alloc &) {
                answer = Plain(503, "oa2 serve: out of memory; try again\n").Set("Retry-After", kRetryAfter);
            } catch (...) {
                answer = Plain(500, "oa2 serve: the request failed\n");
                answer.close = true;
            }
            // The answer is held at its size until it is sent.
            self->answerShare_.Resize(answer.body.size());
            Connection &connection = *self;
            net::post(connection.state_.ioc, [self = std::move(self), answer = std::move(answer)]() mutable {
                self->Send(std::move(answer));
            });
        });
    }

    // An answer before (or instead of) the body: what the client sends of
    // the body is read and dropped afterwards, so that it reads the answer
    // on a sound connection instead of meeting a reset; a body too long
    // for that, or one the client was told not to send (Expect), closes
    // the connection.
    void AnswerNow(Answer answer)
    {
        if (parser_ && !parser_->is_done()) {
            const boost::optional<std::uint64_t> length = parser_->content_length_remaining();
            const bool drainable = !expect_ && (!length || *length <= limits_.drainBytes);
            drainAfter_ = drainable;
            answer.close = answer.close || !drainable;
            intake_.keep = false;
        }
        Send(std::move(answer));
    }

    void LogRequest(int status, std::size_t out)
    {
        std::string method = request_.method;
        std::string path = request_.path;
        if (method.empty()) { // the head was refused before it was parsed
            method = requestLine_.substr(0, requestLine_.find(' '));
            const std::size_t space = requestLine_.find(' ');
            if (space != std::string::npos)
                path = requestLine_.substr(space + 1, requestLine_.find(' ', space + 1) - space - 1);
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - headEnd_).count();
        Log(Shown(peer_) + " " + Shown(method) + " " + Shown(path) + " " + std::to_string(status) + " in " +
            std::to_string(intake_.received) + " out " + std::to_string(out) + " bytes " + std::to_string(ms) + " ms");
    }

    // Writes the answer, head and body in one write where the socket takes
    // them.
    void Send(Answer answer)
    {
        if (closed_)
            return;
        phase_ = Phase::Answering;
        answer_ = std::move(answer);
        // The body has served its turn; the answer is held until sent.
        request_.body = std::string();
        bodyShare_.Release();
        closeAfter_ = answer_.close || !keepAlive_ || state_.stopping;
        const bool withBody = request_.method != "HEAD";
        head_ = "HTTP/1.1 " + std::to_string(answer_.status) + " " + StatusText(answer_.status) +
                "\r\nContent-Type: " + answer_.type + "\r\nContent-Length: " + std::to_string(answer_.body.size()) +
                "\r\n";
        if (closeAfter_)
            head_ += "Connection: close\r\n";
        else if (http10_)
            head_ += "Connection: keep-alive\r\n";
        for (const auto &[name, value] : answer_.headers)
            head_ += name + ": " + value + "\r\n";
        head_ += "\r\n";
        if (!withBody)
            answer_.body.clear();
        LogRequest(answer_.status, answer_.body.size());
        sent_ = 0;
        writes_ = 0;
        Arm(Clock::now() + limits_.timeout);
        WriteSome();
    }

    void WriteSome()
    {
        const std::size_t headSize = head_.size();
        std::array<net::const_buffer, 2> buffers;
        if (sent_ < headSize)
            buffers = {net::buffer(head_.data() + sent_, headSize - sent_), net::buffer(answer_.body)};
        else
            buffers = {net::buffer(answer_.body.data() + (sent_ - headSize), answer_.body.size() - (sent_ - headSize)),
                       net::const_buffer()};
        ++writes_;
        socket_.async_write_some(buffers, [self = shared_from_this()](error_code ec, std::size_t n) {
            if (self->closed_)
                return;
            if (ec) {
                self->Disarm();
                self->Close();
                return;
            }
            self->sent_ += n;
            if (self->sent_ < self->head_.size() + self->answer_.body.size()) {
                self->WriteSome();
                return;
            }
            self->Disarm();
            self->Answered();
        });
    }

    void Answered()
    {
        TestEvent("answered " + std::to_string(answer_.status) + " in " + std::to_string(writes_) +
                  (writes_ == 1 ? " write" : " writes"));
        const bool large = intake_.received + answer_.body.size() > kTrimBytes;
        answer_ = Answer{};
        answerShare_.Release();
        // The C library keeps what a large document freed; it goes back
        // to the system here.
        if (large)
            malloc_trim(0);
        if (closeAfter_) {
            Linger();
        } else if (drainAfter_) {
            drainFrom_ = intake_.received;
            drainUntil_ = Clock::now() + limits_.drain;
            Drain();
        } else {
            first_ = false;
            AwaitRequest();
        }
    }

    // The rest of a refused body, read and dropped for a little while.
    void Drain()
    {
        phase_ = Phase::Draining;
        if (parser_->is_done()) {
            first_ = false;
            AwaitRequest();
            return;
        }
        if (intake_.received - drainFrom_ > limits_.drainBytes) {
            Close();
            return;
        }
        Arm(drainUntil_);
        http::async_read_some(socket_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            self->Disarm();
            if (self->closed_)
                return;
            if (ec) {
                self->Close();
                return;
            }
            self->Drain();
        });
    }

    // Closes after an answer: no more is sent, and what the client still
    // sends is read for a little while, so that its unread bytes do not
    // turn the close into a reset that could lose the answer.
    void Linger()
    {
        phase_ = Phase::Closing;
        if (state_.stopping) {
            Close();
            return;
        }
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        drainUntil_ = Clock::now() + limits_.drain;
        LingerRead(0);
    }

    void LingerRead(uint64_t dropped)
    {
        Arm(drainUntil_);
        buffer_.consume(buffer_.size());
        socket_.async_read_some(buffer_.prepare(kReadSize),
                                [self = shared_from_this(), dropped](error_code ec, std::size_t n) {
                                    self->Disarm();
                                    if (self->closed_)
                                        return;
                                    if (ec || dropped + n > self->limits_.drainBytes)
                                        self->Close();
                                    else
                                        self->LingerRead(dropped + n);
                                });
    }

    void Close()
    {
        if (closed_)
            return;
        closed_ = true;
        Disarm();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    Front::State &state_;
    const Limits &limits_;
    tcp::socket socket_;
    const std::string peer_;
    net::steady_timer timer_;
    unsigned generation_ = 0;
    bool expired_ = false;
    bool closed_ = false;
    beast::flat_buffer buffer_;
    std::size_t scanned_ = 0; // of the head so far, known to hold no end
    Phase phase_ = Phase::Idle;
    bool first_ = true; // no request answered yet
    Clock::time_point accepted_;
    Clock::time_point headDeadline_;
    Clock::time_point headEnd_;
    Clock::time_point bodyStart_;
    Clock::time_point drainUntil_;
    uint64_t drainFrom_ = 0; // the body's bytes when draining began
    std::string requestLine_;
    std::optional<Parser> parser_;
    std::function<void(std::uint64_t, beast::string_view, error_code &)> onChunk_;
    Request request_;
    const Route *route_ = nullptr;
    std::string_view format_;
    Intake intake_;
    Budget::Share bodyShare_;   // the body's bytes, while it is held
    Budget::Share answerShare_; // the answer's, until it is sent
    bool http10_ = false;
    bool keepAlive_ = false;
    bool expect_ = false;
    bool drainAfter_ = false;
    bool closeAfter_ = false;
    Answer answer_;
    std::string head_;
    std::size_t sent_ = 0;
    unsigned writes_ = 0;
};

} // namespace

void Front::State::Accept()
{
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (stopping)
            return;
        if (ec) {
            Backoff(ec);
            return;
        }
        failing = false;
        delay = kFirstBackoff;
        Take(std::move(socket));
        Accept();
    });
}

// accept() failed: at once again when the client went away or a signal
// came; for want of files or memory, after a pause that grows, said once
// until accept() works again. Never the end of the server.
void Front::State::Backoff(const error_code &error)
{
    if (error == net::error::connection_aborted || error == net::error::interrupted || error == net::error::try_again) {
        Accept();
        return;
    }
    if (!failing)
        Log("cannot accept a connection (" + error.message() + "); trying again, and saying so once");
    failing = true;
    backoff.expires_after(delay);
    delay = std::min(delay * 2, kLastBackoff);
    backoff.async_wait([this](const error_code &ec) {
        if (!ec && !stopping)
            Accept();
    });
}

void Front::State::Take(tcp::socket socket)
{
    error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return; // gone already
    std::string peer = remote.address().to_string();
    const auto client = perClient.find(peer);
    const std::size_t fromIt = client == perClient.end() ? 0 : client->second;
    if (open >= limits.maxConnections || fromIt >= limits.maxPerClient) {
        TestEvent("refused " + peer + ": " + std::to_string(fromIt) + " open from it, " + std::to_string(open) +
                  " in all");
        socket.close(ec);
        return;
    }
    // The answer's head and body go out together, and nothing waits for
    // the client's acknowledgement of the one before.
    socket.set_option(tcp::no_delay(true), ec);
    if (limits.testing) {
        tcp::no_delay option;
        socket.get_option(option, ec);
        TestEvent("accepted " + peer + " with TCP_NODELAY " + std::to_string(option.value() ? 1 : 0) + " (" +
                  std::to_string(fromIt + 1) + " from it, " + std::to_string(open + 1) + " in all)");
    }
    std::make_shared<Connection>(*this, std::move(socket), std::move(peer))->Start();
}

void Front::State::Stop()
{
    stopping = true;
    error_code ignored;
    acceptor.close(ignored);
    backoff.cancel();
    release.cancel();
    stops.cancel();
    gate.Open();
    TestEvent("stopped listening");
    const std::vector<Connection *> now(connections.begin(), connections.end());
    for (Connection *connection : now)
        connection->Stop();
}

Front::Front(const Limits &limits, const Reader &reader) : state_(std::make_unique<State>(limits, reader))
{
    State &state = *state_;
    const std::string shown = limits.host.find(':') != std::string::npos ? "[" + limits.host + "]" : limits.host;
    const auto fail = [&](const error_code &ec) {
        throw ListenFailure{shown + ":" + std::to_string(limits.port), "cannot listen: " + ec.message()};
    };
    error_code ec;
    tcp::resolver resolver(state.ioc);
    const auto found = resolver.resolve(limits.host, std::to_string(limits.port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty())
        fail(ec ? ec : net::error::host_not_found);
    const tcp::endpoint endpoint = found.begin()->endpoint();
    state.acceptor.open(endpoint.protocol(), ec);
    if (ec)
        fail(ec);
    // SO_REUSEADDR alone: SO_REUSEPORT would let a second server share the
    // port unnoticed.
    state.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    state.acceptor.bind(endpoint, ec);
    if (ec)
        fail(ec);
    state.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        fail(ec);
}

Front::~Front() = default;

std::size_t Front::Threads() const
{
    return state_->pool.Threads();
}

const std::error_code &Front::Refused() const
{
    return state_->pool.Refused();
}

int Front::Port() const
{
    error_code ec;
    return state_->acceptor.local_endpoint(ec).port();
}

void Front::Run()
{
    State &state = *state_;
    state.stops.async_wait([&state](const error_code &ec, int) {
        if (!ec)
            state.Stop();
    });
    if (state.limits.testing) {
        state.release.add(SIGUSR1);
        state.release.async_wait([&state](const error_code &ec, int) {
            if (!ec)
                state.gate.Open();
        });
    }
    state.Accept();
    state.ioc.run();
}

} // namespace oa2::serve

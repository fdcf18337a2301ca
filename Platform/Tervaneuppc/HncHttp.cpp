/*
 * Sends HTTP requests through libsoup and turns GLib errors into hncStatus values. A plain
 * exchange, an upload from a descriptor and an open stream each get a session of their own, and
 * their messages carry the shared client headers and a Digest handler. A Deadline limits the total
 * time of a plain exchange, but for a stream only the wait for its headers. The line reader works
 * on such a stream, splitting it on its own thread and calling back under a lock. HttpExchange and
 * HttpUpload return HNC_OK for any complete answer, so their callers must look at the HTTP status
 * too.
 */
#include "HncInternal.h"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <condition_variable>
#include <cstring>
#include <memory>

namespace Hnc {

namespace {

// Guards both header values, which may be set while another thread is building a message.
std::mutex g_headerLock;
std::string g_clientInfo;
std::string g_physicalUnit;

struct Unref {
    void operator()(gpointer object) const
    {
        if (object) g_object_unref(object);
    }
};

// OnAuthenticate gets the address of this object, not a copy, so it must stay in place for as long
// as its message can be sent.
struct AuthContext {
    const HncPasswordSetting* passwords;
};

// Answers Digest challenges only: a Basic challenge would put the password
// on the wire in the clear. A retry means the password was refused, so it
// is not sent again and the answer stays 401.
gboolean OnAuthenticate(SoupMessage*, SoupAuth* auth, gboolean retrying, gpointer data)
{
    const auto* context = static_cast<const AuthContext*>(data);
    if (retrying || !context->passwords || soup_auth_is_for_proxy(auth)) return FALSE;
    const char* scheme = soup_auth_get_scheme_name(auth);
    if (!scheme || g_ascii_strcasecmp(scheme, "Digest") != 0) return FALSE;
    const char* realm = soup_auth_get_realm(auth);
    const HncPasswordSetting::Entry* entry = context->passwords->FindForRealm(realm ? realm : "");
    if (!entry) return FALSE;
    // The credentials are set before the handler returns, so FALSE is right here too; TRUE would
    // announce an answer that is given later.
    soup_auth_authenticate(auth, entry->user.c_str(), entry->password.c_str());
    return FALSE;
}

// A cancelled call matches no case and ends as HNC_ERR_UNREACHABLE, which Deadline::Judge turns
// into HNC_ERR_TIMEOUT when the time limit caused it.
hncStatus StatusOfError(const GError* error)
{
    if (!error) return HNC_ERR_FAILED;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_TIMED_OUT: return HNC_ERR_TIMEOUT;
        case G_IO_ERROR_PARTIAL_INPUT: return HNC_ERR_MALFORMED;
        default: break;
        }
    }
    if (error->domain == SOUP_SESSION_ERROR) {
        if (error->code == SOUP_SESSION_ERROR_MESSAGE_ALREADY_IN_QUEUE) return HNC_ERR_FAILED;
        return HNC_ERR_MALFORMED; // a header or body the session could not read
    }
    return HNC_ERR_UNREACHABLE;
}

// A limit of zero or less in the request selects the layer's default.
std::chrono::milliseconds TimeoutOf(const HttpRequest& request)
{
    return request.timeout.count() > 0 ? request.timeout : CurrentLimits().requestTimeout;
}

// Ends an exchange when its time is up, whatever the peer still sends: a
// trickle of bytes keeps a socket's inactivity time-out from ever firing.
// Another cancellable, when given, ends it as well.
class Deadline {
public:
    // The end time is fixed before the watcher thread starts, so a slow start does not lengthen
    // it. If the other cancellable is already cancelled, GLib calls the handler at once and
    // returns 0; handler_ then stays 0 and there is nothing to disconnect.
    Deadline(std::chrono::milliseconds limit, GCancellable* also) : cancellable_(g_cancellable_new()), also_(also)
    {
        if (also_)
            handler_ = g_cancellable_connect(also_, G_CALLBACK(+[](GCancellable*, gpointer mine) {
                                                 g_cancellable_cancel(static_cast<GCancellable*>(mine));
                                             }),
                                             cancellable_, nullptr);
        watcher_ = std::thread([this, at = std::chrono::steady_clock::now() + limit] {
            std::unique_lock lock(lock_);
            // The predicate covers spurious wake-ups and a done_ that was set before the wait
            // began. True means the exchange ended in time.
            if (wake_.wait_until(lock, at, [this] { return done_; })) return;
            // Set before the cancel, so that Judge sees it when the exchange fails because of that
            // cancel.
            expired_ = true;
            g_cancellable_cancel(cancellable_);
        });
    }
    // The watcher and the link to also_ both use cancellable_, so both are ended before the
    // reference is dropped. g_cancellable_disconnect also waits for a handler that is still
    // running on another thread.
    ~Deadline()
    {
        {
            std::lock_guard lock(lock_);
            done_ = true;
        }
        wake_.notify_one();
        watcher_.join();
        if (handler_) g_cancellable_disconnect(also_, handler_);
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* Cancellable() const { return cancellable_; }
    // The status of an exchange that ran under this deadline.
    hncStatus Judge(hncStatus status) const { return status != HNC_OK && expired_ ? HNC_ERR_TIMEOUT : status; }

private:
    GCancellable* cancellable_;
    GCancellable* also_;
    gulong handler_ = 0;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> expired_{false};
    std::thread watcher_;
};

// Rounds the limit up to whole seconds: 1500 ms give 2 and 200 ms give 1, where plain division
// would give 0, which libsoup takes as no limit. The caller owns the session.
SoupSession* NewSession(const HttpRequest& request)
{
    // The socket's own inactivity limit, in whole seconds: what guards a
    // stream's reads after its deadline has been met.
    const auto timeout = static_cast<unsigned>((TimeoutOf(request).count() + 999) / 1000);
    SoupSession* session = soup_session_new_with_options("timeout", timeout, "idle-timeout", 0u, "user-agent", nullptr,
                                                         static_cast<char*>(nullptr));
    // Home-network peers are reached directly: no proxy from the
    // environment or the desktop settings stands between.
    if (session) soup_session_set_proxy_resolver(session, nullptr);
    return session;
}

// A message with the common headers, the request's own and its body; no
// redirect is followed (the layer talks only to the address it was given).
SoupMessage* NewMessage(const HttpRequest& request, AuthContext& auth)
{
    GUri* uri = g_uri_parse(request.url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return nullptr;
    const char* scheme = g_uri_get_scheme(uri);
    const bool http = scheme && (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
    SoupMessage* message = http ? soup_message_new_from_uri(request.method.c_str(), uri) : nullptr;
    g_uri_unref(uri);
    if (!message) return nullptr;
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    for (const auto& [name, value] : CommonHeaders()) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    // Set after the common headers and by replacing, so a header of the request wins over a common
    // one of the same name.
    for (const auto& [name, value] : request.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    // The content type decides whether a body is sent: without one request.body is ignored, with
    // one even an empty body is set.
    if (!request.contentType.empty()) {
        GBytes* bytes = g_bytes_new(request.body.data(), request.body.size());
        soup_message_set_request_body_from_bytes(message, request.contentType.c_str(), bytes);
        g_bytes_unref(bytes);
    }
    auth.passwords = request.passwords;
    g_signal_connect(message, "authenticate", G_CALLBACK(OnAuthenticate), &auth);
    return message;
}

hncStatus Prepare(const HttpRequest& request, std::unique_ptr<SoupSession, Unref>& session,
                  std::unique_ptr<SoupMessage, Unref>& message, AuthContext& auth)
{
    session.reset(NewSession(request));
    if (!session) return HNC_ERR_FAILED;
    message.reset(NewMessage(request, auth));
    return message ? HNC_OK : HNC_ERR_FAILED;
}

// Names are put in lower case so that callers find "sid" or "timeout" however the peer wrote them.
// Of a repeated header the last value stays.
std::map<std::string, std::string> AnswerHeaders(SoupMessage* message)
{
    std::map<std::string, std::string> headers;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message));
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
        headers[lower] = value;
    }
    return headers;
}

// Sends message and reads the whole answer (capped) into response.
hncStatus Exchange(SoupSession* session, SoupMessage* message, std::size_t cap, HttpResponse& response,
                   GCancellable* cancellable = nullptr)
{
    GError* error = nullptr;
    // Returns when the headers of the answer are in, with the body still to be read. An answer
    // such as 404 is not an error here: it ends in HNC_OK with the code in response.status.
    std::unique_ptr<GInputStream, Unref> in(soup_session_send(session, message, cancellable, &error));
    if (!in) {
        hncStatus status = StatusOfError(error);
        g_clear_error(&error);
        return status;
    }
    response.status = soup_message_get_status(message);
    response.headers = AnswerHeaders(message);
    // A declared length above the cap is refused before the body is read, with status and headers
    // already filled in. Other bodies are measured as they arrive.
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        soup_message_headers_get_content_length(headers) > static_cast<goffset>(cap))
        return HNC_ERR_TOO_LARGE;
    char buffer[16384];
    for (;;) {
        gssize got = g_input_stream_read(in.get(), buffer, sizeof buffer, cancellable, &error);
        if (got < 0) {
            hncStatus status = StatusOfError(error);
            g_clear_error(&error);
            response.body.clear();
            return status;
        }
        if (got == 0) break;
        // Tested before the append, so the body never grows past the cap, and one of exactly that
        // size passes. Here and after a failed read the partial body is dropped, so no caller
        // takes it for a whole answer.
        if (response.body.size() + static_cast<std::size_t>(got) > cap) {
            response.body.clear();
            return HNC_ERR_TOO_LARGE;
        }
        response.body.append(buffer, static_cast<std::size_t>(got));
    }
    return HNC_OK;
}

} // namespace

// One set for the whole process, handed out by reference, so a change applies to requests that
// read it afterwards.
Limits& CurrentLimits()
{
    static Limits limits;
    return limits;
}

void SetClientInfo(std::string value)
{
    std::lock_guard lock(g_headerLock);
    g_clientInfo = std::move(value);
}

void SetPhysicalUnitInfo(std::string value)
{
    std::lock_guard lock(g_headerLock);
    g_physicalUnit = std::move(value);
}

// Returns copies, so the lock is not held while a message is built. An empty value means that its
// header is not sent.
std::vector<std::pair<std::string, std::string>> CommonHeaders()
{
    std::lock_guard lock(g_headerLock);
    std::vector<std::pair<std::string, std::string>> headers;
    if (!g_clientInfo.empty()) headers.emplace_back("X-AV-Client-Info", g_clientInfo);
    if (!g_physicalUnit.empty()) headers.emplace_back("X-AV-Physical-Unit-Info", g_physicalUnit);
    return headers;
}

// Runs a request from connecting to the last byte of the body under one time limit. The response
// is cleared first, so nothing of an earlier answer is left after a failure. A maxBody of 0
// selects maxSoapBytes.
hncStatus HttpExchange(const HttpRequest& request, HttpResponse& response)
{
    response = {};
    std::unique_ptr<SoupSession, Unref> session;
    std::unique_ptr<SoupMessage, Unref> message;
    AuthContext auth{};
    if (hncStatus status = Prepare(request, session, message, auth); status != HNC_OK) return status;
    // Declared last and therefore destroyed first: its watcher has ended before the message and
    // the session are released.
    const Deadline deadline(TimeoutOf(request), static_cast<GCancellable*>(request.cancellable));
    return deadline.Judge(Exchange(session.get(), message.get(),
                                   request.maxBody ? request.maxBody : CurrentLimits().maxSoapBytes, response,
                                   deadline.Cancellable()));
}

// Sends a body read from a descriptor, after an optional preflight. The input stream takes the
// descriptor over at once, so it is closed on early returns as well and the caller must not close
// it again.
hncStatus HttpUpload(const HttpRequest* preflight, const HttpRequest& request, const HttpBodyStream& body,
                     HttpResponse& response)
{
    response = {};
    GInputStream* source = g_unix_input_stream_new(body.fd, TRUE);
    std::unique_ptr<GInputStream, Unref> owned(source);
    std::unique_ptr<SoupSession, Unref> session(NewSession(request));
    if (!session) return HNC_ERR_FAILED;
    // Uses the session of the upload, so credentials accepted here are known before the body
    // starts, which comes from a descriptor and is not at hand for a second sending. Only 401 and
    // 403 stop the upload at this point; another HTTP status, such as 404, lets it go on.
    if (preflight) {
        AuthContext preflightAuth{};
        std::unique_ptr<SoupMessage, Unref> head(NewMessage(*preflight, preflightAuth));
        if (!head) return HNC_ERR_FAILED;
        HttpResponse ignored;
        const Deadline deadline(TimeoutOf(*preflight), static_cast<GCancellable*>(body.cancellable));
        const hncStatus status = deadline.Judge(Exchange(session.get(), head.get(), 64 * 1024, ignored, deadline.Cancellable()));
        if (status != HNC_OK) return status;
        if (ignored.status == 401 || ignored.status == 403) return HNC_ERR_AUTHENTICATION;
    }
    AuthContext auth{};
    std::unique_ptr<SoupMessage, Unref> message(NewMessage(request, auth));
    if (!message) return HNC_ERR_FAILED;
    // No Deadline covers this part, so a large body may take its time while bytes keep moving. The
    // session's inactivity limit and body.cancellable can still end it.
    soup_message_set_request_body(message.get(), body.contentType.c_str(), source, static_cast<gssize>(body.length));
    return Exchange(session.get(), message.get(), request.maxBody ? request.maxBody : CurrentLimits().maxSoapBytes,
                    response, static_cast<GCancellable*>(body.cancellable));
}

// Members are released in reverse order, the stream before its message and the message before its
// session. The auth object lives here because the message's handler keeps its address after Open
// has returned.
struct HttpStream::State {
    std::unique_ptr<SoupSession, Unref> session;
    std::unique_ptr<SoupMessage, Unref> message;
    std::unique_ptr<GInputStream, Unref> in;
    AuthContext auth{};
    GCancellable* cancel = g_cancellable_new();
    std::map<std::string, std::string> headers;
    ~State() { g_object_unref(cancel); }
};

HttpStream::HttpStream() : state_(new State) { }

HttpStream::~HttpStream()
{
    Close();
    delete state_;
}

// Returns once the headers are in and leaves the body to Read. The Deadline ends with this call,
// so it limits the wait for the headers but does not cut a long-lived stream later. An answer such
// as 404 still gives HNC_OK, with the code in httpStatus.
hncStatus HttpStream::Open(const HttpRequest& request, unsigned* httpStatus)
{
    Close();
    if (hncStatus status = Prepare(request, state_->session, state_->message, state_->auth); status != HNC_OK)
        return status;
    GError* error = nullptr;
    // A Cancel from before would otherwise still be in force and end this request at once.
    g_cancellable_reset(state_->cancel);
    const Deadline deadline(TimeoutOf(request), state_->cancel);
    state_->in.reset(soup_session_send(state_->session.get(), state_->message.get(), deadline.Cancellable(), &error));
    if (!state_->in) {
        hncStatus status = deadline.Judge(StatusOfError(error));
        g_clear_error(&error);
        Close();
        return status;
    }
    *httpStatus = soup_message_get_status(state_->message.get());
    state_->headers = AnswerHeaders(state_->message.get());
    return HNC_OK;
}

// Blocks until there are bytes, the end or an error. HNC_OK with a count of 0 marks the end of the
// stream.
hncStatus HttpStream::Read(char* buffer, std::size_t size, std::size_t* got)
{
    *got = 0;
    if (!state_->in) return HNC_ERR_FAILED;
    GError* error = nullptr;
    const gssize n = g_input_stream_read(state_->in.get(), buffer, size, state_->cancel, &error);
    if (n < 0) {
        hncStatus status = StatusOfError(error);
        g_clear_error(&error);
        return status;
    }
    *got = static_cast<std::size_t>(n);
    return HNC_OK;
}

// Meant for a thread other than the one blocked in Open or Read, whose call then fails. The stream
// is not released by this; Close does that.
void HttpStream::Cancel() { g_cancellable_cancel(state_->cancel); }

const std::map<std::string, std::string>& HttpStream::Headers() const { return state_->headers; }

// Does nothing when no stream is open. The headers of the last answer stay readable.
void HttpStream::Close()
{
    if (state_->in) g_input_stream_close(state_->in.get(), nullptr, nullptr);
    state_->in.reset();
    state_->message.reset();
    state_->session.reset();
}

} // namespace Hnc

namespace Hnc {

LineStream::~LineStream() { Close(); }

// Blocks until the headers are in; an answer other than 200 counts as a failure. On failure
// neither callback is called. Both are stored before the reader starts, since it may use them at
// once.
hncStatus LineStream::Open(const HttpRequest& request, OnLine onLine, OnEnd onEnd)
{
    Close();
    closing_ = false;
    unsigned httpStatus = 0;
    hncStatus status = stream_.Open(request, &httpStatus);
    if (status == HNC_OK && httpStatus != 200) status = HncStatusFromHttpStatus(httpStatus);
    if (status != HNC_OK) {
        stream_.Close();
        return status;
    }
    onLine_ = std::move(onLine);
    onEnd_ = std::move(onEnd);
    reader_ = std::thread([this] { Run(); });
    return HNC_OK;
}

// Cuts the stream into lines on the reader thread. Only text closed by a newline reaches onLine_,
// without its line ending: the bytes "a\r\nb" give the line "a" and leave "b" waiting for the next
// read.
void LineStream::Run()
{
    std::string pending;
    char buffer[4096];
    hncStatus end = HNC_OK;
    for (;;) {
        std::size_t got = 0;
        const hncStatus status = stream_.Read(buffer, sizeof buffer, &got);
        // Close cancels the read, which then fails; that failure is not reported as an end of the
        // stream.
        if (closing_) return;
        if (status != HNC_OK) {
            end = status;
            break;
        }
        if (got == 0) break;
        pending.append(buffer, got);
        std::size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::lock_guard lock(callbackLock_);
            // Looked at again under the lock, because Close may have begun since the read or
            // during the callback before.
            if (closing_) return;
            onLine_(line);
        }
        // Measures only the unfinished rest, as whole lines were taken out above. It keeps a peer
        // that sends no newline from filling the memory.
        if (pending.size() > kMaxLine) {
            end = HNC_ERR_TOO_LARGE;
            break;
        }
    }
    std::lock_guard lock(callbackLock_);
    if (!closing_) onEnd_(end);
}

// Sets closing_ before the cancel, so the reader, woken by an error, leaves without calling
// onEnd_. For a caller on another thread the join means that no callback runs once Close has
// returned.
void LineStream::Close()
{
    closing_ = true;
    stream_.Cancel();
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach(); // from its own callback: it ends after it
            return;
        }
        reader_.join();
    }
    std::lock_guard lock(callbackLock_);
    stream_.Close();
}

} // namespace Hnc

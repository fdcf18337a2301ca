/*
 * Uploads a body of declared length through a pipe: Write fills one end on the caller's thread
 * while a sender thread runs the exchange from the other. The URL and length must be set before
 * the first Write, which starts the thread and locks the setters. Finish closes the pipe and joins
 * the sender, and only then are the result and answer read. An object carries one upload; once
 * finished, it accepts no more data.
 */
#include "HncPOSTContents.h"

#include "HncInternal.h"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

struct HncPOSTContents::State {
    std::string url;
    std::string contentType = "application/octet-stream";
    uint64_t length = 0;
    bool lengthSet = false;
    std::unique_ptr<HncPasswordSetting> passwords;

    // While an upload runs.
    bool started = false;
    // Set once the sender is joined; from then on result and answer no longer change.
    bool finished = false;
    int writeEnd = -1;
    uint64_t written = 0;
    std::thread sender;
    hncStatus result = HNC_OK;
    std::string answer;
    // Shared with the sender's exchange, so it is released only with the State, after the join.
    GCancellable* cancel = g_cancellable_new();

    ~State() { g_object_unref(cancel); }

    // Ends the body; a body cut short of its length also ends the exchange
    // (the server would wait for the rest until the time-out).
    void Finish()
    {
        if (started && written != length) g_cancellable_cancel(cancel);
        // Closed before the join, since a sender still waiting on the pipe for more bytes would
        // otherwise keep both threads waiting.
        if (writeEnd >= 0) ::close(writeEnd);
        writeEnd = -1;
        if (sender.joinable()) sender.join();
        finished = true;
    }
};

HncPOSTContents::HncPOSTContents() : state_(std::make_unique<State>()) { }

HncPOSTContents::~HncPOSTContents()
{
    // An abandoned upload must be joined here: destroying a joinable std::thread terminates the
    // process.
    if (state_->started && !state_->finished) state_->Finish();
}

hncStatus HncPOSTContents::SetURL(const char16_t* url)
{
    if (!url || !*url || state_->started) return HNC_ERR_FAILED;
    state_->url = Hnc::ToUtf8(url);
    return HNC_OK;
}

hncStatus HncPOSTContents::SetContentType(const char16_t* type)
{
    if (!type || !*type || state_->started) return HNC_ERR_FAILED;
    state_->contentType = Hnc::ToUtf8(type);
    return HNC_OK;
}

hncStatus HncPOSTContents::SetContentLength(uint64_t length)
{
    if (state_->started) return HNC_ERR_FAILED;
    state_->length = length;
    state_->lengthSet = true;
    return HNC_OK;
}

hncStatus HncPOSTContents::SetPasswordInfo(const HncPasswordSetting& passwords)
{
    if (state_->started) return HNC_ERR_FAILED;
    state_->passwords = std::make_unique<HncPasswordSetting>(passwords);
    return HNC_OK;
}

namespace {

// Runs the exchange: an optional HEAD for the challenge, then the POST whose
// body is read from the pipe the caller writes into.
void Send(const std::string& url, const std::string& type, uint64_t length,
          const HncPasswordSetting* passwords, int readEnd, GCancellable* cancel, hncStatus* result, std::string* answer)
{
    // Sent only when passwords are set; otherwise the POST goes out alone.
    Hnc::HttpRequest head;
    head.method = "HEAD";
    head.url = url;
    head.passwords = passwords;
    Hnc::HttpBodyStream body{readEnd, length, type, cancel};
    Hnc::HttpRequest post;
    post.method = "POST";
    post.url = url;
    post.passwords = passwords;
    post.maxBody = 64 * 1024;
    Hnc::HttpResponse response;
    *result = Hnc::HttpUpload(passwords ? &head : nullptr, post, body, response);
    // Any 2xx counts as success, so 201 or 204 keeps HNC_OK while 302 or 403 becomes an error
    // status.
    if (*result == HNC_OK && (response.status < 200 || response.status > 299))
        *result = HncStatusFromHttpStatus(response.status);
    *answer = response.body;
}

} // namespace

hncStatus HncPOSTContents::Write(const void* buffer, unsigned count, HncString* response)
{
    State& s = *state_;
    if (s.finished || s.url.empty() || !s.lengthSet || (count && !buffer)) return HNC_ERR_FAILED;
    // Checked before anything is sent, so a refused call leaves the upload usable: with length 10
    // and 8 written, 3 bytes fail but 2 still fit.
    if (s.written + count > s.length) return HNC_ERR_FAILED;
    if (!s.started) {
        int fds[2];
        // Close-on-exec keeps a child process from inheriting the write end, which would hold the
        // body open after Finish closes it.
        if (::pipe2(fds, O_CLOEXEC) != 0) return HNC_ERR_FAILED;
        s.writeEnd = fds[1];
        s.started = true;
        // The sender gets copies of the strings but plain pointers to the passwords, result and
        // answer. They stay valid because the setters refuse once started is set and Finish joins
        // before the State goes.
        s.sender = std::thread(Send, s.url, s.contentType, s.length, s.passwords.get(), fds[0], s.cancel, &s.result,
                               &s.answer);
    }
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t left = count;
    // SIGPIPE is kept away from the process: a closed pipe means the
    // exchange ended early, which the sender's status explains.
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    bool broken = false;
    while (left && !broken) {
        // Blocks while the pipe is full, so the caller is slowed to the pace of the exchange, and
        // may take only part of the bytes.
        const ssize_t n = ::write(s.writeEnd, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            broken = true;
            if (errno == EPIPE) {
                // The blocked signal is pending on this thread and must be consumed before the old
                // mask returns, or it would be delivered then. The zero timeout avoids waiting if
                // none is pending.
                const timespec none{0, 0};
                sigtimedwait(&pipeSignal, nullptr, &none);
            }
            break;
        }
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (broken) {
        s.Finish();
        // The generic failure covers a pipe that broke although the exchange itself reported
        // success.
        return s.result != HNC_OK ? s.result : HNC_ERR_FAILED;
    }
    // Counted only after the whole piece is in the pipe, so a broken write leaves the total short
    // and Finish cancels the exchange.
    s.written += count;
    if (s.written == s.length) {
        s.Finish();
        if (response) response->assign(Hnc::ToUtf16(s.answer));
        return s.result;
    }
    return HNC_OK;
}

hncStatus HncPOSTContents::WriteEnd()
{
    State& s = *state_;
    if (!s.started) {
        // Nothing written: only an empty body is complete.
        if (!s.lengthSet || s.length != 0) return HNC_ERR_FAILED;
        // With length 0 this starts the exchange and completes it in the same call, as 0 written
        // already equals the length.
        return Write(nullptr, 0, nullptr);
    }
    if (!s.finished) s.Finish();
    // After a completing Write this just repeats the stored result.
    if (s.written != s.length) return HNC_ERR_FAILED;
    return s.result;
}

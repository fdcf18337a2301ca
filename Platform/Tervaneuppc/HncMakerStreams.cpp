/*
 * Reads tab-separated line streams and an image byte stream over HTTP GET. The setters fill a
 * State from which each request is built when a stream is opened, so the URL has to be set first.
 * Lines arrive on the LineStream's thread, where they are split, checked and handed to the
 * caller's callback as a record, or as a null record with a status. Image bytes are pulled on the
 * caller's own thread instead, and a flag remembers that their end was reached.
 */
#include "HncMakerStreams.h"

#include "HncInternal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Cuts at most fields - 1 tabs, so the last field keeps any further ones: "7 TAB a TAB b" with
// fields 2 gives "7" and "a TAB b". Too few tabs give fewer fields, which callers detect by the
// size.
std::vector<std::string> SplitTabs(const std::string& line, std::size_t fields)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (out.size() + 1 < fields) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string::npos) break;
        out.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    out.push_back(line.substr(start));
    return out;
}

// Accepts a decimal int that fills the text to its end; *value is untouched on failure.
bool ReadInt(const std::string& text, int* value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // Without digits strtol leaves end at the start, so "-" fails here just as "12x" does.
    if (*end || number < INT32_MIN || number > INT32_MAX) return false;
    *value = static_cast<int>(number);
    return true;
}

} // namespace

// ---- HncFilmRoll -------------------------------------------------------------

struct HncFilmRoll::State {
    std::string indexUrl;
    std::string streamUrl;
    std::string seek; // "A,B,C,D" or empty
    // Requests borrow this pointer. Declared before both streams, it is destroyed after them.
    std::unique_ptr<HncPasswordSetting> passwords;
    Hnc::LineStream index;
    std::unique_ptr<Hnc::HttpStream> images;
    bool imagesEnded = false;

    // Serves the index and the image stream alike, so a seek position goes out with every request
    // opened after SeekByTime.
    Hnc::HttpRequest Request(const std::string& url) const
    {
        Hnc::HttpRequest request;
        request.url = url;
        request.passwords = passwords.get();
        if (!seek.empty()) request.headers.emplace_back("X-AV-Seek-Position", seek);
        return request;
    }
};

HncFilmRoll::HncFilmRoll() : state_(std::make_unique<State>()) { }
// Closing first means no callback can still run on the reader thread while the State is taken
// down.
HncFilmRoll::~HncFilmRoll() { Unsubscribe(); }

hncStatus HncFilmRoll::SetIndexFileURL(const char16_t* url)
{
    if (!url || !*url) return HNC_ERR_FAILED;
    state_->indexUrl = Hnc::ToUtf8(url);
    return HNC_OK;
}

hncStatus HncFilmRoll::SetFilmRollFileURL(const char16_t* url)
{
    if (!url || !*url) return HNC_ERR_FAILED;
    state_->streamUrl = Hnc::ToUtf8(url);
    return HNC_OK;
}

hncStatus HncFilmRoll::SeekByTime(unsigned a, unsigned b, unsigned c, unsigned d)
{
    // SeekByTime(0, 1, 30, 0) stores "0,1,30,0". An index stream already open keeps running from
    // its old position; only the image stream is dropped.
    state_->seek = std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
    state_->images.reset(); // the next read starts there
    // Otherwise a roll already read to its end would go on reporting the end instead of opening at
    // the new position.
    state_->imagesEnded = false;
    return HNC_OK;
}

hncStatus HncFilmRoll::SetPasswordInfo(const HncPasswordSetting& passwords)
{
    state_->passwords = std::make_unique<HncPasswordSetting>(passwords);
    return HNC_OK;
}

hncStatus HncFilmRoll::Subscribe(HncFilmRollIndexCallback callback, void* context)
{
    if (!callback || state_->indexUrl.empty()) return HNC_ERR_FAILED;
    // Captures the callback and context by value, since the handler runs on the reader thread
    // after Subscribe has returned.
    auto onLine = [callback, context](const std::string& line) {
        const std::vector<std::string> fields = SplitTabs(line, 6);
        HncFilmRollIndex record{};
        bool ok = fields.size() == 6 && ReadInt(fields[0], &record.number);
        // The ok test guards the indexing: a line with fewer than six fields never reaches
        // fields[2]. For "3 TAB Pier TAB 0 TAB 1 TAB 20 TAB 5" number is 3 and values are 0, 1,
        // 20, 5.
        for (int i = 0; ok && i < 4; ++i) ok = ReadInt(fields[2 + i], &record.values[i]);
        if (!ok) {
            callback(context, nullptr, HNC_ERR_MALFORMED);
            return;
        }
        const std::u16string text = Hnc::ToUtf16(fields[1]);
        // The text points into a local string, so a callback must copy what it wants to keep.
        record.text = text.c_str();
        callback(context, &record, HNC_OK);
    };
    auto onEnd = [callback, context](hncStatus status) {
        // A normal end gets its own code, because HNC_OK promises the callback a non-null record.
        callback(context, nullptr, status == HNC_OK ? HNC_FILMROLL_INDEX_END : status);
    };
    return state_->index.Open(state_->Request(state_->indexUrl), onLine, onEnd);
}

hncStatus HncFilmRoll::Unsubscribe()
{
    state_->index.Close();
    return HNC_OK;
}

hncStatus HncFilmRoll::GetImageData(void* buffer, unsigned length, int* received, int waitAll)
{
    if (!buffer || !received || state_->streamUrl.empty()) return HNC_ERR_FAILED;
    *received = 0;
    if (!state_->images) {
        // After the end, calls keep returning 0 bytes rather than fetching the roll again, until
        // SeekByTime or StopDataReception clears the flag.
        if (state_->imagesEnded) return HNC_OK;
        state_->images = std::make_unique<Hnc::HttpStream>();
        unsigned httpStatus = 0;
        hncStatus status = state_->images->Open(state_->Request(state_->streamUrl), &httpStatus);
        if (status == HNC_OK && httpStatus != 200) status = HncStatusFromHttpStatus(httpStatus);
        if (status != HNC_OK) {
            state_->images.reset();
            return status;
        }
    }
    char* out = static_cast<char*>(buffer);
    unsigned total = 0;
    // With waitAll and length 1000, reads of 600 and 400 bytes fill one call. If the stream ends
    // after the 600, this call returns 600 and the next one 0.
    while (total < length) {
        std::size_t got = 0;
        if (hncStatus status = state_->images->Read(out + total, length - total, &got); status != HNC_OK) return status;
        if (got == 0) {
            state_->images.reset();
            state_->imagesEnded = true;
            break;
        }
        total += static_cast<unsigned>(got);
        // Without waitAll the first piece is returned at once, however short.
        if (!waitAll) break;
    }
    *received = static_cast<int>(total);
    return HNC_OK;
}

hncStatus HncFilmRoll::StopDataReception()
{
    // Clears the end flag too, so the next GetImageData sends a fresh request, still with the last
    // seek position.
    state_->images.reset();
    state_->imagesEnded = false;
    return HNC_OK;
}

// ---- HncSENA -------------------------------------------------------------------

struct HncSENA::State {
    std::string url;
    std::unique_ptr<HncPasswordSetting> passwords;
    Hnc::LineStream stream;
};

HncSENA::HncSENA() : state_(std::make_unique<State>()) { }
// As for the film roll, the reader must be done before the State goes.
HncSENA::~HncSENA() { Unsubscribe(); }

hncStatus HncSENA::SetURL(const char16_t* url)
{
    if (!url || !*url) return HNC_ERR_FAILED;
    state_->url = Hnc::ToUtf8(url);
    return HNC_OK;
}

hncStatus HncSENA::SetPasswordInfo(const HncPasswordSetting& passwords)
{
    state_->passwords = std::make_unique<HncPasswordSetting>(passwords);
    return HNC_OK;
}

hncStatus HncSENA::Subscribe(HncSENACallback callback, void* context, HncString* subscriptionId)
{
    if (!callback || !subscriptionId || state_->url.empty()) return HNC_ERR_FAILED;
    Hnc::HttpRequest request;
    request.url = state_->url;
    request.passwords = state_->passwords.get();
    auto onLine = [callback, context](const std::string& line) {
        // Only the first tab separates, so a value may itself contain tabs.
        const std::vector<std::string> fields = SplitTabs(line, 2);
        HncSENANotification notification{};
        if (fields.size() != 2 || !ReadInt(fields[0], &notification.type)) {
            // A bad line is reported but does not close the stream from here.
            callback(context, nullptr, HNC_ERR_MALFORMED);
            return;
        }
        const std::u16string value = Hnc::ToUtf16(fields[1]);
        notification.value = value.c_str();
        callback(context, &notification, HNC_OK);
    };
    auto onEnd = [callback, context](hncStatus status) {
        callback(context, nullptr, status == HNC_OK ? HNC_SENA_STREAM_ENDED : status);
    };
    hncStatus status = state_->stream.Open(request, onLine, onEnd);
    if (status != HNC_OK) return status;
    // Reading has already started, so notifications can reach the callback before subscriptionId
    // is filled. The key is lower case because Headers() stores names that way.
    auto sid = state_->stream.Headers().find("sid");
    if (sid == state_->stream.Headers().end() || sid->second.empty()) {
        // Without an id the subscription is refused, and the running reader has to be stopped
        // before the error is returned.
        state_->stream.Close();
        return HNC_ERR_MALFORMED;
    }
    subscriptionId->assign(Hnc::ToUtf16(sid->second));
    return HNC_OK;
}

hncStatus HncSENA::Unsubscribe()
{
    state_->stream.Close();
    return HNC_OK;
}

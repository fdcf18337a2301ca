/*
 * Fetches the film roll images of a recording and follows its index, reporting both to the server
 * object the recording belongs to. For images, a worker thread opens the stream and
 * HmReadFilmRollStream parses its chunks into records, which go out in one notification. For the
 * index, CHmFilmRollIndexReader holds a subscription whose callback passes on one record at a time
 * through the recording. filmRollLock_ guards starting and stopping of both, and a new image
 * request first ends the one before it.
 */
#include "HmFilmRoll.h"

#include "HmContentServer.h"

#include "Base/Utf8.h"
#include "Tervaneuppc/HncMakerStreams.h"
#include "Tervaneuppc/HncPasswordSetting.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <system_error>

namespace {

constexpr unsigned kCidxBytes = 12;
constexpr unsigned kChunkHeaderBytes = 8;
constexpr unsigned kImageHeaderBytes = 12;
constexpr unsigned kIndexEntryBytes = 48;
// The end of a subscription that was closed on our side: nothing to tell.
constexpr hncStatus kIndexClosed = 78;

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters: 2C
// 01 00 00 gives 300.
uint32_t Le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Keeps the low 16 bits and extends their sign: 0x0140 gives 320, while 0xFFFF gives -1 converted
// to unsigned.
unsigned SignedHalf(uint32_t half) { return static_cast<unsigned>(static_cast<int>(static_cast<int16_t>(half))); }

struct Entry {
    std::array<unsigned char, kIndexEntryBytes> index{};
    bool hasImage = false;
    std::vector<unsigned char> image;
};

// What the chunks read so far add up to. The map keeps entries in ascending key order, and each
// key in withoutImage also has an entry.
struct Collected {
    bool haveHeader = false;
    unsigned char header[kImageHeaderBytes] = {};
    std::map<uint32_t, Entry> entries;
    std::set<uint32_t> withoutImage; // keys still waiting for a "vimg"
    int imagesSeen = 0;

    // Copies fixed sizes without checking, so the payload must already have passed MinimumPayload,
    // as ReadChunk sees to. Chunks with other tags are ignored.
    void Take(const char* tag, std::vector<unsigned char>& payload)
    {
        if (std::memcmp(tag, "ihdr", 4) == 0) {
            std::memcpy(header, payload.data(), kImageHeaderBytes);
            haveHeader = true;
        } else if (std::memcmp(tag, "vidx", 4) == 0) {
            const uint32_t key = Le32(payload.data());
            auto [at, inserted] = entries.try_emplace(key);
            if (!inserted) return; // a repeated key keeps its first entry
            std::memcpy(at->second.index.data(), payload.data(), kIndexEntryBytes);
            withoutImage.insert(key);
        } else if (std::memcmp(tag, "vimg", 4) == 0) {
            ++imagesSeen; // counts even when no entry takes it
            if (withoutImage.empty()) return;
            // An image carries no key here and goes to the lowest key still waiting: with 10 and
            // 20 waiting, the first image goes to 10 and the next to 20, whatever order the
            // entries came in.
            Entry& entry = entries[*withoutImage.begin()];
            withoutImage.erase(withoutImage.begin());
            entry.image.swap(payload);
            entry.hasImage = true;
        }
    }

    // The third header word holds two signed halves: 0x00F00140 gives 320 from the low half and
    // 240 from the high one. The index pointer skips the 4 key bytes. Without an "ihdr" chunk the
    // header values are zero.
    HM_FILMROLLIMAGE_INFO Build(uint32_t key, const Entry& entry) const
    {
        const uint32_t third = Le32(header + 8);
        HM_FILMROLLIMAGE_INFO info(reinterpret_cast<const char*>(header), Le32(header + 4), SignedHalf(third & 0xffff),
                                   SignedHalf(third >> 16), key, entry.index.data() + 4,
                                   static_cast<unsigned>(entry.image.size()), entry.image.data());
        return info;
    }
};

// The shortest payload each kept tag needs; anything shorter is a failure.
unsigned MinimumPayload(const char* tag)
{
    if (std::memcmp(tag, "ihdr", 4) == 0) return kImageHeaderBytes;
    if (std::memcmp(tag, "vidx", 4) == 0) return kIndexEntryBytes;
    // An empty "vimg" is accepted, and so is a chunk with an unknown tag, which is read and then
    // ignored.
    return 0;
}

// On kFailed the reception has already been stopped; kEnded means that no further header byte
// came.
enum Step { kNext, kEnded, kFailed };

// Reads exactly length bytes; a short or failing read stops the reception.
bool ReadAll(IHmFilmRollSource& source, void* buffer, unsigned length)
{
    int received = 0;
    if (source.Read(buffer, length, &received) == HNC_OK && received == static_cast<int>(length)) return true;
    source.StopReception();
    return false;
}

Step ReadChunk(IHmFilmRollSource& source, Collected& collected)
{
    unsigned char header[kChunkHeaderBytes];
    int received = 0;
    const hncStatus status = source.Read(header, kChunkHeaderBytes, &received);
    if (received == 0) return kEnded; // whatever the status says
    if (status != HNC_OK || received != static_cast<int>(kChunkHeaderBytes)) {
        source.StopReception();
        return kFailed;
    }
    char tag[5] = {};
    std::memcpy(tag, header, 4);
    const uint32_t length = Le32(header + 4);
    // Checked before the buffer is allocated, so a damaged length cannot ask for unlimited memory.
    // A "vidx" of 40 bytes fails here because Take copies 48.
    if (length > kHmFilmRollMaxPayload || length < MinimumPayload(tag)) {
        source.StopReception();
        return kFailed;
    }
    std::vector<unsigned char> payload(length);
    if (length && !ReadAll(source, payload.data(), length)) return kFailed;
    collected.Take(tag, payload);
    return kNext;
}

// The film roll's stream, as the worker reads it.
class StreamSource : public IHmFilmRollSource {
public:
    explicit StreamSource(HncFilmRoll& filmRoll) : filmRoll_(filmRoll) { }
    hncStatus Read(void* buffer, unsigned length, int* received) override
    {
        return filmRoll_.GetImageData(buffer, length, received, 1);
    }
    void StopReception() override { filmRoll_.StopDataReception(); }

private:
    // Not owned; the film roll must outlive this source.
    HncFilmRoll& filmRoll_;
};

bool GivePasswords(const std::vector<HM_PASSWORD_INFO>& passwords, HncPasswordSetting* setting)
{
    for (const HM_PASSWORD_INFO& entry : passwords)
        if (setting->AddPassword(HncPasswordSetting::Read, entry.id, entry.password) != HNC_OK) return false;
    return true;
}

} // namespace

// Returns 0 at the end of the stream or once enough images were seen, 1 after a failed read or bad
// chunk, and 2 when stopped. With 1 the entries collected so far are still handed over; with 2 the
// list may be empty or partial.
int HmReadFilmRollStream(IHmFilmRollSource& source, bool fromStart, int wanted, const std::function<bool()>& stopped,
                         std::vector<HM_FILMROLLIMAGE_INFO>* images)
{
    images->clear();
    Collected collected;
    int state = 0;
    bool reading = true;
    // Only a stream read from its start opens with this 12-byte block. Its content is not used,
    // but it must be consumed or the first chunk header would be read from the wrong place.
    if (fromStart) {
        unsigned char cidx[kCidxBytes];
        if (!ReadAll(source, cidx, kCidxBytes)) {
            state = 1;
            reading = false;
        } else if (stopped()) {
            return 2;
        }
    }
    while (reading) {
        // A wanted count of zero or less reads to the end. Entries that have no image yet are
        // delivered too, so the list can be longer than wanted.
        if (wanted > 0 && collected.imagesSeen >= wanted) {
            source.StopReception();
            break;
        }
        const Step step = ReadChunk(source, collected);
        if (step == kEnded) break;
        if (step == kFailed) {
            state = 1;
            break;
        }
        // Polled between chunks, so a read in progress finishes before a stop takes effect.
        if (stopped()) return 2;
    }
    images->reserve(collected.entries.size());
    for (const auto& [key, entry] : collected.entries) {
        if (stopped()) return 2;
        images->push_back(collected.Build(key, entry));
    }
    return state;
}

// ---- the index reader -------------------------------------------------------------

CHmFilmRollIndexReader::~CHmFilmRollIndexReader() { Stop(); }

int CHmFilmRollIndexReader::Start(CHmOrvelle* owner, const char16_t* url, const HM_TIME_POSITION* position,
                                  const HM_PASSWORD_INFO* passwords, int count)
{
    std::lock_guard lock(lock_);
    // One subscription at a time: a further call succeeds but leaves the running one as it is,
    // with its old URL and position.
    if (filmRoll_) return HM_OK;
    owner_ = owner;
    auto filmRoll = std::make_unique<HncFilmRoll>();
    if (filmRoll->SetIndexFileURL(url) != HNC_OK) return HM_FAILED;
    if (position && !position->IsAllZERO()) filmRoll->SeekByTime(position->v1, position->v2, position->v3, position->v4);
    if (count) {
        HncPasswordSetting setting;
        for (int i = 0; i < count; ++i) setting.AddPassword(HncPasswordSetting::Read, passwords[i].id, passwords[i].password);
        if (filmRoll->SetPasswordInfo(setting) != HNC_OK) return HM_FAILED;
    }
    // The subscription's thread may call back before Subscribe returns.
    filmRoll_ = filmRoll.get();
    // Only a busy answer is worth another attempt; any other failure ends the loop at once.
    for (int attempt = 1; attempt <= kSubscribeAttempts; ++attempt) {
        const hncStatus status = filmRoll->Subscribe(&CHmFilmRollIndexReader::OnIndex, this);
        if (status == HNC_OK) {
            // From here filmRoll_ is the owner, and Stop deletes it.
            filmRoll.release();
            return HM_OK;
        }
        if (status != HNC_ERR_BUSY) break;
    }
    // The local pointer frees the film roll on return, so the member must not keep its address.
    filmRoll_ = nullptr;
    return HM_FAILED;
}

int CHmFilmRollIndexReader::Stop()
{
    std::lock_guard lock(lock_);
    if (!filmRoll_) return HM_OK;
    // Unsubscribed before the delete, since the subscription calls back with this reader as its
    // context.
    filmRoll_->Unsubscribe();
    delete filmRoll_;
    filmRoll_ = nullptr;
    return HM_OK;
}

// Reports state 0 with a record, 1 for a failure and 2 for the end of the index.
void CHmFilmRollIndexReader::OnIndex(void* context, const HncFilmRollIndex* record, hncStatus status)
{
    auto* reader = static_cast<CHmFilmRollIndexReader*>(context);
    if (status == HNC_FILMROLL_INDEX_END) {
        reader->owner_->_NotifyGetFilmRollIndex(2, nullptr);
        return;
    }
    if (status == kIndexClosed) return;
    if (status != HNC_OK || !record) {
        reader->owner_->_NotifyGetFilmRollIndex(1, nullptr);
        return;
    }
    HM_FILMROLLINDEX_INFO info;
    info.number = record->number;
    // A missing text becomes an empty string, so info.text always points at a terminated string.
    const std::string text = record->text ? Discaro::Text::Utf16ToUtf8(record->text, U'?') : std::string();
    info.text = new char[text.size() + 1];
    std::memcpy(info.text, text.c_str(), text.size() + 1);
    std::memcpy(info.values, record->values, sizeof info.values);
    // The record is a local that ends with this call, so a receiver must copy what it wants to
    // keep.
    reader->owner_->_NotifyGetFilmRollIndex(0, &info);
}

// ---- the recording ---------------------------------------------------------------------

CHmOrvelle::CHmOrvelle() { SetContentType(HM_CONTENT_RECORDED_VIDEO); }

// Copies the item's values only; a running subscription or worker stays with the original.
CHmOrvelle::CHmOrvelle(const CHmOrvelle& other) : CHmContentItem(other) { }

CHmOrvelle& CHmOrvelle::operator=(const CHmOrvelle& other)
{
    CHmContentItem::operator=(other);
    return *this;
}

CHmOrvelle::~CHmOrvelle()
{
    // The worker reads this object's properties, so it is joined before they go. This call takes
    // filmRollLock_ itself and therefore comes before the lock below.
    StopGetFilmRollImageData();
    std::lock_guard lock(filmRollLock_);
    delete indexReader_;
    indexReader_ = nullptr;
}

// Asks for the count first and then fills that many entries, trimming to the count the second call
// reports. An empty list stands for no passwords as well as for a failed call.
std::vector<HM_PASSWORD_INFO> CHmOrvelle::NeededPasswords()
{
    int count = 0;
    if (GetPassword(nullptr, &count) != HM_OK || count <= 0) return {};
    std::vector<HM_PASSWORD_INFO> entries(static_cast<std::size_t>(count));
    if (GetPassword(entries.data(), &count) != HM_OK) return {};
    entries.resize(static_cast<std::size_t>(std::max(count, 0)));
    return entries;
}

int CHmOrvelle::StartGetFilmRollIndex(HM_TIME_POSITION* position)
{
    HmWString url;
    if (GetPropertyByName(u"av:contentIndexURI", &url) != HM_OK) return HM_FAILED;
    const std::vector<HM_PASSWORD_INFO> passwords = NeededPasswords();
    std::lock_guard lock(filmRollLock_);
    if (!indexReader_) indexReader_ = new CHmFilmRollIndexReader;
    if (indexReader_->Start(this, url.c_str(), position, passwords.data(), static_cast<int>(passwords.size())) ==
        HM_OK)
        return HM_OK;
    // A reader that did not start is not kept, so StopGetFilmRollIndex then answers HM_FAILED, as
    // it does when nothing was started.
    delete indexReader_;
    indexReader_ = nullptr;
    return HM_FAILED;
}

int CHmOrvelle::StopGetFilmRollIndex()
{
    std::lock_guard lock(filmRollLock_);
    if (!indexReader_) return HM_FAILED;
    indexReader_->Stop();
    delete indexReader_;
    indexReader_ = nullptr;
    return HM_OK;
}

int CHmOrvelle::_NotifyGetFilmRollIndex(int state, HM_FILMROLLINDEX_INFO* info)
{
    if (!GetServer()) return HM_FAILED;
    return GetServer()->NotifyFilmRollIndexEvent(static_cast<HM_GETFILMROLLINDEX_STATE>(state), this, info);
}

int CHmOrvelle::GetFilmRollImageData(HM_TIME_POSITION* position, int count)
{
    std::lock_guard lock(filmRollLock_);
    // From the worker's own notification the running request cannot be
    // waited for.
    if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) return HM_FAILED;
    StopWorker();
    count_ = count;
    // A null position repeats the last one given. The worker gets its own copy, so later requests
    // do not alter a running one.
    if (position) position_ = *position;
    try {
        worker_ = std::thread([this, at = position_, count] { FilmRollWorker(at, count); });
    } catch (const std::system_error&) {
        return HM_FAILED;
    }
    return HM_OK;
}

int CHmOrvelle::StopGetFilmRollImageData()
{
    std::lock_guard lock(filmRollLock_);
    // From the worker's own notification: it is ending anyway.
    if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) return HM_OK;
    StopWorker();
    return HM_OK;
}

// The caller holds filmRollLock_. A worker that has finished is still joinable and must be joined
// too, because assigning to a joinable std::thread ends the process. The flag is cleared only
// after the join, or the next worker would stop at once.
void CHmOrvelle::StopWorker()
{
    if (!worker_.joinable()) return;
    stop_ = true;
    worker_.join();
    stop_ = false;
}

void CHmOrvelle::FilmRollWorker(HM_TIME_POSITION position, int count)
{
    std::vector<HM_FILMROLLIMAGE_INFO> images;
    // Stays 1 unless the stream is actually read, so a missing URL or a refused seek is reported
    // as a failure with no images.
    int state = 1;
    HmWString url;
    if (GetPropertyByName(u"av:filmrollURI", &url) == HM_OK) {
        HncFilmRoll filmRoll;
        const std::vector<HM_PASSWORD_INFO> passwords = NeededPasswords();
        if (!passwords.empty()) {
            HncPasswordSetting setting;
            // A setting the film roll refuses ends the request unheard.
            if (!GivePasswords(passwords, &setting) || filmRoll.SetPasswordInfo(setting) != HNC_OK) return;
        }
        // An all-zero position means the beginning: no seek is made, and the reader expects the
        // leading block.
        const bool fromStart = position.IsAllZERO();
        if (filmRoll.SetFilmRollFileURL(url.c_str()) == HNC_OK &&
            (fromStart || filmRoll.SeekByTime(position.v1, position.v2, position.v3, position.v4) == HNC_OK)) {
            StreamSource source(filmRoll);
            state = HmReadFilmRollStream(source, fromStart, count, [this] { return stop_.load(); }, &images);
        }
    }
    // The pointers refer to elements of images, which is not changed after this. They are valid
    // only until the notification returns.
    std::vector<HM_FILMROLLIMAGE_INFO*> pointers;
    pointers.reserve(images.size());
    for (HM_FILMROLLIMAGE_INFO& image : images) pointers.push_back(&image);
    if (GetServer())
        GetServer()->NotifyFilmRollEvent(static_cast<HM_GETFILMROLL_STATE>(state), this, pointers.data(),
                                         static_cast<int>(pointers.size()));
}

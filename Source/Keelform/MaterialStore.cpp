// The materials of source files as the media library and the picture
// toolkit measure them, and the cache that keeps one of each per file.
#include "MaterialStore.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "AudioFileAnalyzer.h"
#include "Base/Utf8.h"
#include "Com/Object.h"
#include "ImageToolkit/Fit/ImageFit.h"
#include "ImageToolkit/TEffectImage.h"
#include "ImageToolkit/TImage.h"
#include "QltMediaObject/IQltMediaObject.h"
#include "Utility/Exceptions.h"
#include "Utility/LFileUtility.h"
#include "Utility/LFrame.h"

namespace Varnis {

namespace {

std::string systemText(const LString& text)
{
    return Discaro::Text::Utf16ToUtf8(text.str(), 0xFFFD);
}

constexpr int THUMBNAIL_BOX = 80;
constexpr std::uint32_t SYSTEM_UNKNOWN = 255;

// Reference counting shared by the three kinds: a material in a store is
// released under the store's lock.
template <class Base>
class Stocked : public Base {
public:
    explicit Stocked(const LFile& file) : m_file(file) { }

    void AddReference() override { m_references.fetch_add(1); }
    // A material in a store is released through the store, because the drop to zero and the
    // removal from the map have to happen under one lock; otherwise a lookup could hand out a
    // material that is about to be deleted. A material outside a store counts on its own and
    // deletes itself at zero.
    void Release() override
    {
        if (MaterialStore* store = m_store.load()) {
            store->ReleaseMaterial(this);
            return;
        }
        if (m_references.fetch_sub(1) == 1) delete this;
    }
    const LFile& GetFile() const override { return m_file; }
    void SetFile(const LFile& file) override { m_file = file; }

    // For the store, under its lock.
    int DropReference() { return m_references.fetch_sub(1) - 1; }
    void SetStore(MaterialStore* store) { m_store.store(store); }
    void Destroy() { delete this; }

protected:
    ~Stocked() override = default;

private:
    LFile m_file;
    // Starts at one: the reference of whoever creates the material.
    std::atomic<int> m_references{1};
    std::atomic<MaterialStore*> m_store{nullptr};
};

// One file per format number; the first recorded stays.
template <class Kind>
class ConvertedFileMap {
public:
    bool Get(Kind kind, LFile& file) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_files.find(static_cast<std::int32_t>(kind));
        if (it == m_files.end()) return false;
        // Copied out under the lock, so the caller's file stays good when the entry is removed
        // later. When nothing is recorded, file is left untouched.
        file = it->second;
        return true;
    }
    void Add(Kind kind, const LFile& file)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // emplace does nothing when the kind is already there, so a new file for a kind needs
        // Remove or Clear before it.
        m_files.emplace(static_cast<std::int32_t>(kind), file);
    }
    void Remove(Kind kind)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_files.erase(static_cast<std::int32_t>(kind));
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_files.clear();
    }

private:
    mutable std::mutex m_lock;
    std::map<std::int32_t, LFile> m_files;
};

// ---- Audio -------------------------------------------------------------------------------

class StockedMaterialAudio final : public Stocked<MaterialAudio> {
public:
    StockedMaterialAudio(const LFile& file, const AudioFileInformation& information)
        : Stocked(file), m_information(information)
    {
        // The source counts as the file of its own format, so a search for that format finds it
        // without a conversion. ClearConvertedFiles drops this entry too.
        m_converted.Add(information.format, file);
    }
    std::uint32_t GetDuration() const override { return m_information.duration; }
    std::uint32_t GetSamplingRate() const override { return m_information.samplingRate; }
    LAudioFormat GetAudioFormat() const override { return m_information.format; }
    bool FindConvertedFile(LAudioFormat kind, LFile& file) override { return m_converted.Get(kind, file); }
    void AddConvertedFile(LAudioFormat kind, const LFile& file) override { m_converted.Add(kind, file); }
    void ClearConvertedFiles() override { m_converted.Clear(); }

private:
    ~StockedMaterialAudio() override { m_converted.Clear(); }
    const AudioFileInformation m_information;
    ConvertedFileMap<LAudioFormat> m_converted;
};

// ---- Picture -----------------------------------------------------------------------------

// The picture of the file read whole and its thumbnail (at most 80 x 80,
// its proportions kept), with the picture's size; null when either fails.
std::unique_ptr<TImage> readThumbnail(const LFile& file, int& width, int& height)
{
    const LString shortPath = LFileUtility::ConvertToShortFilename(file.GetPathName().str().c_str());
    TImage* loaded = nullptr;
    if (FAILED(TImage::LoadFromFile(systemText(shortPath).c_str(), &loaded)) || !loaded) return nullptr;
    std::unique_ptr<TImage> picture(loaded);
    const int w = picture->GetWidth();
    const int h = std::abs(picture->GetHeight());
    // A picture without a side has no thumbnail to fit.
    if (w <= 0 || h <= 0) return nullptr;
    // The longer side becomes 80 and the other follows, truncated: 4000x3000 gives 80x60. Smaller
    // pictures are enlarged the same way, 40x20 to 80x40. A very flat one would lose its short
    // side, as 1000x5 gives 5 * 80 / 1000 = 0, so each side is raised to at least 1.
    int tw = THUMBNAIL_BOX;
    int th = THUMBNAIL_BOX;
    if (h < w) th = static_cast<int>(std::int64_t{h} * THUMBNAIL_BOX / w);
    if (w < h) tw = static_cast<int>(std::int64_t{w} * THUMBNAIL_BOX / h);
    tw = std::max(tw, 1);
    th = std::max(th, 1);
    if (picture->GetBitCount() != 24 && FAILED(TEffectImage::ConvertDepth(*picture, 24))) return nullptr;
    auto thumbnail = std::make_unique<TImage>();
    thumbnail->UseMemoryDib();
    if (!thumbnail->Create(tw, th, 24)) return nullptr;
    if (FAILED(FitImageToBox(*thumbnail, *picture))) return nullptr;
    // Set only on success, so a failed read leaves the caller's values alone.
    width = w;
    height = h;
    return thumbnail;
}

class StockedMaterialPicture final : public Stocked<MaterialPicture> {
public:
    // Without a thumbnail, the picture is read when the thumbnail is first
    // asked for.
    StockedMaterialPicture(const LFile& file, int width, int height, std::unique_ptr<TImage> thumbnail)
        : Stocked(file), m_width(width), m_height(height), m_deferred(!thumbnail), m_thumbnail(std::move(thumbnail))
    { }
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    // Threads asking at the same time wait on the lock, so one of them reads the picture and the
    // rest get its result. The reference answered points into the material and holds as long as
    // the caller keeps its reference to the material, since the thumbnail is not replaced once
    // made.
    TImage& GetThumbnailImage() override
    {
        std::lock_guard<std::mutex> hold(m_thumbnailLock);
        if (m_deferred) {
            // Read once: a picture that fails now has no thumbnail from then on.
            m_deferred = false;
            int w = 0, h = 0;
            m_thumbnail = readThumbnail(m_source, w, h);
        }
        if (!m_thumbnail) throw NullPointerException("MaterialPicture::GetThumbnailImage");
        return *m_thumbnail;
    }
    // Made by Create with its thumbnail, or by CreateOfSize of a picture
    // known to read, whose glyphs (a clone's too) are refused only when
    // their thumbnail is asked for and the read fails after all.
    void RequireThumbnailImage() override { }
    TImage* LoadImage() override
    {
        TImage* picture = nullptr;
        return SUCCEEDED(TImage::LoadFromFile(systemText(GetFile().GetPathName()).c_str(), &picture)) ? picture
                                                                                                      : nullptr;
    }

private:
    ~StockedMaterialPicture() override = default;
    // Fixed at creation: a deferred thumbnail is read from here, while LoadImage follows the file
    // that SetFile puts in. The base is built before the members, so GetFile already answers at
    // this point.
    const LFile m_source{GetFile()};
    const int m_width;
    const int m_height;
    std::mutex m_thumbnailLock;
    // Must stay declared before m_thumbnail: members are initialised in declaration order, and the
    // test for a missing thumbnail has to run before the pointer is moved away. The other way
    // round, each picture would count as deferred and be read a second time.
    bool m_deferred;
    std::unique_ptr<TImage> m_thumbnail;
};

// ---- Video -------------------------------------------------------------------------------

// One reference to a media object, given back when it goes.
class MediaReference {
public:
    // Takes over a reference the caller already has, without adding one, which suits what
    // MediaObjectCache::Get answers. A copy would release it twice, hence the deleted copy
    // operations.
    explicit MediaReference(IQltMediaObject* media) : m_media(media) { }
    ~MediaReference()
    {
        if (m_media) m_media->Release();
    }
    MediaReference(const MediaReference&) = delete;
    MediaReference& operator=(const MediaReference&) = delete;
    IQltMediaObject* get() const { return m_media; }
    IQltMediaObject* operator->() const { return m_media; }

private:
    IQltMediaObject* m_media;
};

class StockedMaterialVideo final : public Stocked<MaterialVideo> {
public:
    explicit StockedMaterialVideo(const LFile& file) : Stocked(file) { }

    void Analyze(IQltMediaObject* media);

    std::int32_t GetRecordingTime() const override { return m_recordingTime; }
    std::uint32_t GetFrameDuration() const override
    {
        if (m_system == 0) return LFrame::NTSC_FRAME;
        if (m_system == 1) return LFrame::PAL_FRAME;
        return 0;
    }
    std::uint32_t GetDuration() const override { return m_duration; }
    std::uint32_t GetFrameCount() const override { return m_frameCount; }
    int GetWidth() const override { return static_cast<int>(m_width); }
    int GetHeight() const override { return static_cast<int>(m_height); }
    std::uint32_t GetBitRate() const override { return m_bitRate; }
    std::uint32_t GetVideoStreamBitRate() const override { return m_videoBitRate; }
    LVideoFormat GetVideoFormat() const override { return m_format; }
    bool GetAudioFlag() const override { return m_audioFlag; }
    bool IsBilingual() const override { return m_audioFlag; }
    bool IsRegulationRequired() const override { return m_regulation; }
    bool IsReencodingRequired() const override { return m_reencoding; }
    bool IsNormalAspect() const override { return m_aspectWidth == 4 && m_aspectHeight == 3; }
    bool IsWideAspect() const override { return m_aspectWidth == 16 && m_aspectHeight == 9; }
    bool IsNtsc() const override { return m_system == 0; }
    bool IsPal() const override { return m_system == 1; }
    bool HasAc3Audio() override
    {
        MediaReference media(MediaObjectCache::Get(GetSourceFile()));
        auto* mpeg = dynamic_cast<IQltMpegMediaObject*>(media.get());
        return mpeg && mpeg->GetAudioType() == QLT_AUDIO_AC3;
    }
    TImage* GetSnapshotImage(std::uint32_t frame, int width, int height) override;
    bool FindConvertedFile(LVideoFormat kind, LFile& file) override { return m_converted.Get(kind, file); }
    void AddConvertedFile(LVideoFormat kind, const LFile& file) override { m_converted.Add(kind, file); }
    void RemoveConvertedFile(LVideoFormat kind) override { m_converted.Remove(kind); }
    void ClearConvertedFiles() override { m_converted.Clear(); }

    const LFile& GetSourceFile() const { return m_source; }

private:
    ~StockedMaterialVideo() override { m_converted.Clear(); }

    const LFile m_source{GetFile()};
    std::int32_t m_recordingTime = 0;
    std::uint32_t m_aspectWidth = 0;
    std::uint32_t m_aspectHeight = 0;
    std::uint32_t m_system = SYSTEM_UNKNOWN;
    std::uint32_t m_duration = 0;
    std::uint32_t m_frameCount = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    bool m_audioFlag = false;
    LVideoFormat m_format = VIDEO_FORMAT_UNKNOWN;
    std::uint32_t m_bitRate = 0;
    std::uint32_t m_videoBitRate = 0;
    ConvertedFileMap<LVideoFormat> m_converted;
    bool m_regulation = false;
    bool m_reencoding = false;
};

std::int32_t recordingTimeOf(IQltMediaObject* media, const LFile& file)
{
    std::tm date{};
    bool dated = false;
    if (auto* dv = dynamic_cast<IQltRawDvMediaObject*>(media))
        dated = dv->GetRecordingDate(&date);
    else if (auto* mpeg = dynamic_cast<IQltMpegMediaObject*>(media))
        dated = mpeg->GetRecordingDate(&date);
    if (dated) {
        // The date has no daylight-saving mark. With -1 mktime works it out for the local time;
        // the 0 from the cleared structure would mean standard time and shift summer recordings by
        // an hour.
        date.tm_isdst = -1;
        return static_cast<std::int32_t>(std::mktime(&date));
    }
    return static_cast<std::int32_t>(file.GetCreationTime());
}

// Copies the measurements out of the media object, so GetDuration, GetWidth and the like answer
// without opening the file. It has to run before the material is handed out, since the fields hold
// only their defaults until then. The media object is not kept.
void StockedMaterialVideo::Analyze(IQltMediaObject* media)
{
    m_recordingTime = recordingTimeOf(media, m_source);
    // GetAspectDen gives the width side of the ratio and GetAspectNum the height side, so a wide
    // picture is stored as 16 and 9.
    m_aspectWidth = LQltUtility::GetAspectDen(media);
    m_aspectHeight = LQltUtility::GetAspectNum(media);
    const std::uint32_t system = media->GetVideoSystem();
    m_system = system == 0 || system == 1 ? system : SYSTEM_UNKNOWN;
    m_frameCount = media->GetFrameCount();
    // Frames times frame length over time scale gives seconds, times 1000 milliseconds: 300 frames
    // of length 1001 at scale 30000 make 10010 ms. The 64-bit start keeps long files from
    // overflowing, and a scale of 0 leaves the duration at 0 instead of dividing by it.
    const std::uint32_t scale = media->GetTimeScale();
    if (scale != 0)
        m_duration = static_cast<std::uint32_t>(std::uint64_t{m_frameCount} * media->GetFrameLength() * 1000 / scale);
    m_width = media->GetWidth();
    m_height = media->GetHeight();
    m_audioFlag = media->GetAudioFlag() != 0;
    m_regulation = media->GetRegulationFlag() != 0;
    if (auto* mpeg = dynamic_cast<IQltMpegMediaObject*>(media)) m_reencoding = !mpeg->IsDvdVideo();
    m_format = LQltUtility::GetVideoFormat(media);
    m_bitRate = media->GetBitRate();
    if (IQltVideoStream* stream = media->GetVideoStream(0)) {
        m_videoBitRate = stream->GetBitRate();
        auto* mpegStream = dynamic_cast<IQltMpegVideoStream*>(stream);
        const std::uint64_t ms = stream->GetDuration();
        // The file's average rate scaled by 1009/1024, less the sound; a
        // stream of no length keeps the rate it reports.
        if (mpegStream && mpegStream->GetRateMode() == 1 && ms != 0) {
            std::int64_t size = 0;
            try {
                size = m_source.GetFileSize();
            } catch (...) {
                size = 0;
            }
            // Bytes times 8000 over milliseconds is bits per second, and 8000 / 1024 is 125 / 16,
            // which gives the constants. 10000000 bytes over 10000 ms make 7882812; sound of
            // 448000 leaves 7434812.
            const std::int64_t estimate = size * 1009 * 125 / static_cast<std::int64_t>(ms * 16) -
                static_cast<std::int64_t>(media->GetAudioBitRate());
            // Clamped before the cast, because a sound rate above the estimate would turn a
            // negative number into a huge unsigned one.
            m_videoBitRate = static_cast<std::uint32_t>(std::clamp<std::int64_t>(estimate, 0, 0xFFFFFFFFll));
        }
    }
}

// Decodes the frame at the footage's own size and scales it afterwards when another size is asked
// for. A zero side throws while a negative one answers null, so callers have to be ready for both.
TImage* StockedMaterialVideo::GetSnapshotImage(std::uint32_t frame, int width, int height)
{
    if (width == 0 || height == 0) throw IllegalArgumentException("MaterialVideo::createSnapshotImage");
    if (width < 0 || height < 0) return nullptr;
    if (frame > m_frameCount) frame = m_frameCount;
    MediaReference media(MediaObjectCache::Get(m_source));
    if (!media.get()) return nullptr;
    auto full = std::make_unique<TImage>();
    full->UseMemoryDib();
    if (m_width == 0 || m_height == 0 || !full->Create(GetWidth(), GetHeight(), 24)) return nullptr;
    BITMAPINFOHEADER header{};
    std::uint32_t size = static_cast<std::uint32_t>(full->GetStride()) * m_height;
    std::uint32_t reserved = 0;
    if (media->GetFramePicture(frame, &header, full->GetBits(), &size, &reserved) != QLT_OK) return nullptr;
    if (width == GetWidth() && height == GetHeight()) return full.release();

    auto scaled = std::make_unique<TImage>();
    scaled->UseMemoryDib();
    if (!scaled->Create(width, height, 24)) return full.release();
    std::memset(scaled->GetBits(), 0, static_cast<std::size_t>(scaled->GetStride()) * static_cast<std::size_t>(height));
    if (IsWideAspect()) {
        // 16:9 footage fills the width and three quarters of the height, centred between black
        // bars, which keeps its proportions in a 4:3 target: 320x240 gets a 320x180 picture
        // starting at row 30.
        const int pictureHeight = height * 3 / 4;
        TEffectImage::StretchCopy(*scaled, 0, (height - pictureHeight) / 2, width, pictureHeight, *full);
    } else {
        TEffectImage::StretchCopy(*scaled, 0, 0, width, height, *full);
    }
    return scaled.release();
}

// Full-height pictures 720 or 704 wide pass in either aspect; 352 wide passes for 4:3 alone, at
// full or half height. For PAL that is 576 or 288 lines, so 352x288 passes in 4:3 and is refused
// in 16:9. A system other than 0 or 1 has no line count and fails.
bool pictureSizeRule(std::uint32_t system, std::uint32_t width, std::uint32_t height, bool fourThree)
{
    const std::uint32_t lines = system == 0 ? 480 : system == 1 ? 576 : 0;
    if (lines == 0) return false;
    if ((width == 720 || width == 704) && height == lines) return true;
    return fourThree && width == 352 && (height == lines || height == lines / 2);
}

} // namespace

// ---- Checker -----------------------------------------------------------------------------

DvdVideoChecker::DvdVideoChecker(IQltMediaObject* media) : m_media(media)
{
    if (m_media) m_media->AddRef();
}

DvdVideoChecker::~DvdVideoChecker()
{
    if (m_media) m_media->Release();
}

// Aspect and system are required of every kind of media; bit rate and picture size are looked at
// only for MPEG streams. Media that reports itself as MPEG but lacks the MPEG interface is
// refused, since its stream type cannot be asked.
bool DvdVideoChecker::IsSupported()
{
    if (!m_media) return false;
    const std::uint32_t w = m_media->GetAspectDen();
    const std::uint32_t h = m_media->GetAspectNum();
    const bool fourThree = w == 4 && h == 3;
    if (!fourThree && !(w == 16 && h == 9)) return false;
    const std::uint32_t system = m_media->GetVideoSystem();
    if (system != 0 && system != 1) return false;
    if (m_media->GetMediaKind() != QLT_KIND_MPEG) return true;
    auto* mpeg = dynamic_cast<IQltMpegMediaObject*>(m_media);
    if (!mpeg) return false;
    const std::uint32_t width = m_media->GetWidth();
    const std::uint32_t height = m_media->GetHeight();
    switch (mpeg->GetStreamType()) {
    case QLT_MPEG_TYPE_MPEG1:
        return m_media->GetBitRate() < 1856000 && width == 352 && (height == 240 || height == 288);
    case QLT_MPEG_TYPE_MPEG2: {
        IQltVideoStream* stream = m_media->GetVideoStream(0);
        if (!stream) return false;
        // The limit of 9000000 applies to the video stream unless the sound is AC-3; exactly
        // 9000000 still passes.
        if (mpeg->GetAudioType() != QLT_AUDIO_AC3 && stream->GetBitRate() > 9000000) return false;
        return pictureSizeRule(system, width, height, fourThree);
    }
    case QLT_MPEG_TYPE_TAPE_TS: return pictureSizeRule(system, width, height, fourThree);
    default: return true;
    }
}

// ---- Media-object ring -------------------------------------------------------------------

namespace {

// A fixed set of open media objects shared by the process. Slots are refilled in turn, so the one
// filled longest ago is replaced first, however often it was found since.
struct Ring {
    std::mutex lock;
    struct Holder {
        LFile file;
        IQltMediaObject* media = nullptr;
    } slots[MediaObjectCache::SLOTS];
    int next = 0;

    ~Ring()
    {
        for (Holder& holder : slots)
            if (holder.media) holder.media->Release();
    }
};

Ring& ring()
{
    static Ring instance;
    return instance;
}

} // namespace

// Answers an open media object with a reference that the caller must release, whether it was found
// or newly opened. The lock covers the search and the storing but not the opening, so a slow file
// does not hold up other callers; in return two threads that miss together may each open the file
// and fill a slot with it.
IQltMediaObject* MediaObjectCache::Get(const LFile& file)
{
    Ring& r = ring();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        for (auto& holder : r.slots) {
            if (holder.media && holder.file == file) {
                // Added under the lock; after it, another thread could replace the slot and
                // release the object first.
                holder.media->AddRef();
                return holder.media;
            }
        }
    }
    const LString shortPath = LFileUtility::ConvertToShortFilename(file.GetPathName().str().c_str());
    Discaro::Com::Ptr<IQltMediaObject> media; // the caller's
    if (QltCreateMediaObjectW(shortPath.str().c_str(), media.Out()) != QLT_OK || !media) return nullptr;
    auto* mpeg = dynamic_cast<IQltMpegMediaObject*>(media.Get());
    // Just MPEG-1 and MPEG-2 streams are kept; other media, such as AVI, is opened afresh on each
    // call and belongs to the caller alone.
    const bool cacheable = media->GetMediaKind() == QLT_KIND_MPEG && mpeg &&
        (mpeg->GetStreamType() == QLT_MPEG_TYPE_MPEG1 || mpeg->GetStreamType() == QLT_MPEG_TYPE_MPEG2);
    if (!cacheable) return media.Detach();
    // The holder keeps a reference of its own; the one it drops goes once
    // the lock is left.
    Discaro::Com::Ptr<IQltMediaObject> dropped;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        auto& holder = r.slots[r.next];
        dropped = Discaro::Com::Ptr<IQltMediaObject>(holder.media);
        holder.file = file;
        // The copy adds the slot's reference and Detach leaves it there, while media keeps the one
        // that goes to the caller.
        holder.media = Discaro::Com::Ptr<IQltMediaObject>(media).Detach();
        r.next = (r.next + 1) % SLOTS;
    }
    dropped.Reset();
    return media.Detach();
}

// Empties the slots under the lock and releases the objects after it. An object that someone still
// uses stays open until that user's reference goes.
void MediaObjectCache::Clear()
{
    Ring& r = ring();
    IQltMediaObject* dropped[SLOTS] = {};
    {
        std::lock_guard<std::mutex> hold(r.lock);
        for (int i = 0; i < SLOTS; ++i) {
            dropped[i] = r.slots[i].media;
            r.slots[i] = Ring::Holder{};
        }
    }
    for (IQltMediaObject* media : dropped)
        if (media) media->Release();
}

int MediaObjectCache::Occupied()
{
    Ring& r = ring();
    std::lock_guard<std::mutex> hold(r.lock);
    return static_cast<int>(std::count_if(std::begin(r.slots), std::end(r.slots),
                                          [](const Ring::Holder& h) { return h.media != nullptr; }));
}

// ---- Creation ----------------------------------------------------------------------------

MaterialVideo* MaterialVideo::Create(const LFile& file, int system, int aspect, bool validate)
{
    const std::string path = systemText(file.GetPathName());
    MediaReference media(MediaObjectCache::Get(file));
    if (!media.get()) throw UnsupportedVideoFileException(path);
    // The order decides which exception a file with several faults gets: a clip of 500 ms in the
    // wrong system is reported as too short. The aspect is tested before the system. A system
    // other than 0 or 1 accepts both.
    if (validate) {
        if (media->GetMediaKind() == QLT_KIND_AVI && media->GetAudioSamplingRate() == 44100)
            throw UnsupportedVideoFileException(path);
        IQltVideoStream* stream = media->GetVideoStream(0);
        if (!stream) throw UnsupportedVideoFileException(path);
        if (stream->GetDuration() < 1000) throw TooShortMediaDurationException(path);
        if (!DvdVideoChecker(media.get()).IsSupported()) throw UnsupportedVideoFileException(path);
        const std::uint32_t w = LQltUtility::GetAspectDen(media.get());
        const std::uint32_t h = LQltUtility::GetAspectNum(media.get());
        const bool aspectOk = aspect == 2 || (aspect == 0 && w == 4 && h == 3) || (aspect == 1 && w == 16 && h == 9);
        if (!aspectOk) throw IllegalVideoAspectException(path);
        if ((system == 0 || system == 1) && media->GetVideoSystem() != static_cast<std::uint32_t>(system))
            throw IllegalVideoSystemException(path);
    }
    auto* material = new StockedMaterialVideo(file);
    material->Analyze(media.get());
    material->AddConvertedFile(material->GetVideoFormat(), file);
    return material;
}

void MaterialVideo::ClearMediaObjectCache()
{
    MediaObjectCache::Clear();
}

MaterialAudio* MaterialAudio::Create(const LFile& file)
{
    AudioAnalysisContext context{file, {}};
    if (!AnalyzeAudioFile(context)) return nullptr;
    if (context.information.format == AUDIO_FORMAT_UNKNOWN || context.information.duration == 0)
        throw UnsupportedAudioFileException(systemText(file.GetFileName()));
    return new StockedMaterialAudio(file, context.information);
}

MaterialPicture* MaterialPicture::Create(const LFile& file)
{
    int w = 0, h = 0;
    std::unique_ptr<TImage> thumbnail = readThumbnail(file, w, h);
    if (!thumbnail) return nullptr;
    return new StockedMaterialPicture(file, w, h, std::move(thumbnail));
}

MaterialPicture* MaterialPicture::CreateOfSize(const LFile& file, int width, int height)
{
    if (width <= 0 || height <= 0) return nullptr;
    // The null thumbnail puts the material in deferred mode: the file is not opened until
    // GetThumbnailImage or LoadImage.
    return new StockedMaterialPicture(file, width, height, nullptr);
}

// ---- The store ---------------------------------------------------------------------------

namespace {

MaterialStore::Kind kindOf(Material* material)
{
    if (dynamic_cast<MaterialVideo*>(material)) return MaterialStore::VIDEO;
    if (dynamic_cast<MaterialAudio*>(material)) return MaterialStore::AUDIO;
    return MaterialStore::PICTURE;
}

template <class M>
Stocked<M>* asStocked(Material* material)
{
    return dynamic_cast<Stocked<M>*>(material);
}

// The store's reference operations on any of the three kinds.
int dropReference(Material* material)
{
    if (auto* v = asStocked<MaterialVideo>(material)) return v->DropReference();
    if (auto* a = asStocked<MaterialAudio>(material)) return a->DropReference();
    if (auto* p = asStocked<MaterialPicture>(material)) return p->DropReference();
    // A class not derived from Stocked answers 1, which ReleaseMaterial takes as still in use, so
    // it is neither removed nor deleted.
    return 1;
}

void setStore(Material* material, MaterialStore* store)
{
    if (auto* v = asStocked<MaterialVideo>(material)) v->SetStore(store);
    if (auto* a = asStocked<MaterialAudio>(material)) a->SetStore(store);
    if (auto* p = asStocked<MaterialPicture>(material)) p->SetStore(store);
}

void destroy(Material* material)
{
    if (auto* v = asStocked<MaterialVideo>(material))
        v->Destroy();
    else if (auto* a = asStocked<MaterialAudio>(material))
        a->Destroy();
    else if (auto* p = asStocked<MaterialPicture>(material))
        p->Destroy();
}

} // namespace

MaterialStore::~MaterialStore()
{
    // The materials live on with their holders; they only forget this store.
    for (auto& entry : m_entries) setStore(entry.second, nullptr);
}

MaterialStore& MaterialStore::Default()
{
    // Never destroyed: materials released during exit still find it.
    static MaterialStore* store = new MaterialStore;
    return *store;
}

// Keeps one material per path and kind, so a file can stand here as video and as audio at once.
// The store takes no reference: the entry lasts until the last holder releases the material. On
// false the material stays outside the store and with the caller.
bool MaterialStore::Add(const std::u16string& path, Material* material)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Find locks again on the same thread, which is why the mutex is recursive.
    if (Find(path, kindOf(material))) return false;
    m_entries.emplace(path, material); // after any entries of the same path
    setStore(material, this);
    return true;
}

// The material comes without a reference, so a caller without one has to hold the lock until it
// has added its own, as lookup does.
Material* MaterialStore::Find(const std::u16string& path, Kind kind)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const auto range = m_entries.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
        if (kindOf(it->second) == kind) return it->second;
    return nullptr;
}

void MaterialStore::Remove(Material* material)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Searched by pointer and not by path, since SetFile may have given the material another file
    // while its key is still the path it was added under.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->second == material) {
            m_entries.erase(it);
            break;
        }
    }
    setStore(material, nullptr);
}

std::size_t MaterialStore::Count()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_entries.size();
}

// The count is dropped and the entry removed under one lock, so a lookup either adds its reference
// before the drop or no longer finds the material. Deletion waits until the lock is released, when
// the material is out of reach of other lookups.
void MaterialStore::ReleaseMaterial(Material* material)
{
    std::unique_lock<std::recursive_mutex> hold(m_lock);
    if (dropReference(material) != 0) return;
    Remove(material);
    hold.unlock();
    destroy(material);
}

// The common path of the four lookups. A hit gets a reference while the lock is held; a miss makes
// the material without the lock, so a long analysis does not block other lookups, and then adds
// it. The path is compared as text, so two spellings of one file give two materials.
template <class M, class Make>
M* MaterialStore::lookup(const LFile& file, Kind kind, Make make)
{
    const std::u16string path = file.GetPathName().str();
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (Material* found = Find(path, kind)) {
            found->AddReference();
            return static_cast<M*>(found);
        }
    }
    Discaro::Com::Ptr<M> material(make()); // may throw; nothing is held then
    if (!material || !Add(path, material.Get())) return nullptr;
    // The reference from creation passes to the caller, so none is added.
    return material.Detach();
}

// system, aspect and validate matter when the material has to be made; a cached one is answered
// without a new check.
MaterialVideo* MaterialStore::GetMaterialVideo(const LFile& file, int system, int aspect, int validate)
{
    return lookup<MaterialVideo>(file, VIDEO,
                                 [&] { return MaterialVideo::Create(file, system, aspect, validate != 0); });
}

MaterialAudio* MaterialStore::GetMaterialAudio(const LFile& file)
{
    return lookup<MaterialAudio>(file, AUDIO, [&] { return MaterialAudio::Create(file); });
}

MaterialPicture* MaterialStore::GetMaterialPicture(const LFile& file)
{
    return lookup<MaterialPicture>(file, PICTURE, [&] { return MaterialPicture::Create(file); });
}

MaterialPicture* MaterialStore::GetMaterialPictureOfSize(const LFile& file, int width, int height)
{
    return lookup<MaterialPicture>(file, PICTURE,
                                   [&] { return MaterialPicture::CreateOfSize(file, width, height); });
}

// Lets go of the media objects kept open but leaves the materials in place, because their holders
// still refer to them.
void MaterialStore::Clear()
{
    MaterialVideo::ClearMediaObjectCache();
}

} // namespace Varnis

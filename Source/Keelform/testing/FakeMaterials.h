#pragma once
// In-memory stand-ins for the media-materials package, for tests of the
// disc model: a material cache whose files analyse to the values a test
// registers, reference-counted materials that leave the cache at their last
// release, and a conversion queue that runs its tasks on a worker thread of
// the kit and reports finished conversions back to the target glyphs there.
// FakeMaterialsScope installs all of them (and a temporary folder) for one
// test and takes them out again.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Keelform/Convertible.h"
#include "Keelform/DvdImageSource.h"
#include "Utility/Exceptions.h"
#include "Keelform/GlyphAudio.h"
#include "Keelform/GlyphCutList.h"
#include "Keelform/GlyphVideo.h"
#include "Keelform/LStillPictureCalculator.h"
#include "Keelform/Material.h"
#include "Keelform/MaterialStocker.h"
#include "Keelform/RecorderCapsule.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKSync.h"
#include "Pfsrc/SKThread.h"
#include "ImageToolkit/TImage.h"
#include "Base/testing/TempDir.h"

namespace KeelformFakes {

using namespace Varnis;

inline std::string Utf8(const LString& text)
{
    const char* bytes = text.GetMBCSString(); // converts at each call
    return bytes ? std::string(bytes) : std::string();
}

inline LString Utf16(const std::string& text)
{
    return LString(std::u16string(text.begin(), text.end()));
}

// Writes a file of the given size (ASCII paths only) and answers its value.
LFile MakeFile(const std::string& path, std::size_t size = 16);

// A 24-bit picture of its own memory, every byte set to fill.
TImage* MakePicture(int width, int height, unsigned char fill = 0x80, int bits = 24);

struct VideoSpec {
    std::uint32_t frameDuration = LFrame::NTSC_FRAME;
    std::uint32_t duration = 10000; // ms
    std::uint32_t frameCount = 299;
    int width = 720;
    int height = 480;
    std::uint32_t bitRate = 8000000;
    std::uint32_t streamBitRate = 7500000;
    LVideoFormat format = VIDEO_FORMAT_MPEG2_PS;
    bool bilingual = false;
    bool regulation = false;
    bool reencoding = false;
    bool wide = false;
    bool ac3 = false;
    std::int32_t recordingTime = 0;
    // Thrown by the lookup instead of analysing: 0 none, 3 a read error
    // (a file error that is not an open error), 5 unsupported, 6 too short,
    // 7 aspect, 8 system, 0x100 file open error.
    int failure = 0;
};

struct AudioSpec {
    std::uint32_t duration = 10000;
    std::uint32_t samplingRate = 48000;
    LAudioFormat format = AUDIO_FORMAT_MPEG_TYPE1;
};

struct PictureSpec {
    int width = 640;
    int height = 480;
    bool hasThumbnail = true;
    int thumbnailBits = 24;
    bool loadable = true;
};

class FakeMaterialCache;

// Reference counting and the source file shared by the three kinds.
template <class Base>
class FakeMaterial : public Base {
public:
    FakeMaterial(FakeMaterialCache* cache, const LFile& file) : m_cache(cache), m_file(file) { }

    void AddReference() override { m_references.fetch_add(1); }
    void Release() override;
    const LFile& GetFile() const override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_file;
    }
    void SetFile(const LFile& file) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_file = file;
    }
    int GetReferenceCount() const { return m_references.load(); }

protected:
    ~FakeMaterial() override = default;
    mutable std::mutex m_lock;

private:
    FakeMaterialCache* m_cache;
    LFile m_file;
    std::atomic<int> m_references{1}; // the lookup's
};

template <class Kind>
class ConvertedFiles {
public:
    bool Find(Kind kind, LFile& file)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_files.find(kind);
        if (it == m_files.end()) return false;
        file = it->second;
        return true;
    }
    void Add(Kind kind, const LFile& file)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_files[kind] = file;
    }
    void Remove(Kind kind)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_files.erase(kind);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_files.clear();
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_files.size();
    }

private:
    std::mutex m_lock;
    std::map<Kind, LFile> m_files;
};

class FakeMaterialVideo : public FakeMaterial<MaterialVideo> {
public:
    FakeMaterialVideo(FakeMaterialCache* cache, const LFile& file, const VideoSpec& given)
        : FakeMaterial(cache, file), spec(given)
    { }
    std::uint32_t GetFrameDuration() const override { return spec.frameDuration; }
    std::uint32_t GetDuration() const override { return spec.duration; }
    std::uint32_t GetFrameCount() const override { return spec.frameCount; }
    int GetWidth() const override { return spec.width; }
    int GetHeight() const override { return spec.height; }
    std::uint32_t GetBitRate() const override { return spec.bitRate; }
    std::uint32_t GetVideoStreamBitRate() const override { return spec.streamBitRate; }
    LVideoFormat GetVideoFormat() const override { return spec.format; }
    bool IsBilingual() const override { return spec.bilingual; }
    bool GetAudioFlag() const override { return spec.bilingual; }
    std::int32_t GetRecordingTime() const override { return spec.recordingTime; }
    bool HasAc3Audio() override { return spec.ac3; }
    bool IsRegulationRequired() const override { return spec.regulation; }
    bool IsReencodingRequired() const override { return spec.reencoding; }
    bool IsNormalAspect() const override { return !spec.wide; }
    bool IsWideAspect() const override { return spec.wide; }
    bool IsNtsc() const override { return spec.frameDuration == LFrame::NTSC_FRAME; }
    bool IsPal() const override { return spec.frameDuration == LFrame::PAL_FRAME; }
    TImage* GetSnapshotImage(std::uint32_t frame, int width, int height) override
    {
        if (frame > spec.frameCount) frame = spec.frameCount;
        lastSnapshotFrame.store(static_cast<std::int64_t>(frame));
        return MakePicture(width, height, static_cast<unsigned char>(frame & 0xFF));
    }
    bool FindConvertedFile(LVideoFormat kind, LFile& file) override { return converted.Find(kind, file); }
    void AddConvertedFile(LVideoFormat kind, const LFile& file) override { converted.Add(kind, file); }
    void RemoveConvertedFile(LVideoFormat kind) override { converted.Remove(kind); }
    void ClearConvertedFiles() override { converted.Clear(); }

    const VideoSpec spec;
    ConvertedFiles<LVideoFormat> converted;
    std::atomic<std::int64_t> lastSnapshotFrame{-1};
};

class FakeMaterialAudio : public FakeMaterial<MaterialAudio> {
public:
    FakeMaterialAudio(FakeMaterialCache* cache, const LFile& file, const AudioSpec& given)
        : FakeMaterial(cache, file), spec(given)
    { }
    std::uint32_t GetDuration() const override { return spec.duration; }
    std::uint32_t GetSamplingRate() const override { return spec.samplingRate; }
    LAudioFormat GetAudioFormat() const override { return spec.format; }
    bool FindConvertedFile(LAudioFormat kind, LFile& file) override { return converted.Find(kind, file); }
    void AddConvertedFile(LAudioFormat kind, const LFile& file) override { converted.Add(kind, file); }
    void ClearConvertedFiles() override { converted.Clear(); }

    const AudioSpec spec;
    ConvertedFiles<LAudioFormat> converted;
};

class FakeMaterialPicture : public FakeMaterial<MaterialPicture> {
public:
    // As the store's, a picture of a known size makes its thumbnail when it
    // is first asked for, any other at once.
    FakeMaterialPicture(FakeMaterialCache* cache, const LFile& file, const PictureSpec& given, bool ofSize = false)
        : FakeMaterial(cache, file), spec(given), m_deferred(ofSize)
    {
        if (!m_deferred) makeThumbnail();
    }
    int GetWidth() const override { return spec.width; }
    int GetHeight() const override { return spec.height; }
    TImage& GetThumbnailImage() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_deferred) {
            m_deferred = false;
            makeThumbnail();
        }
        if (!m_thumbnail) throw NullPointerException("MaterialPicture::GetThumbnailImage");
        return *m_thumbnail;
    }
    void RequireThumbnailImage() override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_deferred) return;
        }
        GetThumbnailImage();
    }
    TImage* LoadImage() override { return spec.loadable ? MakePicture(spec.width, spec.height) : nullptr; }

    const PictureSpec spec;
    // Whether the thumbnail is made (or was to be made) yet.
    bool HasThumbnailMade() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return !m_deferred;
    }

private:
    void makeThumbnail()
    {
        if (spec.hasThumbnail)
            m_thumbnail.reset(MakePicture(spec.width / 4, spec.height / 4, 0xC0, spec.thumbnailBits));
    }
    bool m_deferred;
    std::unique_ptr<TImage> m_thumbnail;
};

class FakeMaterialCache : public MaterialCache {
public:
    enum Type { VIDEO, AUDIO, PICTURE };

    ~FakeMaterialCache() override = default;

    // What a path analyses to; a path without a registration gives no
    // material of that type.
    void AddVideo(const LFile& file, const VideoSpec& spec = {})
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_videoSpecs[Utf8(file.GetPathName())] = spec;
    }
    void AddAudio(const LFile& file, const AudioSpec& spec = {})
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_audioSpecs[Utf8(file.GetPathName())] = spec;
    }
    void AddPicture(const LFile& file, const PictureSpec& spec = {})
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pictureSpecs[Utf8(file.GetPathName())] = spec;
    }

    MaterialVideo* GetMaterialVideo(const LFile& file, int first, int second, int flag) override;
    MaterialAudio* GetMaterialAudio(const LFile& file) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++lookups;
        const std::string path = Utf8(file.GetPathName());
        auto spec = m_audioSpecs.find(path);
        if (spec == m_audioSpecs.end()) return nullptr;
        return lookupLocked<FakeMaterialAudio>(AUDIO, path, file, spec->second);
    }
    // Every file in the folder (the pictures a converter writes there, say)
    // is a picture of the spec.
    void AddPictureFolder(const std::string& folder, const PictureSpec& spec = {})
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pictureFolders[folder.empty() || folder.back() == '/' ? folder : folder + "/"] = spec;
    }
    MaterialPicture* GetMaterialPicture(const LFile& file) override { return lookupPicture(file, false); }
    MaterialPicture* GetMaterialPictureOfSize(const LFile& file, int, int) override
    {
        return lookupPicture(file, true);
    }
    void Clear() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++clears;
        m_cached.clear(); // materials in use live on through their references
    }

    // The cached material of the path, or null; takes no reference.
    template <class M>
    M* Find(Type type, const LFile& file)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_cached.find({Utf8(file.GetPathName()), type});
        return it == m_cached.end() ? nullptr : dynamic_cast<M*>(it->second);
    }
    FakeMaterialVideo* FindVideo(const LFile& file) { return Find<FakeMaterialVideo>(VIDEO, file); }
    FakeMaterialAudio* FindAudio(const LFile& file) { return Find<FakeMaterialAudio>(AUDIO, file); }
    FakeMaterialPicture* FindPicture(const LFile& file) { return Find<FakeMaterialPicture>(PICTURE, file); }

    // Drops one of the material's references (its count) and, at the
    // last, the cache's entry of it; true then, and the caller deletes it.
    // Under the cache's lock, as the real store releases: a lookup on
    // another thread would otherwise take up again a material whose last
    // reference had just gone.
    bool Release(Material* material, std::atomic<int>& references);

    std::atomic<int> lookups{0};
    std::atomic<int> clears{0};
    // Materials made and not yet deleted.
    std::atomic<int> alive{0};
    struct Opening {
        int first = -1, second = -1, flag = -1;
    } lastOpening;

private:
    MaterialPicture* lookupPicture(const LFile& file, bool ofSize)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++lookups;
        const std::string path = Utf8(file.GetPathName());
        auto spec = m_pictureSpecs.find(path);
        if (spec != m_pictureSpecs.end())
            return lookupLocked<FakeMaterialPicture>(PICTURE, path, file, spec->second, ofSize);
        for (const auto& [folder, folderSpec] : m_pictureFolders)
            if (path.compare(0, folder.size(), folder) == 0 && path.find('/', folder.size()) == std::string::npos)
                return lookupLocked<FakeMaterialPicture>(PICTURE, path, file, folderSpec, ofSize);
        return nullptr;
    }

    template <class M, class Spec, class... Extra>
    M* lookupLocked(Type type, const std::string& path, const LFile& file, const Spec& spec, Extra... extra)
    {
        auto it = m_cached.find({path, type});
        if (it != m_cached.end()) {
            it->second->AddReference();
            return dynamic_cast<M*>(it->second);
        }
        auto* material = new M(this, file, spec, extra...);
        m_cached[{path, type}] = material;
        ++alive;
        return material;
    }

    std::mutex m_lock;
    std::map<std::string, VideoSpec> m_videoSpecs;
    std::map<std::string, AudioSpec> m_audioSpecs;
    std::map<std::string, PictureSpec> m_pictureSpecs;
    std::map<std::string, PictureSpec> m_pictureFolders;
    std::map<std::pair<std::string, Type>, Material*> m_cached;
};

template <class Base>
void FakeMaterial<Base>::Release()
{
    if (m_cache->Release(this, m_references)) delete this;
}

// While it lives, pictures are the real store's materials, read from their
// files, and movies and sound still those of the cache installed before.
class RealPictures : public MaterialCache {
public:
    RealPictures();
    ~RealPictures() override;
    RealPictures(const RealPictures&) = delete;
    RealPictures& operator=(const RealPictures&) = delete;
    MaterialVideo* GetMaterialVideo(const LFile& file, int first, int second, int flag) override
    {
        return m_previous->GetMaterialVideo(file, first, second, flag);
    }
    MaterialAudio* GetMaterialAudio(const LFile& file) override { return m_previous->GetMaterialAudio(file); }
    MaterialPicture* GetMaterialPicture(const LFile& file) override;
    MaterialPicture* GetMaterialPictureOfSize(const LFile& file, int width, int height) override;
    void Clear() override { m_previous->Clear(); }

private:
    MaterialCache* m_previous;
};

// What the fake queue was asked to do, in order.
struct TaskRecord {
    enum Type { VIDEO, AUDIO, PREPACKAGE, NO_CONVERSION, ENCODE };
    Type type;
    std::string file;
    int from = 0;
    int to = 0;
    std::uint32_t bitRate = 0;
    bool flag = false;
};

// The fake's event for its observers: which task ended.
struct ConversionEvent {
    TaskRecord::Type type;
    std::string producedFile;
};

class FakeConversionManager : public FileConversionManager, private SKRunnable {
public:
    // Converted files are written into folder.
    FakeConversionManager(FakeMaterialCache& cache, std::string folder, bool started = true);
    ~FakeConversionManager() override;

    void AddCutObserver(SKObserver* observer) override
    {
        SKMutexHold hold(m_mutex);
        m_observers.push_back(observer);
    }
    void RemoveCutObserver(SKObserver* observer) override
    {
        SKMutexHold hold(m_mutex);
        std::erase(m_observers, observer);
    }
    FileConversionTask* AddVideoConversionTask(const LFile& file, LVideoFormat from, LVideoFormat to,
                                               std::uint32_t videoBitRate, GlyphVideo* target) override
    {
        TaskRecord record{TaskRecord::VIDEO, Utf8(file.GetPathName()), from, to, videoBitRate, false};
        return enqueue(record, [this, file, to, target] { return convertVideo(file, to, target); });
    }
    FileConversionTask* AddAudioConversionTask(const LFile& file, LAudioFormat from, LAudioFormat to,
                                               GlyphAudio* target) override
    {
        TaskRecord record{TaskRecord::AUDIO, Utf8(file.GetPathName()), from, to, 0, false};
        return enqueue(record, [this, file, to, target] { return convertAudio(file, to, target); });
    }
    FileConversionTask* AddPrepackageTask(const LFile& file, bool flag) override
    {
        return enqueue({TaskRecord::PREPACKAGE, Utf8(file.GetPathName()), 0, 0, 0, flag}, [] { return std::string(); });
    }
    FileConversionTask* AddNoConversionTask() override
    {
        return enqueue({TaskRecord::NO_CONVERSION, {}, 0, 0, 0, false}, [] { return std::string(); });
    }
    FileConversionTask* AddEncodeToMpegTask(GlyphStillList*, LVideoFormat target) override
    {
        return enqueue({TaskRecord::ENCODE, {}, 0, target, 0, false}, [] { return std::string(); });
    }
    int AbortConversion() override
    {
        ++aborts;
        return 1;
    }
    void WaitForConversion() override
    {
        SKMutexHold hold(m_mutex);
        while ((m_started && !m_queue.empty()) || m_running) m_changed.wait();
    }
    int StopConversion() override
    {
        SKMutexHold hold(m_mutex);
        m_started = false;
        m_queue.clear();
        ++aborts;
        return 1;
    }
    int StartConversion() override
    {
        SKMutexHold hold(m_mutex);
        m_started = true;
        m_changed.broadcast();
        return 1;
    }

    std::vector<TaskRecord> Records()
    {
        SKMutexHold hold(m_mutex);
        return m_records;
    }
    // Tasks queued but not yet run.
    std::size_t Pending()
    {
        SKMutexHold hold(m_mutex);
        return m_queue.size();
    }
    // Ids of the threads the conversions reported back on.
    std::vector<int> CallbackThreads()
    {
        SKMutexHold hold(m_mutex);
        return m_callbackThreads;
    }
    int WorkerThreadId()
    {
        SKMutexHold hold(m_mutex);
        return m_workerId;
    }
    // While set, the adding operations answer null (the queue could not
    // make a task).
    std::atomic<bool> refuseTasks{false};
    std::atomic<int> aborts{0};
    std::atomic<int> failedTasks{0};

private:
    class SKMutexHold {
    public:
        explicit SKMutexHold(SKMutex& mutex) : m_held(mutex) { m_held.lock(); }
        ~SKMutexHold() { m_held.unlock(); }

    private:
        SKMutex& m_held;
    };
    struct Task : FileConversionTask {
        std::function<std::string()> work;
        TaskRecord record;
    };

    FileConversionTask* enqueue(const TaskRecord& record, std::function<std::string()> work);

    void run() override;

    std::string producedPath(const LFile& source, const char* extension);

    void noteCallback()
    {
        SKMutexHold hold(m_mutex);
        m_callbackThreads.push_back(SKThread::currentThreadId());
    }

    // Produces a file of the wanted kind that the cache knows as a video,
    // then reports it to the target as the real queue does.
    std::string convertVideo(const LFile& source, LVideoFormat to, GlyphVideo* target);

    std::string convertAudio(const LFile& source, LAudioFormat to, GlyphAudio* target);

    FakeMaterialCache& m_cache;
    const std::string m_folder;
    SKMutex m_mutex;
    SKSync m_changed;
    SKThread* m_thread = nullptr;
    std::deque<std::unique_ptr<Task>> m_queue;
    std::vector<TaskRecord> m_records;
    std::vector<SKObserver*> m_observers;
    std::vector<int> m_callbackThreads;
    int m_workerId = -1;
    bool m_started;
    bool m_running = false;
    bool m_ending = false;
};

// A DVD image source over four files of the test's folder.
class FakeDvdImageSource : public DvdImageSource {
public:
    FakeDvdImageSource(LFile audio, LFile first, LFile second, LFile video)
        : m_audio(std::move(audio)), m_first(std::move(first)), m_second(std::move(second)), m_video(std::move(video))
    {
        ++alive;
    }
    ~FakeDvdImageSource() override { --alive; }
    LFile GetAudioFile() override { return m_audio; }
    LFile GetBilingualFirstFile() override { return m_first; }
    LFile GetBilingualSecondFile() override { return m_second; }
    LFile GetVideoFile() override { return m_video; }
    LFrame GetFrame() override { return LFrame(LFrame::NTSC_FRAME); }
    std::int32_t GetAudioFormat() override { return 7; }

    static inline std::atomic<int> alive{0};

private:
    LFile m_audio, m_first, m_second, m_video;
};

// The creator of a story board's DVD image sources: it converts nothing
// and counts the calls. Prepare answers the story board's cut count.
class FakeDvdImageSourcesCreator : public DvdImageSourcesCreator {
public:
    FakeDvdImageSourcesCreator(ILDvdStructManager& owner, GlyphCutList& board) : manager(&owner), storyBoard(&board)
    {
        ++alive;
    }
    ~FakeDvdImageSourcesCreator() override { --alive; }
    int Prepare() override
    {
        ++prepares;
        return static_cast<int>(storyBoard->GetChildCount());
    }
    bool Start() override
    {
        ++starts;
        if (running) return false;
        running = true;
        return true;
    }
    void Abort() override { ++aborts; }
    int End() override
    {
        ++ends;
        running = false;
        return 0;
    }

    static DvdImageSourcesCreator* Create(ILDvdStructManager& manager, GlyphCutList& storyBoard)
    {
        return new FakeDvdImageSourcesCreator(manager, storyBoard);
    }

    ILDvdStructManager* const manager;
    GlyphCutList* const storyBoard;
    int prepares = 0, starts = 0, aborts = 0, ends = 0;
    bool running = false;
    static inline std::atomic<int> alive{0};
};

// Capsule recordings are the files a test names.
class FakeRecorderCapsules {
public:
    static void Add(const LFile& file);
    static void Reset();
    static bool Check(const LFile& file);

private:
    static std::mutex& mutex();
    static std::vector<std::string>& paths();
};

// Installs the fake cache, conversion queue and capsule check, and makes a
// temporary folder, for the lifetime of the scope. The queue is created
// through Convertible::CreateManager, as the structure manager does.
class FakeMaterialsScope {
public:
    explicit FakeMaterialsScope(bool queueStarted = true);
    ~FakeMaterialsScope();
    FakeMaterialsScope(const FakeMaterialsScope&) = delete;
    FakeMaterialsScope& operator=(const FakeMaterialsScope&) = delete;

    // A file in the scope's folder (made, with some bytes).
    LFile File(const std::string& name, std::size_t size = 16) const { return MakeFile(folder + "/" + name, size); }
    LFile Video(const std::string& name, const VideoSpec& spec = {})
    {
        LFile file = File(name);
        cache.AddVideo(file, spec);
        return file;
    }
    LFile Picture(const std::string& name, const PictureSpec& spec = {})
    {
        LFile file = File(name);
        cache.AddPicture(file, spec);
        return file;
    }
    // A source file that analyses as both video and audio, as a movie's does.
    LFile MovieFile(const std::string& name, const VideoSpec& video = {}, const AudioSpec& audio = {})
    {
        LFile file = Video(name, video);
        cache.AddAudio(file, audio);
        return file;
    }
    FakeConversionManager& Queue() const { return *m_manager; }

private:
    const TestSupport::TempDir m_folder; // goes, with all in it, after everything else

public:
    const std::string folder = m_folder.path();
    FakeMaterialCache cache;

private:
    static FileConversionManager* createManager();

    static inline FakeMaterialsScope* s_current = nullptr;
    static inline bool s_started = true;
    FakeConversionManager* m_manager = nullptr; // owned by Convertible
    MaterialCache* m_previousCache = nullptr;
    FileConversionManagerFactory m_previousFactory = nullptr;
    RecorderCapsule::Check m_previousCheck = nullptr;
    DvdImageSourcesCreator::Factory m_previousCreator = nullptr;
};

} // namespace KeelformFakes

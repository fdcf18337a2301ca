/*
 * Lets tests run the material and conversion code without real media: lookups answer from
 * registered specs, and conversions write filler files. A FakeMaterialsScope installs the cache,
 * the manager factory and the checks, and puts the earlier ones back when it ends. Conversion
 * tasks queue up for one worker thread, which registers each newly produced file in the same
 * cache, so that a later lookup of that file finds a spec. The cache, the manager and the capsule
 * list each guard their state with a mutex of their own.
 */
#include "Keelform/testing/FakeMaterials.h"

#include "Keelform/MaterialStore.h"

namespace KeelformFakes {

LFile MakeFile(const std::string& path, std::size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        for (std::size_t i = 0; i < size; ++i) std::fputc('x', f);
        std::fclose(f);
    }
    return LFile(Utf16(path));
}

// The previous cache is read in the initialiser, before SetCache replaces it. Nested objects must
// therefore end in reverse order, or an older cache comes back too early.
RealPictures::RealPictures() : m_previous(MaterialStocker::GetCache())
{
    MaterialStocker::SetCache(this);
}

RealPictures::~RealPictures()
{
    MaterialStocker::SetCache(m_previous);
}

MaterialPicture* RealPictures::GetMaterialPicture(const LFile& file)
{
    return MaterialStore::Default().GetMaterialPicture(file);
}

MaterialPicture* RealPictures::GetMaterialPictureOfSize(const LFile& file, int width, int height)
{
    return MaterialStore::Default().GetMaterialPictureOfSize(file, width, height);
}

// The caller owns the image; a failed Create gives nullptr.
TImage* MakePicture(int width, int height, unsigned char fill, int bits)
{
    auto* image = new TImage();
    image->UseMemoryDib();
    if (!image->Create(width, height, bits)) {
        delete image;
        return nullptr;
    }
    // The fill covers whole rows, padding included. A negative height counts by its size: -480
    // with a stride of 2160 fills 2160 * 480 = 1036800 bytes.
    std::memset(image->GetBits(), fill, static_cast<std::size_t>(image->GetStride()) * (height < 0 ? -height : height));
    return image;
}

// A lookup is counted and its arguments are noted even when the path is unknown, which gives
// nullptr, or when the spec asks for a failure.
MaterialVideo* FakeMaterialCache::GetMaterialVideo(const LFile& file, int first, int second, int flag)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++lookups;
    lastOpening = {first, second, flag};
    const std::string path = Utf8(file.GetPathName());
    auto spec = m_videoSpecs.find(path);
    if (spec == m_videoSpecs.end()) return nullptr;
    // The failure code of the spec picks the exception, for example 6 for a too short duration.
    // Throwing here happens before a material is looked up or made; codes not listed fall through
    // to a normal answer.
    switch (spec->second.failure) {
    case 3: throw FileReadErrorException("MaterialVideo");
    case 5: throw UnsupportedVideoFileException("MaterialVideo");
    case 6: throw TooShortMediaDurationException("MaterialVideo");
    case 7: throw IllegalVideoAspectException("MaterialVideo");
    case 8: throw IllegalVideoSystemException("MaterialVideo");
    case 0x100: throw FileOpenErrorException("MaterialVideo");
    default: break;
    }
    return lookupLocked<FakeMaterialVideo>(VIDEO, path, file, spec->second);
}

// The count drops under the lock that lookups take, so a lookup cannot hand out a material while
// its last reference is going. fetch_sub gives the old count: from 2 it returns false, from 1 the
// cache entry goes and true reports the last release. The material itself is not deleted here.
bool FakeMaterialCache::Release(Material* material, std::atomic<int>& references)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (references.fetch_sub(1) != 1) return false;
    for (auto it = m_cached.begin(); it != m_cached.end(); ++it) {
        if (it->second == material) {
            m_cached.erase(it);
            break;
        }
    }
    --alive;
    return true;
}

FakeConversionManager::FakeConversionManager(FakeMaterialCache& cache, std::string folder, bool started)
    : m_cache(cache), m_folder(std::move(folder)), m_changed(&m_mutex), m_started(started)
{
    // Started in the body, once the members initialised above are ready, because run() uses them
    // at once.
    m_thread = new SKThread(this, 0);
    m_thread->start();
}

// A task already running is finished before the join returns; tasks still queued are dropped
// unrun, since run() tests m_ending before it takes the next one.
FakeConversionManager::~FakeConversionManager()
{
    m_mutex.lock();
    m_ending = true;
    m_changed.broadcast();
    m_mutex.unlock();
    m_thread->join();
}

// Returns nullptr when tasks are refused, and then records nothing. Otherwise the queue owns the
// task and later run() does, which destroys it after its observers were told, so the returned
// pointer is not valid beyond that.
FileConversionTask* FakeConversionManager::enqueue(const TaskRecord& record, std::function<std::string()> work)
{
    if (refuseTasks.load()) return nullptr;
    auto task = std::make_unique<Task>();
    task->work = std::move(work);
    task->record = record;
    SKMutexHold hold(m_mutex);
    m_records.push_back(record);
    FileConversionTask* handle = task.get();
    m_queue.push_back(std::move(task));
    m_changed.broadcast();
    return handle;
}

// The mutex is held only around the shared state. Work and observers run without it, so that they
// can call enqueue without blocking on this thread's own lock.
void FakeConversionManager::run()
{
    m_mutex.lock();
    m_workerId = SKThread::currentThreadId();
    for (;;) {
        while (!m_ending && (!m_started || m_queue.empty())) m_changed.wait();
        if (m_ending) break;
        std::unique_ptr<Task> task = std::move(m_queue.front());
        m_queue.pop_front();
        // Set under the same lock as the pop, so an empty queue with m_running false really means
        // that nothing is in progress.
        m_running = true;
        m_mutex.unlock();
        // A task that fails (say, its follow-up finds the manager gone
        // while the structure manager ends) ends like an empty one.
        ConversionEvent event{task->record.type, {}};
        try {
            event.producedFile = task->work();
        } catch (const std::exception&) {
            ++failedTasks;
        }
        m_mutex.lock();
        // A copy, so that the loop below needs no lock and is not disturbed when the list changes
        // meanwhile.
        const std::vector<SKObserver*> observers = m_observers;
        m_mutex.unlock();
        for (SKObserver* observer : observers) observer->update(nullptr, &event);
        m_mutex.lock();
        // Cleared only after the observers have been told; whoever waits for the end of a task
        // then sees their effects too.
        m_running = false;
        m_changed.broadcast();
    }
    m_mutex.unlock();
}

// The serial is shared by all managers of the process, so two conversions of one source get
// different names: title "clip" may give clip-1.mpg, then clip-2.m2v.
std::string FakeConversionManager::producedPath(const LFile& source, const char* extension)
{
    static std::atomic<int> serial{0};
    return m_folder + "/" + Utf8(source.GetFileTitle()) + "-" + std::to_string(++serial) + "." + extension;
}

// A file already converted to this format is used again. Otherwise the new one takes over the
// source's spec with only the format changed, and is registered before the target hears of it, so
// that the target can look it up.
std::string FakeConversionManager::convertVideo(const LFile& source, LVideoFormat to, GlyphVideo* target)
{
    LFile produced;
    if (!target->GetMaterialVideo().FindConvertedFile(to, produced)) {
        const char* extension = to == VIDEO_FORMAT_MPEG1_VIDEO ? "m1v" : to == VIDEO_FORMAT_MPEG2_VIDEO ? "m2v" : "mpg";
        const std::string path = producedPath(source, extension);
        produced = MakeFile(path, 4096);
        VideoSpec spec;
        if (auto* material = dynamic_cast<FakeMaterialVideo*>(&target->GetMaterialVideo())) spec = material->spec;
        spec.format = to;
        m_cache.AddVideo(produced, spec);
    }
    noteCallback();
    target->SetConvertedFile(to, produced);
    return Utf8(produced.GetPathName());
}

// Works like convertVideo; a format other than AC3 gets the extension pcm.
std::string FakeConversionManager::convertAudio(const LFile& source, LAudioFormat to, GlyphAudio* target)
{
    LFile produced;
    if (!target->GetMaterialAudio().FindConvertedFile(to, produced)) {
        const std::string path = producedPath(source, to == AUDIO_FORMAT_AC3 ? "ac3" : "pcm");
        produced = MakeFile(path, 1024);
        AudioSpec spec;
        if (auto* material = dynamic_cast<FakeMaterialAudio*>(&target->GetMaterialAudio())) spec = material->spec;
        spec.format = to;
        m_cache.AddAudio(produced, spec);
    }
    noteCallback();
    target->SetConvertedFile(to, produced);
    return Utf8(produced.GetPathName());
}

void FakeRecorderCapsules::Add(const LFile& file)
{
    std::lock_guard<std::mutex> lock(mutex());
    paths().push_back(Utf8(file.GetPathName()));
}

void FakeRecorderCapsules::Reset()
{
    std::lock_guard<std::mutex> lock(mutex());
    paths().clear();
}

// Compares whole UTF-8 paths, so the same file under another spelling of its path does not match.
bool FakeRecorderCapsules::Check(const LFile& file)
{
    std::lock_guard<std::mutex> lock(mutex());
    for (const std::string& path : paths())
        if (path == Utf8(file.GetPathName())) return true;
    return false;
}

// A function-local static is made on first use, so it is ready however early a caller comes.
std::mutex& FakeRecorderCapsules::mutex()
{
    static std::mutex m;
    return m;
}

std::vector<std::string>& FakeRecorderCapsules::paths()
{
    static std::vector<std::string> p;
    return p;
}

// CreateManager comes last: it needs the factory installed, and createManager reads s_current and
// s_started.
FakeMaterialsScope::FakeMaterialsScope(bool queueStarted)
{
    s_current = this;
    s_started = queueStarted;
    m_previousCache = MaterialStocker::SetCache(&cache);
    m_previousFactory = Convertible::SetManagerFactory(&FakeMaterialsScope::createManager);
    m_previousCheck = RecorderCapsule::SetCheck(&FakeRecorderCapsules::Check);
    m_previousCreator = DvdImageSourcesCreator::SetFactory(&FakeDvdImageSourcesCreator::Create);
    Convertible::CreateManager();
}

// The manager goes first, while the cache and folder its worker uses still exist. s_current
// becomes null rather than an earlier scope, so use one scope at a time.
FakeMaterialsScope::~FakeMaterialsScope()
{
    Convertible::DeleteManager();
    Convertible::SetManagerFactory(m_previousFactory);
    DvdImageSourcesCreator::SetFactory(m_previousCreator);
    RecorderCapsule::SetCheck(m_previousCheck);
    FakeRecorderCapsules::Reset();
    MaterialStocker::SetCache(m_previousCache);
    s_current = nullptr;
}

// The factory takes no arguments, hence the way through s_current, which must be set.
FileConversionManager* FakeMaterialsScope::createManager()
{
    FakeMaterialsScope* scope = s_current;
    scope->m_manager = new FakeConversionManager(scope->cache, scope->folder + "/converted", s_started);
    return scope->m_manager;
}

} // namespace KeelformFakes

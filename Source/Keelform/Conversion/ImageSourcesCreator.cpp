/*
 * Turns a story board into conversion batches, one for each movie still lacking a disc image
 * source, and runs them on a processor. The order is Prepare, Start, End; Abort may come in
 * between, also from an error report. Within a batch the output file of one step is the input of
 * the next, and the last step attaches the finished streams to the movie. The creator owns steps,
 * batches and processor, and frees steps and batches only when no processor is using them. Results
 * pass through its observer, which relays them and aborts the whole run on an error.
 */
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ConversionResults.h"
#include "ConverterFactories.h"
#include "Events/WinEvent.h"
#include "ImageSourceTasksInternal.h"
#include "ImageSourcesCreatorInternal.h"
#include "Keelform/GlyphCut.h"
#include "Keelform/GlyphCutList.h"
#include "Keelform/GlyphMovie.h"
#include "Keelform/ILDvdStructManager.h"
#include "QueueTasksInternal.h"
#include "Recodia/Recodia.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"

namespace Varnis {

namespace {

// The value under the machine hive's key, or the default when the key or
// the value is missing.
std::uint32_t MachineValue(const char16_t* key, const char16_t* name, std::uint32_t fallback)
{
    try {
        LRegistryLoader loader{LString(key)};
        std::uint32_t value = 0;
        return loader.Load(LString(name), value) ? value : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

constexpr const char16_t* GENERAL_KEY = u"SOFTWARE\\Tervane\\Discaro\\1.3\\General";
constexpr const char16_t* HARDWARE_KEY = u"SOFTWARE\\Tervane\\Vidhaven Hardware Library";

} // namespace

ImageSourcesCreator::ImageSourcesCreator(ILDvdStructManager& manager, GlyphCutList& storyBoard)
    : m_manager(manager), m_storyBoard(storyBoard), m_observer(*this)
{ }

ImageSourcesCreator::~ImageSourcesCreator()
{
    // Aborting first shortens the wait in End, which must be over before the tasks can be deleted.
    // The last clear() then finds empty lists.
    Abort();
    End();
    clear();
}

void ImageSourcesCreator::BatchTask::run()
{
    try {
        ILFileConversionBatchTask::run();
    } catch (...) {
        // A step that throws ends its batch, never the worker.
    }
}

void ImageSourcesCreator::CreationObserver::update(SKObservable*, void* argument)
{
    const auto* result = dynamic_cast<const LFileChurnwellResult*>(static_cast<LCommandResult*>(argument));
    if (!result) return;
    // Relayed before the abort, so observers get the error ahead of any reports the abort brings
    // about.
    RelayToDvdStructObservers(m_creator.m_manager, argument);
    // One failed movie stops the batches of all the others too.
    if (result->m_errorCode != 0) m_creator.Abort();
}

// Needs m_building to be set. The list owns the step, the batch runs it, and the step keeps a
// pointer to the flag inside the batch.
void ImageSourcesCreator::add(ILFileConversionTask* step)
{
    m_allTasks.push_back(step);
    if (auto* own = dynamic_cast<AbstractFileConversionTask*>(step)) own->JoinBatch(&m_building->failed);
    m_building->AddTask(step);
}

void ImageSourcesCreator::clear()
{
    std::lock_guard<std::mutex> hold(m_clearLock);
    // A prepacked work stream may outlive its prepack step in a later step
    // of the batch; its index files go once every step has let it go.
    std::vector<std::string> prepacked;
    // Collected while the steps still exist. A step without a file gives an empty path, which the
    // later check passes over.
    for (ILFileConversionTask* step : m_allTasks)
        if (auto* prepack = dynamic_cast<PrepackTask*>(step)) prepacked.push_back(prepack->StreamPath());
    for (ILFileConversionTask* step : m_allTasks) delete step;
    for (BatchTask* batch : m_batches) delete batch;
    m_allTasks.clear();
    m_batches.clear();
    // Set only when building was broken off, for instance by an exception; otherwise null.
    delete m_building;
    m_building = nullptr;
    for (const std::string& path : prepacked) DropIndexFilesOfVanishedStream(path);
}

int ImageSourcesCreator::Prepare()
{
    // Steps in use by a processor are not rebuilt; the caller gets their count again.
    if (m_processor.load()) return static_cast<int>(m_allTasks.size());
    clear();
    try {
        for (std::uint32_t c = 0; c < m_storyBoard.GetChildCount(); ++c) {
            auto* cut = dynamic_cast<GlyphCut*>(m_storyBoard.GetChildGlyph(c));
            if (!cut) continue;
            const auto cutRate = static_cast<std::uint32_t>(cut->GetValue());
            for (std::uint32_t m = 0; m < cut->GetMovieCount(); ++m) {
                GlyphMovie* movie = cut->GetMovie(m);
                // All or nothing: one movie that cannot be built discards the batches made for the
                // others. The answer 0 also comes when no movie needs work.
                if (!movie || !buildMovie(*movie, cutRate)) {
                    clear();
                    return 0;
                }
            }
        }
    } catch (const std::exception&) {
        clear();
        return 0;
    }
    return static_cast<int>(m_allTasks.size());
}

bool ImageSourcesCreator::buildMovie(GlyphMovie& movie, std::uint32_t cutRate)
{
    if (movie.HasDvdImageSource()) return true;
    GlyphAudio* audio = movie.GetAudio();
    GlyphVideo* video = movie.GetVideo();
    if (!audio || !video) return false;
    // The sound is cut and encoded as the PCM its conversion made; sound
    // whose conversion failed would go on the disc as noise.
    if (audio->GetAudioFormat() != AUDIO_FORMAT_PCM) return false;
    m_building = new BatchTask();
    bool made = true;
    // A new work file of the kind; a name that cannot be had fails the movie.
    const auto work = [&made](const char16_t* extension) {
        // Building goes on with a null file, and the flag is checked once, after the last step is
        // added.
        LFile file = MakeWorkFile(extension);
        if (file.IsNullFile()) made = false;
        return file;
    };
    const bool ac3 = m_storyBoard.GetAudioFormat() == AUDIO_FORMAT_AC3;

    // Audio.
    LFile current = audio->GetMaterialAudio().GetFile();
    // Untrimmed sound is used as it is. With a duration of 1000, points 0 and 1000 need no split,
    // while 0 and 900 do.
    if (audio->GetInPoint() != 0 || audio->GetOutPoint() < audio->GetMaterialDuration()) {
        LFile split = work(u"pcm");
        add(new SplitPcmTask(current, audio->GetInPoint(), audio->GetOutPoint(), split));
        current = split;
    }
    // Replaces the caller's file with the encoded one, so that later steps pick it up; for PCM
    // discs the file stays as it was.
    const auto toAc3 = [&](LFile& file) {
        if (!ac3) return;
        LFile encoded = work(u"ac3");
        add(new ConvertPCMtoAC3(file, encoded));
        file = encoded;
    };
    LFile first = current, second = current;
    if (movie.IsBilingual()) {
        first = work(u"pcm");
        add(new Separate1stSoundTrackTask(current, first));
        toAc3(first);
        second = work(u"pcm");
        add(new Separate2ndSoundTrackTask(current, second));
        toAc3(second);
        // Encoded last, because both separations must be given the PCM file. With AC-3 this branch
        // adds eight steps: two separations, three encodings, three prepacks.
        toAc3(current);
        add(new PrepackTask(current));
        add(new PrepackTask(first));
        add(new PrepackTask(second));
    } else {
        toAc3(current);
        add(new PrepackTask(current));
        // All three names stand for one stream, which is therefore prepacked once.
        first = second = current;
    }

    // Video.
    LFile videoFile = video->GetMaterialVideo().GetFile();
    LFrame frame(video->GetFrame());
    const LVideoFormat format = video->GetVideoFormat();
    if (format != VIDEO_FORMAT_MPEG1 && format != VIDEO_FORMAT_MPEG2_PS) {
        // Only the batch goes here; its steps are still in m_allTasks and are deleted by the
        // clear() in Prepare.
        delete m_building;
        m_building = nullptr;
        return false;
    }
    const std::uint32_t begin = frame.GetBeginFrame(), end = frame.GetEndFrame();
    // The end frame is included, hence the + 1: with 300 frames, 0 to 299 is the whole video and
    // needs no split.
    if (begin != 0 || end + 1 < video->GetSourceFrameCount()) {
        LFile split = work(u"mpg");
        add(new SplitMpegTask(videoFile, begin, end, split));
        videoFile = split;
        // The split file starts again at frame 0, so the old numbers would no longer fit: 30 to
        // 129 becomes 0 to 99.
        frame.SetBeginFrame(0);
        frame.SetEndFrame(end - begin);
    }
    LFile elementary;
    if (format == VIDEO_FORMAT_MPEG1) {
        elementary = work(u"m1v");
        add(new ConvertMPGtoM1V(videoFile, elementary));
    } else {
        const std::uint32_t sourceRate = video->GetMediaBitRate();
        const bool strongRepair = video->GetMpegState() == LMpegState::STRONG_REPAIR_REQUIRED;
        // The lower rate wins, so transcoding never raises it: a cut at 4000 and a source at 6000
        // give 4000. A strong repair under a cut at 8000 still transcodes, at the source's 6000.
        if (cutRate < sourceRate || strongRepair) {
            LFile transcoded = work(u"mpg");
            add(new TranscodeMpegTask(videoFile, transcoded, cutRate < sourceRate ? cutRate : sourceRate));
            videoFile = transcoded;
        }
        elementary = work(u"m2v");
        add(new ConvertMPGtoM2V(videoFile, elementary));
    }
    add(new PrepackTask(elementary));
    // The step keeps a plain pointer, so the movie must outlive the batch.
    add(new DvdImageSourceCreationTask(&movie, current, first, second, elementary, frame,
                                       ac3 ? AUDIO_FORMAT_AC3 : AUDIO_FORMAT_PCM));
    if (!made) {
        delete m_building;
        m_building = nullptr;
        return false;
    }
    // Ownership moves to the list; resetting m_building keeps clear() from deleting the batch
    // twice.
    m_batches.push_back(m_building);
    m_building = nullptr;
    return true;
}

unsigned ImageSourcesCreator::chooseThreads()
{
    const bool wanted = !m_storyBoard.IsAspectWide() && !LUnique::GetInstance()->IsVideoSystemPAL() &&
        MachineValue(GENERAL_KEY, u"UseHardwareTranscoder", 0) != 0 &&
        MachineValue(HARDWARE_KEY, u"CANTRANSCODE", 0) != 0;
    if (wanted)
        EnableHardwareTranscode();
    else
        DisableHardwareTranscode();
    // Made only to ask whether hardware is really used, so the switch above has to be set first.
    std::unique_ptr<ILRecodia> transcoder(ConverterFactories::CreateRecodia());
    if (!transcoder) return 0;
    const std::uint32_t both = MachineValue(GENERAL_KEY, u"EnableBothHardwareAndSoftwareTranscode", 1);
    // The answer is 1 only when hardware is in use and the setting is 0; every other case gives 0.
    if (transcoder->UsesHardware()) return both == 0 ? 1 : 0;
    if (both == 0) DisableHardwareTranscode();
    return 0;
}

bool ImageSourcesCreator::Start()
{
    // A second Start is refused until End has removed the processor, and leaves the running tasks
    // alone.
    if (m_processor.load()) return false;
    ILFileChurnwellManager* processor = ConverterFactories::CreateChurnwellManager(chooseThreads());
    if (!processor) {
        clear();
        return false;
    }
    processor->AddObserver(&m_observer);
    for (BatchTask* batch : m_batches) processor->AddTask(batch);
    // Stored before the run starts, so that an error reported at once can
    // abort it.
    m_processor.store(processor);
    if (processor->Start() > 0) return true;
    {
        // Unset under the lock, so that no Abort is still using the processor when it is deleted;
        // the tasks follow after it.
        std::lock_guard<std::mutex> hold(m_processorLock);
        m_processor.store(nullptr);
    }
    delete processor;
    clear();
    return false;
}

void ImageSourcesCreator::Abort()
{
    // Held while the processor is reached, so that End cannot delete it in
    // the meantime; End never holds it while it waits.
    std::lock_guard<std::mutex> hold(m_processorLock);
    if (ILFileChurnwellManager* processor = m_processor.load()) processor->AbortAll();
}

int ImageSourcesCreator::End()
{
    ILFileChurnwellManager* processor = m_processor.load();
    if (processor) {
        // Still stored while it runs: an error reported meanwhile aborts it.
        processor->WaitForCompletion(INFINITE);
        {
            // Once this lock is held no Abort is inside the processor, and later ones find null,
            // so it can be deleted.
            std::lock_guard<std::mutex> hold(m_processorLock);
            m_processor.store(nullptr);
        }
        delete processor;
    }
    // Comes after the processor is gone, as its batches are deleted here. Without a processor this
    // is all End does, so it can be called again.
    clear();
    return 0;
}

// The caller owns the result. Deleting it aborts a run in progress and waits for it, so the delete
// may block.
DvdImageSourcesCreator* CreateDvdImageSourcesCreator(ILDvdStructManager& manager, GlyphCutList& storyBoard)
{
    return new ImageSourcesCreator(manager, storyBoard);
}

} // namespace Varnis

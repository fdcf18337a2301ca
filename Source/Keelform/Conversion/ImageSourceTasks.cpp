/*
 * Drives converters through the steps of a batch and turns what they report into task
 * notifications. In a converter step, run() makes the converter, observes it, puts it in a locked
 * slot and has a subclass hook or a direct call start the job. Results come back through update(),
 * which sorts the converter's codes into start, progress, finish, abort or error. An Abort from
 * another thread goes through the slot, so it cannot meet a converter that is being taken away.
 * Steps drop their files when they are through, because a work file and its index files go only
 * with the last holder.
 */
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>
#include <exception>
#include <new>

#include "Chanfold/ILChanfold.h"
#include "Cleavon/ILCleavon.h"
#include "Com/Object.h"
#include "ConverterFactories.h"
#include "Filtrow/ILFiltrow.h"
#include "ImageSourceTasksInternal.h"
#include "Keelform/GlyphMovie.h"
#include "MirelStager/IndexFileNames.h"
#include "Recodia/Recodia.h"
#include "Sectora/Sectora.h"
#include "Utility/LDebug.h"

namespace Varnis {

namespace {

// Observers get a bare void pointer, on which dynamic_cast cannot work. This restores the common
// base first; each update() then narrows it to its own result type.
LCommandResult* ResultOf(void* argument)
{
    return static_cast<LCommandResult*>(argument);
}

// The count wraps after about 49.7 days. Subtracting two readings stays right across one wrap:
// 0x10 - 0xFFFFFFF0 is 32 in 32 unsigned bits.
std::uint32_t TickCount()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// How long one wait for the media converter may keep an abort waiting.
constexpr int JOIN_SLICE_MS = 200;
// The one Join answer that keeps ConvertMediaTask::run() waiting; any other value ends the wait.
constexpr int JOIN_TIMED_OUT = 0x7FFFFFFE;

} // namespace

void DropIndexFilesOfVanishedStream(const std::string& streamPath)
{
    // An index file that does not exist makes unlink fail, which is ignored, so calling this twice
    // for one path does no harm.
    if (streamPath.empty() || ::access(streamPath.c_str(), F_OK) == 0) return;
    ::unlink(MirelStager::IndexFilePath(streamPath, MirelStager::IndexFileKind::Index).c_str());
    ::unlink(MirelStager::IndexFilePath(streamPath, MirelStager::IndexFileKind::PackPlan).c_str());
}

ConvertedDvdImageSource::~ConvertedDvdImageSource()
{
    std::vector<std::string> paths;
    // Paths are noted before the files are let go, and looked at only afterwards: while a member
    // still holds a work file, it would be found in place. Without bilingual sound the first three
    // members can name the same file, which only repeats the check.
    for (LFile* file : {&m_audio, &m_first, &m_second, &m_video}) {
        if (!file->IsNullFile()) paths.push_back(file->GetPathName().GetMBCSString());
        *file = LFile();
    }
    for (const std::string& path : paths) DropIndexFilesOfVanishedStream(path);
}

// ---- Split ----------------------------------------------------------------------

SplitMediaTask::~SplitMediaTask()
{
    // Empty after a run() that got past its wait; otherwise the converter still stored is let go
    // here.
    const Discaro::Com::Ptr<ILCleavon> splitter(m_splitter.Take());
}

void SplitMediaTask::run()
{
    if (skipAfterFailure()) return;
    ILCleavon* splitter = ConverterFactories::CreateCleavon();
    if (!splitter) {
        reportError(STEP_NO_CONVERTER);
        return;
    }
    // Observed and stored before the start, so that early reports reach update() and an abort can
    // reach the job from its beginning.
    splitter->AddObserver(this);
    m_splitter.Store(splitter);
    // A refused start has no job to wait for.
    if (Configure(*splitter))
        splitter->WaitForFinish();
    else
        reportError(STEP_REFUSED);
    // Take empties the slot under its lock: an Abort in progress ends first, and a later one finds
    // nothing to call.
    Discaro::Com::Ptr<ILCleavon>(m_splitter.Take()).Reset();
    m_input = LFile();
    m_output = LFile();
}

void SplitMediaTask::Abort()
{
    // Does nothing before the converter is stored or after run() has taken it back.
    m_splitter.With([](ILCleavon& splitter) { splitter.Abort(); });
}

void SplitMediaTask::update(SKObservable*, void* argument)
{
    const auto* result = dynamic_cast<const LCleavonResult*>(ResultOf(argument));
    if (!result) return;
    switch (result->m_code) {
    case CLEAVON_OK:
        // With CLEAVON_OK the type tells the stage: 0 start, 1 progress, 2 finish. Other types are
        // dropped.
        if (result->m_type == 0)
            notifyStartConversion();
        else if (result->m_type == 1)
            notifyProgressConversion(static_cast<unsigned long>(result->m_progress));
        else if (result->m_type == 2)
            notifyFinishConversion();
        break;
    // These codes are passed on unchanged, while unlisted ones become STEP_REFUSED.
    case CLEAVON_FILE_ERROR:
    case CLEAVON_DISK_FULL:
    case CLEAVON_SETUP_ERROR: reportError(result->m_code); break;
    case CLEAVON_ABORTED: reportAbort(); break;
    default: reportError(STEP_REFUSED); break;
    }
}

bool SplitPcmTask::Configure(ILCleavon& splitter)
{
    return splitter.Split(m_input, true, m_from, m_to, m_output);
}

// The range counts frames and includes the last one: the creator renumbers a split from 30 to 129
// as 0 to 99.
bool SplitMpegTask::Configure(ILCleavon& splitter)
{
    return splitter.Split(m_input, false, m_from, m_to, m_output);
}

// ---- Convert --------------------------------------------------------------------

ConvertMediaTask::~ConvertMediaTask()
{
    // Join is not called when run() has already emptied the slot.
    m_converter.Drop([](ILFiltrow& converter) {
        converter.Join(0);
        return true;
    });
}

void ConvertMediaTask::run()
{
    if (skipAfterFailure()) return;
    // Reported here because update() knows no start code for this converter, only progress, finish
    // and abort.
    notifyStartConversion();
    ILFiltrow* converter = ConverterFactories::CreateFiltrow();
    if (!converter) {
        reportError(STEP_NO_CONVERTER);
        return;
    }
    converter->AddObserver(this);
    m_converter.Store(converter);
    // A refusal does not skip the wait below, since only a successful Join disposes of the
    // converter. It must not be touched after that loop.
    if (!Configure(*converter)) reportError(STEP_REFUSED);
    // Waited for in slices, so that an abort can reach the converter
    // between them; the converter deletes itself when its wait succeeds.
    while (!m_converter.Drop([](ILFiltrow& c) { return c.Join(JOIN_SLICE_MS) != JOIN_TIMED_OUT; })) { }
    m_input = LFile();
    m_output = LFile();
}

void ConvertMediaTask::Abort()
{
    // May block for a slice, as run() holds the slot's lock during each Join.
    m_converter.With([](ILFiltrow& converter) { converter.Abort(); });
}

void ConvertMediaTask::update(SKObservable*, void* argument)
{
    const auto* result = dynamic_cast<const LFiltrowResult*>(ResultOf(argument));
    if (!result) return;
    switch (result->m_resultCode) {
    case 0: notifyProgressConversion(static_cast<unsigned long>(result->m_progress)); break;
    case 1: notifyFinishConversion(); break;
    case 2: reportAbort(); break;
    default: reportError(STEP_REFUSED); break;
    }
}

// The chain stops at the first refusal, so Start is reached only with both files accepted. The
// other two variants work alike with their own numbers.
bool ConvertMPGtoM1V::Configure(ILFiltrow& converter)
{
    return converter.SetInputVideoFile(m_input, 3) && converter.SetOutputVideoFile(m_output, 4, 0) && converter.Start();
}

bool ConvertMPGtoM2V::Configure(ILFiltrow& converter)
{
    return converter.SetInputVideoFile(m_input, 5) && converter.SetOutputVideoFile(m_output, 7, 0) && converter.Start();
}

bool ConvertPCMtoAC3::Configure(ILFiltrow& converter)
{
    return converter.SetInputAudioFile(m_input, 1) && converter.SetOutputAudioFile(m_output, 2, 0) && converter.Start();
}

// ---- Separate -------------------------------------------------------------------

SeparateSoundTrackTask::~SeparateSoundTrackTask()
{
    // run() leaves the separator in the slot, so it lives until the task is deleted.
    const Discaro::Com::Ptr<ILChanfold> separator(m_separator.Take());
}

void SeparateSoundTrackTask::run()
{
    if (skipAfterFailure()) return;
    ILChanfold* separator = ConverterFactories::CreateChanfold();
    if (!separator) {
        reportError(STEP_NO_CONVERTER);
        return;
    }
    separator->AddObserver(this);
    m_separator.Store(separator);
    if (Separate(*separator))
        separator->WaitForFinish();
    else
        reportError(STEP_REFUSED);
    m_input = LFile();
    m_output = LFile();
}

void SeparateSoundTrackTask::Abort()
{
    m_separator.With([](ILChanfold& separator) { separator.Abort(); });
}

void SeparateSoundTrackTask::update(SKObservable*, void* argument)
{
    const auto* result = dynamic_cast<const LPcmSeparationResult*>(ResultOf(argument));
    if (!result) return;
    switch (result->m_type) {
    case 0: notifyStartConversion(); break;
    case 1: notifyProgressConversion(static_cast<unsigned long>(result->m_value)); break;
    case 2: notifyFinishConversion(); break;
    case 3: reportAbort(); break;
    default: reportError(STEP_REFUSED); break;
    }
}

// The creator runs both variants on the same PCM input, each with its own output; only the method
// called differs.
bool Separate1stSoundTrackTask::Separate(ILChanfold& separator)
{
    return separator.SeparateFirstTrack(m_input, m_output, 16);
}

bool Separate2ndSoundTrackTask::Separate(ILChanfold& separator)
{
    return separator.SeparateSecondTrack(m_input, m_output, 16);
}

// ---- Transcode ------------------------------------------------------------------

TranscodeMpegTask::~TranscodeMpegTask()
{
    // Deletes a transcoder left by a refused start. After a full run the slot gives null, which
    // delete ignores.
    delete m_transcoder.Take();
}

void TranscodeMpegTask::run()
{
    if (skipAfterFailure()) return;
    const std::uint32_t start = TickCount();
    ILRecodia* transcoder = ConverterFactories::CreateRecodia();
    if (!transcoder) {
        reportError(STEP_NO_CONVERTER);
        return;
    }
    transcoder->AddObserver(this);
    m_transcoder.Store(transcoder);
    // Transcode is tried only after Initialize succeeds. A refusal returns before the wait, which
    // needs a final report to end.
    if (!transcoder->Initialize(1, 1) ||
        !transcoder->Transcode(1, m_input.GetPathName(), m_output.GetPathName(), m_bitRate)) {
        reportError(STEP_REFUSED);
        return;
    }
    // The semaphore starts at 0 and keeps a post that comes before the wait, so a job that ends at
    // once is not missed.
    m_done.wait();
    delete m_transcoder.Take();
    LFILE_LOG(u"Spent time to transcode %u ms. (%s -> %s)\n", TickCount() - start, m_input.GetPathName().GetString(),
              m_output.GetPathName().GetString());
    // Let go only now, because the log line above still reads both path names.
    m_input = LFile();
    m_output = LFile();
}

void TranscodeMpegTask::Abort()
{
    m_transcoder.With([](ILRecodia& transcoder) { transcoder.Abort(); });
}

void TranscodeMpegTask::update(SKObservable*, void* argument)
{
    const auto* result = dynamic_cast<const LRecodiaResult*>(ResultOf(argument));
    if (!result) return;
    switch (result->m_status) {
    // Start and progress return, skipping the post at the end; the cases that break are final and
    // wake run().
    case LRecodiaResult::STARTED: notifyStartConversion(); return;
    case LRecodiaResult::PROGRESS: notifyProgressConversion(static_cast<unsigned long>(result->m_value)); return;
    case LRecodiaResult::FINISHED: notifyFinishConversion(); break;
    case LRecodiaResult::ABORTED: reportAbort(); break;
    default: {
        int code = STEP_REFUSED;
        // Codes are renumbered here, not passed on as the splitter's are. A full disk gives 3, a
        // setup error 4, the same number as STEP_NO_CONVERTER, and an unlisted code stays 1.
        switch (result->m_code) {
        case RECODIA_READ_ERROR:
        case RECODIA_WRITE_ERROR: code = 2; break;
        case RECODIA_DISK_FULL: code = 3; break;
        case RECODIA_SETUP_ERROR: code = 4; break;
        case RECODIA_BAD_SOURCE: code = 5; break;
        default: break;
        }
        reportError(code);
        break;
    }
    }
    // Posted after the notification, so run() cannot go on before the outcome has been reported.
    m_done.post();
}

// ---- Prepack --------------------------------------------------------------------

PrepackTask::~PrepackTask()
{
    delete m_prepacker.Take();
    // The path must be read before the file is reset, and the file reset before the check, or this
    // task's own hold could keep the stream in place.
    const std::string path = m_file.IsNullFile() ? std::string() : m_file.GetPathName().GetMBCSString();
    m_file = LFile();
    DropIndexFilesOfVanishedStream(path);
}

void PrepackTask::run()
{
    if (skipAfterFailure()) return;
    ILSectora* prepacker = ConverterFactories::CreateSectora();
    if (!prepacker) {
        reportError(STEP_NO_CONVERTER);
        return;
    }
    prepacker->AddObserver(this);
    m_prepacker.Store(prepacker);
    // The work is over when this call returns, so no wait follows. The class keeps the empty Abort
    // of its base, so an abort does not cut it short.
    switch (prepacker->Prepack(m_file, 1)) {
    case 0: break; // reported during the call
    case 2:
        // The index files are there already: the step is done.
        notifyStartConversion();
        notifyFinishConversion();
        break;
    default: reportError(STEP_REFUSED); break;
    }
}

void PrepackTask::update(SKObservable*, void* argument)
{
    const auto* result = dynamic_cast<const LSectoraResult*>(ResultOf(argument));
    if (!result || result->GetType() != 0) return;
    switch (result->GetState()) {
    case 0: break;
    case LSectoraResult::STATE_PROGRESS:
        // The first progress report stands for the start and its value is dropped: 0, 40, 80
        // become start, 40, 80.
        if (m_firstReport) {
            m_firstReport = false;
            notifyStartConversion();
        } else {
            notifyProgressConversion(static_cast<unsigned long>(result->GetValue()));
        }
        break;
    case LSectoraResult::STATE_FINISHED: notifyFinishConversion(); break;
    default: reportError(STEP_REFUSED); break;
    }
}

// ---- Attach ---------------------------------------------------------------------

void DvdImageSourceCreationTask::run()
{
    if (skipAfterFailure()) return;
    notifyStartConversion();
    // A movie that already has a source keeps it, and the step counts as done.
    if (m_movie->HasDvdImageSource()) {
        notifyFinishConversion();
        return;
    }
    // The nothrow form gives null when memory runs out, so the failure becomes a notification
    // instead of an exception.
    auto* source =
        new (std::nothrow) ConvertedDvdImageSource(m_audio, m_first, m_second, m_video, m_frame, m_audioFormat);
    if (!source) {
        reportError(STEP_NO_CONVERTER);
        return;
    }
    m_movie->SetDvdImageSource(source);
    notifyFinishConversion();
}

} // namespace Varnis

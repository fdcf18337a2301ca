/*
 * Carries out the conversion jobs a queue hands over, each through a Run that either settles at
 * once or leaves work going in the background. The audio and video jobs first look for a file
 * already converted to the wanted format; failing that they set up a converter with the observer
 * attached, give it input and output, and start it. OnFinished then hands the output to the glyph.
 * Still encoding runs on a thread of its own and reports through its observable, with one atomic
 * flag shared between the loop and Abort. The tables at the top turn the model's formats into
 * converter numbers and file extensions.
 */
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>

#include "Base/DvdNumbers.h"
#include "Base/Utf8.h"
#include "ConversionResults.h"
#include "ConverterFactories.h"
#include "Filtrow/ILFiltrow.h"
#include "Keelform/GlyphAudio.h"
#include "Keelform/GlyphVideo.h"
#include "Keelform/StillGlyphs.h"
#include "QueueTasksInternal.h"
#include "Sectora/Sectora.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

namespace Varnis {

// ---- Tables -------------------------------------------------------------------

int FiltrowAudioType(LAudioFormat format)
{
    // A format without a case gives 0, which Run still passes on; the job then fails only if the
    // converter refuses that number.
    switch (format) {
    case AUDIO_FORMAT_KIND2: return 5;
    case AUDIO_FORMAT_KIND3: return 6;
    case AUDIO_FORMAT_MPEG_TYPE0: return 7;
    case AUDIO_FORMAT_MPEG_TYPE1: return 8;
    case AUDIO_FORMAT_MPEG_TYPE2: return 9;
    case AUDIO_FORMAT_PCM: return 1;
    case AUDIO_FORMAT_AC3: return 2;
    case AUDIO_FORMAT_WAV: return 3;
    case AUDIO_FORMAT_MP3: return 4;
    default: return 0;
    }
}

// An AC-3 source that opens with a pack header gives 8, any other AC-3 source gives 2. The file is
// opened for AC-3 alone, since the format is tested first.
int FiltrowSourceAudioType(LAudioFormat format, const LFile& source)
{
    // The analysis calls the sound of a program stream AC-3 when it is; the
    // converter reads it as the program stream it is, and refuses AC-3 as an
    // input of its own (an AC-3 file).
    if (format == AUDIO_FORMAT_AC3 && IsProgramStream(source)) return FiltrowAudioType(AUDIO_FORMAT_MPEG_TYPE1);
    return FiltrowAudioType(format);
}

bool IsProgramStream(const LFile& file)
{
    std::ifstream in(std::filesystem::path(Discaro::Text::Utf16ToUtf8(file.GetPathName().str(), 0xFFFD)),
                     std::ios::binary);
    unsigned char head[4] = {};
    // A file that cannot be opened or holds fewer than four bytes fails here and counts as no
    // program stream.
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    return head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == Discaro::Dvd::PACK_START_CODE;
}

// Numbered apart from the audio formats: 1 is PCM there but VIDEO_FORMAT_KIND2 here, so a number
// may only go to the setter of its own medium.
int FiltrowVideoType(LVideoFormat format)
{
    switch (format) {
    case VIDEO_FORMAT_KIND2: return 1;
    case VIDEO_FORMAT_KIND3: return 2;
    case VIDEO_FORMAT_MPEG1: return 3;
    case VIDEO_FORMAT_MPEG1_VIDEO: return 4;
    case VIDEO_FORMAT_MPEG2_PS: return 5;
    case VIDEO_FORMAT_MPEG2_TYPE2: return 6;
    case VIDEO_FORMAT_MPEG2_VIDEO: return 7;
    default: return 0;
    }
}

const char16_t* AudioExtension(LAudioFormat format)
{
    switch (format) {
    case AUDIO_FORMAT_PCM: return u"pcm";
    case AUDIO_FORMAT_AC3: return u"ac3";
    case AUDIO_FORMAT_WAV: return u"wav";
    case AUDIO_FORMAT_MP3: return u"mp3";
    default: return u"tmp";
    }
}

const char16_t* VideoExtension(LVideoFormat format)
{
    switch (format) {
    case VIDEO_FORMAT_MPEG1_VIDEO: return u"m1v";
    case VIDEO_FORMAT_MPEG2_PS: return u"mpg";
    case VIDEO_FORMAT_MPEG2_VIDEO: return u"m2v";
    default: return u"tmp";
    }
}

LFile MakeWorkFile(const char16_t* extension)
{
    LString name;
    if (!LTemporaryNameCreator::CreateTempFileName(LUnique::GetInstance()->GetWorkFolder().GetPath(), u"Q2R", extension,
                                                   name))
        return LFile();
    LFile file(name);
    file.SetFileRemovedAfterDestroy(true);
    return file;
}

// ---- Media conversion ------------------------------------------------------------

MediaConversionTask::~MediaConversionTask()
{
    // The exchange leaves null behind, so a later Abort finds no converter. The observer is
    // detached before the wait, and the converter is not touched after Join, which may free it, as
    // the scripted one in the tests does.
    if (ILFiltrow* converter = m_converter.exchange(nullptr)) {
        converter->RemoveObserver(m_observer);
        converter->Join(0);
    }
}

void MediaConversionTask::Abort()
{
    if (ILFiltrow* converter = m_converter.load()) converter->Abort();
}

ILFiltrow* MediaConversionTask::converter()
{
    if (ILFiltrow* existing = m_converter.load()) return existing;
    ILFiltrow* made = ConverterFactories::CreateFiltrow();
    if (!made) return nullptr;
    // Attached before the pointer is published and before Run calls Start, so the observer is in
    // place for the first report.
    made->AddObserver(m_observer);
    m_converter.store(made);
    return made;
}

AudioConversionTask::AudioConversionTask(const LFile& source, LAudioFormat from, LAudioFormat to, SKObserver* observer,
                                         GlyphAudio* glyph)
    : MediaConversionTask(observer), m_source(source), m_from(from), m_to(to), m_glyph(glyph)
{ }

int AudioConversionTask::Run()
{
    try {
        LFile existing;
        // A file already converted to the target format ends the job with 1. No converter is made,
        // so no converter report follows.
        if (m_glyph && m_glyph->GetMaterialAudio().FindConvertedFile(m_to, existing)) {
            m_alreadyConverted = true;
            m_glyph->SetConvertedFile(m_to, existing);
            return 1;
        }
        // With a glyph, its material's file is converted and the source given to the constructor
        // is ignored.
        const LFile source = m_glyph ? m_glyph->GetMaterialAudio().GetFile() : m_source;
        m_input = source;
        ILFiltrow* filtrow = converter();
        if (!filtrow) return -1;
        m_output = MakeWorkFile(AudioExtension(m_to));
        if (m_output.IsNullFile()) return -1;
        if (!filtrow->SetInputAudioFile(source, FiltrowSourceAudioType(m_from, source))) return -1;
        if (!filtrow->SetOutputAudioFile(m_output, FiltrowAudioType(m_to), 0)) return -1;
        // From here the work goes on in the converter; 0 only says that it has started.
        return filtrow->Start() ? 0 : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

void AudioConversionTask::OnFinished()
{
    // The shortcut handed the glyph its file already; the empty output is
    // not a conversion.
    if (m_glyph && !m_alreadyConverted) m_glyph->SetConvertedFile(m_to, m_output);
}

VideoConversionTask::VideoConversionTask(const LFile& source, LVideoFormat from, LVideoFormat to, std::uint32_t bitRate,
                                         SKObserver* observer, GlyphVideo* glyph)
    : MediaConversionTask(observer), m_source(source), m_from(from), m_to(to), m_bitRate(bitRate), m_glyph(glyph)
{ }

int VideoConversionTask::Run()
{
    try {
        LFile existing;
        if (m_glyph && m_glyph->GetMaterialVideo().FindConvertedFile(m_to, existing)) {
            m_alreadyConverted = true;
            m_glyph->SetConvertedFile(m_to, existing);
            return 1;
        }
        const LFile source = m_glyph ? m_glyph->GetMaterialVideo().GetFile() : m_source;
        m_input = source;
        ILFiltrow* filtrow = converter();
        if (!filtrow) return -1;
        m_output = MakeWorkFile(VideoExtension(m_to));
        if (m_output.IsNullFile()) return -1;
        // The steps match the audio job's, except that the output setter gets the requested bit
        // rate where audio passes 0.
        if (!filtrow->SetInputVideoFile(source, FiltrowVideoType(m_from))) return -1;
        if (!filtrow->SetOutputVideoFile(m_output, FiltrowVideoType(m_to), m_bitRate)) return -1;
        return filtrow->Start() ? 0 : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

void VideoConversionTask::OnFinished()
{
    // After the shortcut m_output is still the empty file and would replace the one Run gave the
    // glyph.
    if (m_glyph && !m_alreadyConverted) m_glyph->SetConvertedFile(m_to, m_output);
}

// ---- Prepackaging ---------------------------------------------------------------

int PrepackageTask::Run()
{
    // Prepack's numbers differ from Run's: its 2 means done and becomes 1, while its 1 is a
    // failure and becomes -1, as does a null m_sectora.
    switch (m_sectora ? m_sectora->Prepack(m_file, m_flag) : -1) {
    case 0: return 0;
    case 2: return 1;
    default: return -1;
    }
}

// ---- Still encoding -------------------------------------------------------------

void MpegEncoderObservable::notify(std::int32_t status, std::uint32_t value)
{
    LMpegEncoderResult result(m_stillList, static_cast<LMpegEncoderResult::STATUS_CODE>(status), value);
    setChanged();
    // The result lives on the stack, so observers must not keep the pointer. The cast matters
    // because the argument travels as void* and receivers cast it back to LCommandResult*.
    notifyObservers(static_cast<LCommandResult*>(&result));
}

void MpegEncoderObservable::NotifyStart()
{
    notify(LMpegEncoderResult::STARTED, 0);
}

void MpegEncoderObservable::NotifyProgress(std::uint32_t percent)
{
    notify(LMpegEncoderResult::PROGRESS, percent);
}

void MpegEncoderObservable::NotifyEnd(std::int32_t status)
{
    // The value is 100 for a failed or cancelled run too; only the status tells how it ended.
    notify(status, 100);
}

EncodeToMpegTask::EncodeToMpegTask(GlyphStillList* stills, std::int32_t videoFormat)
    : m_observable(*stills), m_stills(stills), m_videoFormat(videoFormat)
{ }

EncodeToMpegTask::~EncodeToMpegTask()
{
    // The thread uses this object's members, so it must end before they go. Nothing here stops the
    // loop: without an earlier Abort, the wait lasts until the list is through or a still fails.
    if (m_thread) m_thread->join();
}

int EncodeToMpegTask::Run()
{
    // An empty list finishes without a thread and without any report to the observers.
    if (m_stills->GetChildCount() == 0) return 1;
    m_thread = new (std::nothrow) SKThread(this, SKThread::DEFAULT_STACK_SIZE);
    if (!m_thread) return -1;
    // Set before the thread starts; otherwise the loop could read false at once and report
    // CANCELLED.
    m_running.store(true);
    m_thread->start();
    return 0;
}

void EncodeToMpegTask::run()
{
    m_observable.NotifyStart();
    const std::uint32_t count = m_stills->GetChildCount();
    bool failed = false;
    std::uint32_t i = 0;
    for (; i < count && m_running.load(); ++i) {
        bool encoded = false;
        try {
            auto* still = dynamic_cast<GlyphStill*>(m_stills->GetChildGlyph(i));
            // A child that is not a GlyphStill is passed over without a progress report, yet i
            // still advances, so the run can end as FINISHED.
            if (!still) continue;
            encoded = still->EncodeToMpeg(m_videoFormat);
        } catch (const std::exception&) {
            encoded = false;
        }
        if (!encoded) {
            failed = true;
            break;
        }
        // Whole percent, rounded down: three stills report 33, 66 and 100.
        m_observable.NotifyProgress((i + 1) * 100 / count);
    }
    // Cancellation is tested first, so an Abort during the last still, or during one that fails,
    // gives CANCELLED. The flag must be read before it is cleared below, or every run would look
    // cancelled.
    const std::int32_t status = !m_running.load() ? LMpegEncoderResult::CANCELLED
        : (!failed && i == count)                 ? LMpegEncoderResult::FINISHED
                                                  : LMpegEncoderResult::FAILED;
    m_running.store(false);
    m_observable.NotifyEnd(status);
}

} // namespace Varnis

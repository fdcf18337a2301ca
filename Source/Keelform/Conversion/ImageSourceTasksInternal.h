#pragma once
// The steps of a movie's disc-image batch: split a trimmed range out of a
// PCM or MPEG file, demultiplex a program stream into its video elementary
// stream, encode PCM to AC-3, copy one channel of a two-track recording over
// the other, transcode MPEG-2 video to a lower rate, prepack a stream, and
// attach the finished streams to the movie. Each converter step drives one
// converter and waits for it, reporting through the processor's task
// notifications; every failure is such a notification.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Churnwell/ILFileConversionTask.h"
#include "Keelform/DvdImageSource.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKSync.h"
#include "Utility/LFile.h"
#include "Utility/LFrame.h"

namespace Varnis {

class ILCleavon;
class ILFiltrow;
class ILChanfold;
class ILRecodia;
class ILSectora;
class GlyphMovie;

// Error codes the steps report.
enum : int {
    STEP_REFUSED = 1, // a converter refused the work or failed without a finer code
    STEP_NO_CONVERTER = 4, // no converter, or no image source, could be made
};

// Removes the index files the pre-packer wrote beside a stream that is no
// longer there (a work file deleted with its last holder).
void DropIndexFilesOfVanishedStream(const std::string& streamPath);

// The six values a movie's disc streams are read from. Its work files go
// with the last holder, and their index files with them.
class ConvertedDvdImageSource : public DvdImageSource {
public:
    ConvertedDvdImageSource(const LFile& audio, const LFile& first, const LFile& second, const LFile& video,
                            const LFrame& frame, std::int32_t audioFormat)
        : m_audio(audio), m_first(first), m_second(second), m_video(video), m_frame(frame), m_audioFormat(audioFormat)
    { }
    ~ConvertedDvdImageSource() override;
    LFile GetAudioFile() override { return m_audio; }
    LFile GetBilingualFirstFile() override { return m_first; }
    LFile GetBilingualSecondFile() override { return m_second; }
    LFile GetVideoFile() override { return m_video; }
    LFrame GetFrame() override { return m_frame; }
    std::int32_t GetAudioFormat() override { return m_audioFormat; }

private:
    LFile m_audio, m_first, m_second, m_video;
    const LFrame m_frame;
    const std::int32_t m_audioFormat;
};

class AbstractFileConversionTask : public ILFileConversionTask {
public:
    AbstractFileConversionTask() : ILFileConversionTask(0) { }
    void Abort() override { }
    // The flag the steps of one batch share: once a step has failed or was
    // aborted, the later ones end at once as aborted. The processor's abort
    // reaches a batch only some time after the failure, and a step must not
    // work on what a failed one left, nor a movie get such streams.
    void JoinBatch(std::atomic<bool>* failed) { m_batchFailed = failed; }

protected:
    // True, after reporting the abort, when an earlier step of the batch
    // went wrong.
    bool skipAfterFailure()
    {
        if (!m_batchFailed || !m_batchFailed->load()) return false;
        notifyAbortConversion();
        return true;
    }
    void reportError(int code)
    {
        markFailed();
        notifyConversionError(LErrorCode(code));
    }
    void reportAbort()
    {
        markFailed();
        notifyAbortConversion();
    }

private:
    void markFailed()
    {
        if (m_batchFailed) m_batchFailed->store(true);
    }

    std::atomic<bool>* m_batchFailed = nullptr;
};

// The converter of a step: stored while the step drives it, reached by an
// abort from another thread, and never released while an abort uses it.
template <class Converter>
class ConverterSlot {
public:
    void Store(Converter* converter)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_converter = converter;
    }
    Converter* Take()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Converter* taken = m_converter;
        m_converter = nullptr;
        return taken;
    }
    // Runs the action under the lock; when it answers true the converter has
    // gone and is forgotten. True also when none is stored.
    template <class Action>
    bool Drop(Action action)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_converter) return true;
        if (!action(*m_converter)) return false;
        m_converter = nullptr;
        return true;
    }
    template <class Action>
    void With(Action action)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_converter) action(*m_converter);
    }

private:
    std::mutex m_lock;
    Converter* m_converter = nullptr;
};

class SplitMediaTask : public AbstractFileConversionTask, public SKObserver {
public:
    SplitMediaTask(const LFile& input, std::uint32_t from, std::uint32_t to, const LFile& output)
        : m_input(input), m_from(from), m_to(to), m_output(output)
    { }
    ~SplitMediaTask() override;
    void run() override;
    void Abort() override;
    void update(SKObservable* source, void* argument) override;

protected:
    virtual bool Configure(ILCleavon& splitter) = 0;

    ConverterSlot<ILCleavon> m_splitter;
    LFile m_input;
    std::uint32_t m_from, m_to;
    LFile m_output;
};

class SplitPcmTask : public SplitMediaTask {
public:
    using SplitMediaTask::SplitMediaTask;

protected:
    bool Configure(ILCleavon& splitter) override;
};

class SplitMpegTask : public SplitMediaTask {
public:
    using SplitMediaTask::SplitMediaTask;

protected:
    bool Configure(ILCleavon& splitter) override;
};

class ConvertMediaTask : public AbstractFileConversionTask, public SKObserver {
public:
    ConvertMediaTask(const LFile& input, const LFile& output) : m_input(input), m_output(output) { }
    ~ConvertMediaTask() override;
    void run() override;
    void Abort() override;
    void update(SKObservable* source, void* argument) override;

protected:
    virtual bool Configure(ILFiltrow& converter) = 0;

    ConverterSlot<ILFiltrow> m_converter;
    LFile m_input, m_output;
};

class ConvertMPGtoM1V : public ConvertMediaTask {
public:
    using ConvertMediaTask::ConvertMediaTask;

protected:
    bool Configure(ILFiltrow& converter) override;
};

class ConvertMPGtoM2V : public ConvertMediaTask {
public:
    using ConvertMediaTask::ConvertMediaTask;

protected:
    bool Configure(ILFiltrow& converter) override;
};

class ConvertPCMtoAC3 : public ConvertMediaTask {
public:
    using ConvertMediaTask::ConvertMediaTask;

protected:
    bool Configure(ILFiltrow& converter) override;
};

class SeparateSoundTrackTask : public AbstractFileConversionTask, public SKObserver {
public:
    SeparateSoundTrackTask(const LFile& input, const LFile& output) : m_input(input), m_output(output) { }
    ~SeparateSoundTrackTask() override;
    void run() override;
    void Abort() override;
    void update(SKObservable* source, void* argument) override;

protected:
    virtual bool Separate(ILChanfold& separator) = 0;

    ConverterSlot<ILChanfold> m_separator;
    LFile m_input, m_output;
};

class Separate1stSoundTrackTask : public SeparateSoundTrackTask {
public:
    using SeparateSoundTrackTask::SeparateSoundTrackTask;

protected:
    bool Separate(ILChanfold& separator) override;
};

class Separate2ndSoundTrackTask : public SeparateSoundTrackTask {
public:
    using SeparateSoundTrackTask::SeparateSoundTrackTask;

protected:
    bool Separate(ILChanfold& separator) override;
};

class TranscodeMpegTask : public AbstractFileConversionTask, public SKObserver {
public:
    TranscodeMpegTask(const LFile& input, const LFile& output, std::uint32_t bitRate)
        : m_input(input), m_output(output), m_bitRate(bitRate)
    { }
    ~TranscodeMpegTask() override;
    void run() override;
    void Abort() override;
    void update(SKObservable* source, void* argument) override;

private:
    ConverterSlot<ILRecodia> m_transcoder;
    LFile m_input, m_output;
    std::uint32_t m_bitRate;
    SKSemaphore m_done{0};
};

class PrepackTask : public AbstractFileConversionTask, public SKObserver {
public:
    explicit PrepackTask(const LFile& file) : m_file(file) { }
    ~PrepackTask() override;
    std::string StreamPath() const
    {
        return m_file.IsNullFile() ? std::string() : m_file.GetPathName().GetMBCSString();
    }
    void run() override;
    void update(SKObservable* source, void* argument) override;

private:
    ConverterSlot<ILSectora> m_prepacker;
    LFile m_file;
    bool m_firstReport = true;
};

class DvdImageSourceCreationTask : public AbstractFileConversionTask {
public:
    DvdImageSourceCreationTask(GlyphMovie* movie, const LFile& audio, const LFile& first, const LFile& second,
                               const LFile& video, const LFrame& frame, std::int32_t audioFormat)
        : m_movie(movie),
          m_audio(audio),
          m_first(first),
          m_second(second),
          m_video(video),
          m_frame(frame),
          m_audioFormat(audioFormat)
    { }
    void run() override;

private:
    GlyphMovie* m_movie; // not owned
    LFile m_audio, m_first, m_second, m_video;
    LFrame m_frame;
    std::int32_t m_audioFormat;
};

} // namespace Varnis

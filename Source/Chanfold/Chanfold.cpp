/*
 * Copies a PCM file block by block on a detached thread, overwriting one channel of each 16-bit
 * stereo frame with the other. A separator picks one of two stateless processors and starts a
 * thread, which reads, processes, writes and reports through an observable. Separator and thread
 * share that observable and two semaphores through a shared pointer, so either may go first. Abort
 * is a post that the thread looks for between blocks, and the finished semaphore is posted last,
 * after the closing message. Observers must be added before the start to hear the first message.
 */
#include "ILChanfold.h"

#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"
#include "Utility/LFileReader.h"
#include "Utility/LFileWriter.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace Varnis {

// Defined here and not in the header, which gives the class's vtable one home in this library.
ILChanfold::~ILChanfold() = default;

LPcmSeparationResult::LPcmSeparationResult(int type, int value) : m_type(type), m_value(value)
{ }
LPcmSeparationResult::~LPcmSeparationResult() = default;

namespace {

class ISoundTrackProcessor {
public:
    // In place. Only 16-bit stereo frames change; a trailing partial frame
    // and every other sample width pass through unchanged.
    virtual void Process(std::uint8_t* buffer, std::uint32_t bytes, int bitsPerSample) const = 0;

protected:
    // Protected and not virtual: processors are static objects, and nobody may delete one through
    // the interface.
    ~ISoundTrackProcessor() = default;
};

// Copies one 16-bit half of every 4-byte frame over the other.
template <bool First>
class SoundTrackProcessor final : public ISoundTrackProcessor {
public:
    // A frame of bytes 1 2 3 4 becomes 1 2 1 2 when First is true, else 3 4 3 4. Copying bytes
    // needs no alignment of the buffer.
    void Process(std::uint8_t* buffer, std::uint32_t bytes, int bitsPerSample) const override
    {
        if (bitsPerSample != 16) return;
        // Rounds down to whole frames: of 10 bytes, 8 are processed and 2 stay as they are.
        const std::uint32_t whole = bytes & ~3u;
        for (std::uint32_t i = 0; i < whole; i += 4) {
            std::uint8_t* frame = buffer + i;
            if constexpr (First) {
                frame[2] = frame[0];
                frame[3] = frame[1];
            } else {
                frame[0] = frame[2];
                frame[1] = frame[3];
            }
        }
    }
};

// The static lives until the program ends, so a job may keep its reference after the separator is
// gone.
const ISoundTrackProcessor& FirstTrack()
{
    static const SoundTrackProcessor<true> processor;
    return processor;
}

const ISoundTrackProcessor& SecondTrack()
{
    static const SoundTrackProcessor<false> processor;
    return processor;
}

class PcmSeparationObservable final : public SKObservable {
public:
    void Notify(int type, int value)
    {
        // The result lives on this stack frame, so an observer must copy what it needs before
        // returning.
        LPcmSeparationResult result(type, value);
        setChanged();
        notifyObservers(&result);
    }
};

// What a job shares with its separator: the separator may be released as
// soon as the finished counter is posted, while the posting thread still
// holds the counter.
struct JobShared {
    PcmSeparationObservable observable;
    SKSemaphore finished{0};
    // The count keeps a post made before the job first looks, so an early abort is not lost.
    SKSemaphore abort{0};
};

class PcmSeparationThread final : public SKThread {
public:
    PcmSeparationThread(const LFile& input, const LFile& output, int bitsPerSample, std::shared_ptr<JobShared> shared,
                        const ISoundTrackProcessor& processor)
        : SKThread(16384),
          m_input(input),
          m_output(output),
          m_bitsPerSample(bitsPerSample),
          m_shared(std::move(shared)),
          m_observable(m_shared->observable),
          m_processor(processor),
          m_finished(m_shared->finished),
          m_abort(m_shared->abort)
    { }

    // The closing message goes out before the post, so whoever returns from WaitForFinish knows
    // that the observers have been told.
    void run() override
    {
        m_observable.Notify(0, 0);
        const int failure = Separate();
        if (failure != 0) m_observable.Notify(4, failure);
        // The separator may go as soon as this is posted: nothing of it is
        // touched afterwards.
        m_finished.post();
    }

private:
    // 0 when the job ended (finished or aborted, both already sent), else the failure's value.
    int Separate()
    {
        LFileReader reader;
        if (!reader.Open(m_input.GetPathName().GetString())) return PCM_SEPARATION_INPUT_ERROR;
        std::int64_t size = 0;
        // An exception must not leave the thread's run(), so it becomes an error value.
        try {
            size = m_input.GetFileSize();
        } catch (...) {
            return PCM_SEPARATION_INPUT_ERROR;
        }
        if (size <= 0) return PCM_SEPARATION_INPUT_ERROR;
        LFileWriter writer;
        if (!writer.Open(m_output) || !writer.SetSize(size)) return PCM_SEPARATION_OUTPUT_ERROR;
        const int bytesPerSample = m_bitsPerSample / 8;
        if (bytesPerSample <= 0) return PCM_SEPARATION_SAMPLE_ERROR;
        // For 16 bits this is 4096 bytes, or 1024 whole frames, so a full read ends on a frame
        // boundary.
        const std::uint32_t capacity = static_cast<std::uint32_t>(bytesPerSample) * 2048; // not a DVD number
        std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[capacity]);
        if (!buffer) return PCM_SEPARATION_MEMORY_ERROR;

        std::int64_t written = 0;
        int last = 0;
        while (written < size) {
            // Asks without waiting, once per block, so an abort takes effect after the block under
            // way.
            if (m_abort.wait(0)) {
                m_observable.Notify(3, 0);
                return 0;
            }
            const std::uint32_t n = reader.Read(buffer.get(), capacity);
            // The input shrank or could not be read: the output would hold
            // silence where the sound should be.
            if (n == 0) return PCM_SEPARATION_READ_ERROR;
            m_processor.Process(buffer.get(), n, m_bitsPerSample);
            if (!writer.Write(buffer.get(), n)) return PCM_SEPARATION_WRITE_ERROR;
            written += n;
            // With a size of 1000000 the first two blocks of 4096 give 0, which equals last and is
            // not sent; the third gives 1. The product is 64-bit, so large files do not overflow
            // it.
            const int percent = static_cast<int>(written * 100 / size);
            if (percent != last) {
                last = percent;
                m_observable.Notify(1, percent);
            }
        }
        // The reader and writer are destroyed after this message but before the finished post, so
        // the post is the later and firmer sign of the end.
        m_observable.Notify(2, 0);
        return 0;
    }

    LFile m_input;
    LFile m_output;
    int m_bitsPerSample;
    // Must stay declared before the references below, which are initialised from it in declaration
    // order.
    std::shared_ptr<JobShared> m_shared;
    PcmSeparationObservable& m_observable;
    const ISoundTrackProcessor& m_processor;
    SKSemaphore& m_finished;
    SKSemaphore& m_abort;
};

class Chanfold final : public ILChanfold {
public:
    void AddObserver(SKObserver* observer) override { m_shared->observable.addObserver(observer); }
    void RemoveObserver(SKObserver* observer) override { m_shared->observable.deleteObserver(observer); }
    bool SeparateFirstTrack(const LFile& input, const LFile& output, int bitsPerSample) override
    {
        return Start(input, output, bitsPerSample, FirstTrack());
    }
    bool SeparateSecondTrack(const LFile& input, const LFile& output, int bitsPerSample) override
    {
        return Start(input, output, bitsPerSample, SecondTrack());
    }
    void Abort() override { m_shared->abort.post(); }
    // Takes the single post of a job, so a second wait for the same job would block.
    void WaitForFinish() override { m_shared->finished.wait(); }
    void Release() override { delete this; }

private:
    // Private, so that Release is the way to destroy a separator.
    ~Chanfold() override = default;

    bool Start(const LFile& input, const LFile& output, int bitsPerSample, const ISoundTrackProcessor& processor)
    {
        auto* thread = new (std::nothrow) PcmSeparationThread(input, output, bitsPerSample, m_shared, processor);
        if (!thread) return false;
        // Nobody joins the thread; its end is told by the semaphore. The pointer is not used after
        // start(), as the job may already be over.
        thread->setJoinable(false);
        thread->start();
        return true;
    }

    std::shared_ptr<JobShared> m_shared = std::make_shared<JobShared>();
};

} // namespace

ILChanfold* CreateChanfold()
{
    // Catches a failed allocation of the separator or its shared state, so no exception crosses
    // the library's boundary.
    try {
        return new Chanfold();
    } catch (...) {
        return nullptr;
    }
}

} // namespace Varnis

#pragma once
// The media splitter: one job per splitter, on a thread of its own. It
// copies a millisecond range of a raw PCM file (48 kHz, 16-bit stereo), or
// has the timeline library render a frame range of an MPEG file, a
// tape-format file converted to MPEG, or a whole MPEG file regulated.
// Observers receive an LCleavonResult on the job's thread (progress of a
// render on the renderer's thread): 0 started, 1 progress (percent), then
// exactly one ending: 2 ended (code 0, or 5 when aborted) or 3 ended with
// an error (code 1 to 4).
#include "Utility/LCommandResult.h"
#include "Utility/LFile.h"

#define CLEAVON_API __attribute__((visibility("default")))

class SKObserver;

namespace Varnis {

// Codes of the ending notice.
enum : int {
    CLEAVON_OK = 0,
    CLEAVON_RENDER_ENDED = 1, // the renderer ended or aborted by itself
    CLEAVON_FILE_ERROR = 2, // a file could not be opened, positioned, sized, read or written
    CLEAVON_DISK_FULL = 3,
    CLEAVON_SETUP_ERROR = 4, // out of memory, or the media, timeline or renderer could not be made
    CLEAVON_ABORTED = 5,
};

// The bit rates a tape-format conversion accepts; higher ones are lowered.
inline constexpr unsigned long CLEAVON_MIN_TPX_BITRATE = 3670000;
inline constexpr unsigned long CLEAVON_MAX_TPX_BITRATE = 7620000;

class CLEAVON_API ILCleavon {
public:
    ILCleavon() = default;
    ILCleavon(const ILCleavon&) = delete;
    ILCleavon& operator=(const ILCleavon&) = delete;

    // from and to: milliseconds for PCM, frames otherwise; both included.
    // Each start returns false, reporting nothing, for a refused request.
    virtual bool Split(const LFile& input, bool pcm, unsigned long from, unsigned long to, const LFile& output) = 0;
    // kind must be 2.
    virtual bool SplitTpx(const LFile& input, int kind, unsigned long from, unsigned long to, const LFile& output,
                          unsigned long bitRate) = 0;
    virtual bool ConvertTpx(const LFile& input, const LFile& output, unsigned long bitRate) = 0;
    virtual bool RegulateMpeg(const LFile& input, const LFile& output) = 0;
    virtual bool RegulateMpegStrong(const LFile& input, const LFile& output) = 0;
    virtual void Abort() = 0;
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    virtual void RemoveAllObservers() = 0;
    // Waits without limit for the end of a started job.
    virtual void WaitForFinish() = 0;
    // Deletes the splitter, waiting up to 10 s for a job not waited for;
    // a job still running then keeps what it uses and calls no observer.
    virtual void Release() = 0;

protected:
    virtual ~ILCleavon();
};

class CLEAVON_API LCleavonResult : public LCommandResult {
public:
    LCleavonResult(int type, int progress, int code);
    ~LCleavonResult() override;

    int m_type;
    int m_progress;
    int m_code;
};

// Null when the splitter cannot be made.
CLEAVON_API ILCleavon* CreateCleavon();

} // namespace Varnis

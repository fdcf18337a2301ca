#pragma once
// The PCM track separator: makes a 16-bit stereo PCM file carry one of its
// channels on both (the first sample of every frame, or the second), so that
// a sound track holding two languages yields one file per language. One job
// per separator, on a thread of its own; observers receive an
// LPcmSeparationResult on that thread: 0 started, 1 progress (percent, sent
// only when it changes), then one of 2 finished, 3 aborted, 4 failed.
#include "Utility/LCommandResult.h"
#include "Utility/LFile.h"

#define CHANFOLD_API __attribute__((visibility("default")))

class SKObserver;

namespace Varnis {

// Values of a failed job (type 4).
enum : int {
    PCM_SEPARATION_INPUT_ERROR = -1, // the input cannot be opened or is empty
    PCM_SEPARATION_OUTPUT_ERROR = -2, // the output cannot be opened or given the input's size
    PCM_SEPARATION_SAMPLE_ERROR = -3, // fewer than 8 bits per sample
    PCM_SEPARATION_MEMORY_ERROR = -4, // no buffer
    PCM_SEPARATION_WRITE_ERROR = -5, // a write failed (a full disk)
    PCM_SEPARATION_READ_ERROR = -6, // the input ended before its size
};

class CHANFOLD_API ILChanfold {
public:
    ILChanfold() = default;
    ILChanfold(const ILChanfold&) = delete;
    ILChanfold& operator=(const ILChanfold&) = delete;

    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    // False only when the job thread cannot be made; nothing is sent then.
    virtual bool SeparateFirstTrack(const LFile& input, const LFile& output, int bitsPerSample) = 0;
    virtual bool SeparateSecondTrack(const LFile& input, const LFile& output, int bitsPerSample) = 0;
    virtual void Abort() = 0;
    // Waits without limit for the end of the job; only after a start.
    virtual void WaitForFinish() = 0;
    // Deletes the separator.
    virtual void Release() = 0;

protected:
    virtual ~ILChanfold();
};

class CHANFOLD_API LPcmSeparationResult : public LCommandResult {
public:
    LPcmSeparationResult(int type, int value);
    ~LPcmSeparationResult() override;

    int m_type;
    int m_value;
};

// Null when the separator cannot be made.
CHANFOLD_API ILChanfold* CreateChanfold();

} // namespace Varnis

#pragma once
// The DV and audio media converter: converts one media file on a thread of
// its own. From raw DV or DV in AVI it writes MPEG-2 video through the DV to
// MPEG writer and the audio as PCM or AC-3; from an MPEG-1 or MPEG-2
// program stream the video elementary stream and the audio as PCM or AC-3;
// from a PCM, WAVE or MP3 file PCM or AC-3. Observers receive an
// LFiltrowResult on the conversion thread: result code 0 progress, then one
// of 1 finished, 2 aborted, 3 failed. An aborted or failed conversion
// removes its output files (they are not whole). The error flag is 1 with a
// failure, 2 with a conversion that finished from a program stream cut
// short (its last packet lost), else 0. A converter runs at most once and is
// deleted only through Join. Inputs are only read: callers name them with
// LFile::Existing, which makes nothing.
#include "Utility/LCommandResult.h"
#include "Utility/LFile.h"

#define FILTROW_API __attribute__((visibility("default")))

class SKObserver;

namespace Varnis {

class FILTROW_API ILFiltrow {
public:
    ILFiltrow() = default;
    ILFiltrow(const ILFiltrow&) = default;
    ILFiltrow& operator=(const ILFiltrow&) = default;

    virtual bool Start() = 0;
    virtual void Abort() = 0;
    // Waits (no limit for 0 or less), deletes the converter and gives the
    // thread's exit code; 0x7FFFFFFE when the time ran out (the converter
    // then still exists).
    virtual int Join(int milliseconds) = 0;
    virtual bool SetInputAudioFile(const LFile& file, int code) = 0;
    virtual bool SetInputVideoFile(const LFile& file, int code) = 0;
    virtual bool SetOutputVideoFile(const LFile& file, int code, unsigned bitRate) = 0;
    virtual bool SetOutputAudioFile(const LFile& file, int code, unsigned bitRate) = 0;
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;

protected:
    ~ILFiltrow() = default; // through Join only
};

class FILTROW_API LFiltrowResult : public LCommandResult {
public:
    LFiltrowResult(int resultCode, int progress, int errorFlag, const LFile& videoFile = LFile(),
                   const LFile& audioFile = LFile());
    ~LFiltrowResult() override;

    int m_commandId = 0;
    int m_resultCode;
    int m_progress;
    int m_errorFlag;
    LFile m_videoFile;
    LFile m_audioFile;
};

// Null when the converter cannot be made.
FILTROW_API ILFiltrow* CreateFiltrow();

} // namespace Varnis

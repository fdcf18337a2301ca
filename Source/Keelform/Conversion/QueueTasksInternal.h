#pragma once
// The jobs of the conversion queue: converting an audio or video glyph's
// material with the media converter, prepackaging a stream, encoding a still
// list into MPEG stills, and a placeholder that only reports. Run answers
// -1 failed, 0 running (the converter's report ends it), 1 finished.
#include <atomic>
#include <cstdint>

#include "Keelform/Convertible.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"
#include "Utility/LFile.h"
#include "VarnisKit/LQltUtility.h"

namespace Varnis {

class ILFiltrow;
class ILSectora;
class ILGlyphStillList;

// The media converter's own numbers for the model's formats, and the
// extension of a converted file of the format.
int FiltrowAudioType(LAudioFormat format);
// The converter's number for a source of the format: the number of the
// program stream for the AC-3 sound of one.
int FiltrowSourceAudioType(LAudioFormat format, const LFile& source);
// The file begins with an MPEG pack header.
bool IsProgramStream(const LFile& file);
int FiltrowVideoType(LVideoFormat format);
const char16_t* AudioExtension(LAudioFormat format);
const char16_t* VideoExtension(LVideoFormat format);

// A new work file "Q2R" + six hex digits + "." + extension in the work
// folder, deleted when its last value goes; the null file when no name
// could be had.
LFile MakeWorkFile(const char16_t* extension);

class NoConversionTask : public FileConversionTask {
public:
    int Run() override { return 1; }
};

class MediaConversionTask : public FileConversionTask {
public:
    explicit MediaConversionTask(SKObserver* observer) : m_observer(observer) { }
    // Detaches the observer and waits for the converter to end.
    ~MediaConversionTask() override;
    void Abort() override;
    // The file handed to the converter; the null file before Run.
    const LFile& Input() const { return m_input; }

protected:
    // The converter, made once with the observer attached; null when none.
    ILFiltrow* converter();

    SKObserver* m_observer;
    std::atomic<ILFiltrow*> m_converter{nullptr};
    LFile m_input;
};

class AudioConversionTask : public MediaConversionTask {
public:
    AudioConversionTask(const LFile& source, LAudioFormat from, LAudioFormat to, SKObserver* observer,
                        GlyphAudio* glyph);
    int Run() override;
    void OnFinished() override;

private:
    LFile m_source;
    LAudioFormat m_from, m_to;
    LFile m_output;
    GlyphAudio* m_glyph;
    bool m_alreadyConverted = false;
};

class VideoConversionTask : public MediaConversionTask {
public:
    VideoConversionTask(const LFile& source, LVideoFormat from, LVideoFormat to, std::uint32_t bitRate,
                        SKObserver* observer, GlyphVideo* glyph);
    int Run() override;
    void OnFinished() override;

private:
    LFile m_source;
    LVideoFormat m_from, m_to;
    std::uint32_t m_bitRate;
    LFile m_output;
    GlyphVideo* m_glyph;
    bool m_alreadyConverted = false;
};

class PrepackageTask : public FileConversionTask {
public:
    PrepackageTask(ILSectora* sectora, const LFile& file, std::uint8_t flag)
        : m_sectora(sectora), m_file(file), m_flag(flag)
    { }
    int Run() override;

private:
    ILSectora* m_sectora; // the manager's
    LFile m_file;
    std::uint8_t m_flag;
};

// Reports the encoding of one still list.
class MpegEncoderObservable : public SKSafeObservable {
public:
    explicit MpegEncoderObservable(ILGlyphStillList& stillList) : m_stillList(stillList) { }
    void NotifyStart();
    void NotifyProgress(std::uint32_t percent);
    void NotifyEnd(std::int32_t status);

private:
    void notify(std::int32_t status, std::uint32_t value);
    ILGlyphStillList& m_stillList;
};

class EncodeToMpegTask : public FileConversionTask, private SKRunnable {
public:
    EncodeToMpegTask(GlyphStillList* stills, std::int32_t videoFormat);
    // Waits for the encoding thread.
    ~EncodeToMpegTask() override;
    int Run() override;
    // Takes effect before the next still.
    void Abort() override { m_running.store(false); }
    MpegEncoderObservable& Observable() { return m_observable; }

private:
    void run() override;

    MpegEncoderObservable m_observable;
    GlyphStillList* m_stills;
    SKThread* m_thread = nullptr;
    std::atomic<bool> m_running{false};
    std::int32_t m_videoFormat;
};

} // namespace Varnis

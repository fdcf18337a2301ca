#pragma once
// The analysis of audio files for the audio material: a chain of analysers
// (the media-object library's view of a file, then our own readers of WAV,
// MP3, AC-3 and raw PCM files), each declining a file or reporting its
// format, sampling rate and duration; and the check of background music.
// Nothing here throws: every failure to open, read or measure declines.
#include <cstdint>

#include "KeelformExport.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"
#include "VarnisKit/LQltUtility.h"

namespace Varnis {

struct KEELFORM_API AudioFileInformation {
    LAudioFormat format = AUDIO_FORMAT_UNKNOWN;
    std::uint32_t samplingRate = 0; // Hz
    std::uint32_t duration = 0; // ms
};

// The file being analysed and what the accepting analyser found.
struct KEELFORM_API AudioAnalysisContext {
    LFile file;
    AudioFileInformation information;
};

// The fields of one MPEG audio frame header (ISO/IEC 11172-3, 13818-3) the
// analysers read. A header whose layer bits are 0 is invalid and answers 0
// to every question.
class KEELFORM_API MpegAudioHeader {
public:
    explicit MpegAudioHeader(const std::uint8_t bytes[4]);
    bool IsValid() const { return m_layerBits != 0; }
    int GetVersion() const; // 1 MPEG-1, 2 MPEG-2
    int GetLayer() const; // 1 to 3
    std::uint32_t GetSamplingRate() const; // Hz
    std::uint32_t GetBitRate() const; // bit/s
    int GetChannelClass() const; // 1 single channel, 2 otherwise
    bool HasCrc() const { return IsValid() && m_protectionBit == 0; }
    int GetIdBit() const { return IsValid() ? m_idBit : 0; }
    int GetLayerBits() const { return m_layerBits; }
    std::uint32_t GetSamplesPerFrame() const;

private:
    int m_idBit;
    int m_layerBits;
    int m_protectionBit;
    int m_bitRateIndex;
    int m_samplingIndex;
    int m_mode;
};

class KEELFORM_API AudioFileAnalyzer {
public:
    virtual ~AudioFileAnalyzer();
    // True, with the information filled, when the analyser accepts the file.
    virtual bool Analyze(const LFile& file, AudioFileInformation& information) = 0;
};

// The media-object library's answer for files it opens (the sound of video
// files; it declines audio-only files).
class KEELFORM_API QltAudioFileAnalyzer : public AudioFileAnalyzer {
public:
    bool Analyze(const LFile& file, AudioFileInformation& information) override;
};

// 16-bit integer PCM in a RIFF WAVE file.
class KEELFORM_API WavFileAnalyzer : public AudioFileAnalyzer {
public:
    bool Analyze(const LFile& file, AudioFileInformation& information) override;
};

// ".mp3": the frame at the start of the audio data, and its Xing or VBRI
// header when there is one.
class KEELFORM_API MP3FileAnalyzer : public AudioFileAnalyzer {
public:
    bool Analyze(const LFile& file, AudioFileInformation& information) override;
};

// ".ac3": the rate of the first sync frame, or 384 kbit/s for a file that
// does not begin with one.
class KEELFORM_API AC3FileAnalyzer : public AudioFileAnalyzer {
public:
    bool Analyze(const LFile& file, AudioFileInformation& information) override;
};

// ".pcm" and ".raw": 48 kHz, two channels of 16 bits.
class KEELFORM_API PCMFileAnalyzer : public AudioFileAnalyzer {
public:
    bool Analyze(const LFile& file, AudioFileInformation& information) override;
};

// Runs the chain in order; true when an analyser accepted the file.
KEELFORM_API bool AnalyzeAudioFile(AudioAnalysisContext& context);

// Whether a file may serve as background music: raw PCM, 16-bit PCM WAV
// at 32, 44.1 or 48 kHz with one or two channels, MPEG-1 Layer III.
class KEELFORM_API AudioFileChecker {
public:
    static constexpr int ACCEPTED = 0;
    static constexpr int CANNOT_OPEN = 2;
    // Only an accepted file (0) is supported; a file that cannot be opened is not.
    static bool IsSupported(const LString& path);
    // 0 accepted, 2 a WAV or MP3 file that cannot be opened, E_FAIL rejected.
    static int Check(const char16_t* path);
};

} // namespace Varnis

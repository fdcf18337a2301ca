#pragma once
// Reading a raw DV file (a plain sequence of whole 525/60 or 625/50 frames)
// frame by frame, with the audio of each cached second re-distributed into
// the locked pattern of samples per frame when the file's does not follow it.
#include "DvCodec/DvCodecLoader.h"
#include "MediaGraph/FormatStructs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Framvo {

// A read-only file.
class FileReader {
public:
    FileReader() = default;
    virtual ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool OpenFile(const std::string& path);
    bool Read(void* buffer, std::size_t n); // true only for exactly n bytes
    bool Seek(std::int64_t position);
    std::int64_t GetSize(); // 0 on error

private:
    int m_fd = -1;
};

class RawDvReader {
public:
    // Throws std::runtime_error("RawDvReader::Init") for a missing brimlet,
    // an unreadable file or a first frame of neither system.
    explicit RawDvReader(const std::string& path);
    virtual ~RawDvReader();
    RawDvReader(const RawDvReader&) = delete;
    RawDvReader& operator=(const RawDvReader&) = delete;

    virtual bool ReadFrame(std::uint8_t* buffer, std::int64_t index) = 0;

    std::int64_t FrameCount() const { return m_frames; }
    bool Is525() const { return m_system == Discaro::DvCodec::DV_SYSTEM_525_60; }
    int System() const { return m_system; }
    const DVINFO& DvInfo() const { return m_dvInfo; }
    int Channels() const { return m_channels; }
    int SamplesPerSecond() const { return m_rate; }
    int BitsPerSample() const { return m_bits; }

protected:
    FileReader m_file;
    Discaro::DvCodec::Brimlet m_brimlet;
    int m_system = 0;
    std::int64_t m_frames = 0;
    int m_channels = 0, m_rate = 0, m_bits = 0;
    DVINFO m_dvInfo{};

private:
    bool Probe(int system);
};

class ImproveRawDvReader final : public RawDvReader {
public:
    explicit ImproveRawDvReader(const std::string& path);
    ~ImproveRawDvReader() override;

    bool ReadFrame(std::uint8_t* buffer, std::int64_t index) override;

    static constexpr std::size_t AUDIO_BUFFER_BYTES = 196608;

private:
    bool fillBuffer(std::int64_t start);
    void RelockAudio(int frames);

    std::size_t m_frameSize;
    int m_window;
    std::vector<std::uint8_t> m_pDvBuffer;
    std::vector<std::uint8_t> m_pAudioBuffer;
    std::int64_t m_first = -1, m_last = -1;
    Discaro::DvCodec::DvAudio m_dvau;
    int m_windowCounter = 0; // 44.1 kHz in 525/60
};

// Samples per frame of the locked pattern: the rate code (0 48 kHz, 1 44.1,
// 2 32) and the frame's position in its one-second window.
int LockedSamples(bool is525, int rateCode, int position);

} // namespace Framvo

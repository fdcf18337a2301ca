#pragma once
// The three probes that tell the list preparation how an audio file is
// framed: AC-3 (plain, or with 16-byte IEC 958 headers), DTS (plain, or with
// padded frames) and WAVE (a RIFF reader of our own: format, data and fact
// chunks). Each object answers one question about one file.
#include <cstdint>
#include <string>

#include "Base/WinTypes.h"

namespace Vobsmith {

inline constexpr std::uint32_t IEC958_HEADER_BYTES = 16;
inline constexpr HRESULT WAVE_E_PROBE = static_cast<HRESULT>(0x80005756);

class Ac3Probe {
public:
    // 0 not AC-3, 1 plain, 2 with IEC 958 headers.
    int Probe(const std::string& path);
    int Kind() const { return kind_; }
    std::uint32_t FrameSize() const { return frameSize_; }
    // 48, 44 (for 44.1), 32, or 0.
    int SampleRateKhz() const { return rateKhz_; }
    // The frame size of a rate code (0..3) and a frame-size code (0..63, its
    // low bit ignored): bytes per frame, 0 beyond 640 kbit/s.
    static std::uint32_t FrameBytes(int rateCode, int frameSizeCode);

private:
    int kind_ = 0;
    std::uint32_t frameSize_ = 0;
    int rateKhz_ = 0;
};

class DtsProbe {
public:
    // 0 not DTS, 1 DTS, 2 DTS with padded frames.
    int Probe(const std::string& path);
    int Kind() const { return kind_; }
    std::uint32_t FrameSize() const { return frameSize_; }
    std::uint32_t Padding() const { return padding_; }

private:
    int kind_ = 0;
    std::uint32_t frameSize_ = 0;
    std::uint32_t padding_ = 0;
};

class WaveProbe {
public:
    // 0 unusable, 1 raw PCM file (".pcm", any case), 2 WAVE with PCM data.
    int Probe(const std::string& path);
    int Kind() const { return kind_; }
    int BitsPerSample() const { return bits_; }
    int Channels() const { return channels_; }
    // Where the samples are (valid for kind 2).
    std::uint64_t DataOffset() const { return dataOffset_; }
    std::uint64_t DataSize() const { return dataSize_; }
    // The failure code of the last probe that failed (WAVE_E_PROBE), else 0.
    HRESULT Failure() const { return failure_; }

private:
    HRESULT ReadRiff(const std::string& path);

    int kind_ = 0;
    int bits_ = 0;
    int channels_ = 0;
    std::uint64_t dataOffset_ = 0;
    std::uint64_t dataSize_ = 0;
    HRESULT failure_ = 0;
};

} // namespace Vobsmith

#pragma once
// The RIFF/WAVE headers of an LPCM clip: the "fmt " chunk's fields and where
// the "data" chunk's samples lie. Only integer PCM is interpreted, in the
// plain form or the extensible one with the PCM sub-format; chunks
// the prepacker does not read (LIST and the like) are skipped, with the pad
// byte that follows a chunk of odd size.
#include <cstdint>
#include <string>

namespace MirelStager {

class CWaveReader {
public:
    CWaveReader() = default;
    ~CWaveReader();
    CWaveReader(const CWaveReader&) = delete;
    CWaveReader& operator=(const CWaveReader&) = delete;

    // False when the file is not a WAVE file this reader can interpret.
    bool Open(const std::string& path);

    std::int32_t Channels() const { return channels_; }
    std::int32_t SampleRate() const { return sampleRate_; }
    std::int32_t BitsPerSample() const { return bitsPerSample_; }
    std::uint64_t Samples() const { return blockAlign_ ? dataSize_ / blockAlign_ : 0; }
    std::uint64_t DataOffset() const { return dataOffset_; }
    std::uint64_t DataSize() const { return dataSize_; }

private:
    int fd_ = -1;
    std::int32_t formatTag_ = 0;
    std::int32_t channels_ = 0;
    std::int32_t sampleRate_ = 0;
    std::int32_t blockAlign_ = 0;
    std::int32_t bitsPerSample_ = 0;
    std::uint64_t dataOffset_ = 0;
    std::uint64_t dataSize_ = 0;
};

} // namespace MirelStager

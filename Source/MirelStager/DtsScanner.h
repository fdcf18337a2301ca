#pragma once
// The DTS frame scanner: finds each frame by its sync word, reads the seven
// header bytes DVD authoring needs (frame size, channel arrangement, sample
// rate, bit rate, LFE), tells the audio index and skips the payload; the gap
// after every frame must keep one length.
#include <cstdint>

namespace MirelStager {

class CAudioIPF;

inline constexpr std::uint32_t kDtsRateString = 2200;
inline constexpr std::uint32_t kDtsPaddingString = 2201;

class DtsFrameHeader {
public:
    void Reset() { count_ = 0; }
    // True once the seventh byte after the sync word has been taken.
    bool Feed(std::uint8_t byte);
    std::int32_t FrameSize() const { return static_cast<std::int32_t>(fsize_) + 1; }
    std::int32_t SampleRate() const;
    // The bit rate in kbit/s, or -1 for a RATE DVD does not allow.
    std::int32_t BitRate() const;
    std::int32_t Channels() const;
    bool Lfe() const { return lff_ != 0; }

private:
    std::int32_t count_ = 0;
    std::uint32_t fsize_ = 0, amode_ = 0, sfreq_ = 0, rate_ = 0, lff_ = 0;
};

class DtsScanner {
public:
    explicit DtsScanner(CAudioIPF& index) : index_(index) { }
    std::int32_t Feed(std::uint8_t byte, std::int32_t skipped);

private:
    CAudioIPF& index_;
    std::int32_t lead_ = 0;
    std::uint32_t window_ = 0;
    bool inFrame_ = false;
    std::int32_t phase_ = 0;
    std::int32_t remaining_ = 0;
    DtsFrameHeader header_;
    std::int32_t paddingReference_ = 0;
    std::int32_t gap_ = 0;
};

// The DVD bit rate of a DTS frame size, or -1 for a size DVD does not list.
std::int32_t DtsDvdBitRate(std::int32_t frameSize);

} // namespace MirelStager

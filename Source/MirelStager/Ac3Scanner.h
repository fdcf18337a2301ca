#pragma once
// The AC-3 syncframe scanner: finds every syncframe, reads the seven bytes
// DVD authoring needs (syncword, crc1, sample rate, frame size code, channel
// mode, LFE) and tells the audio index, then lets the reading loop jump over
// the rest of the frame. Between frames it counts the IEC958 time-stamp
// bytes, which must all have one length; a stream must begin with a syncword
// or a time stamp.
#include <cstdint>

namespace MirelStager {

class CAudioIPF;

inline constexpr std::uint32_t kAc3TimeStampString = 2000;
inline constexpr std::uint32_t kAc3SyncString = 2001;

class Ac3FrameHeader {
public:
    // True on the third byte after crc1: the header is complete.
    bool Feed(std::uint8_t byte);
    void Reset() { count_ = 0; }
    // Bytes per syncframe; frmsizecod above 35 or the reserved rate raise.
    std::int32_t GetFrameSize() const;
    std::int32_t GetBitRate() const;
    std::int32_t GetSampleRateCode() const { return rateCode_ - 1; }
    std::int32_t GetChannels() const;
    bool GetLFEOn() const { return lfeOn_; }
    // Everything the header tells the index, as one number.
    std::uint32_t Key() const
    {
        return static_cast<std::uint32_t>(rateCode_ << 16 | frameSizeCode_ << 8 | acmod_ << 1 | (lfeOn_ ? 1 : 0));
    }

private:
    std::int32_t count_ = 0;
    std::int32_t rateCode_ = 0; // fscod + 1
    std::int32_t frameSizeCode_ = 0;
    std::int32_t acmod_ = 0;
    bool lfeOn_ = false;
};

class Ac3SyncframeScanner {
public:
    explicit Ac3SyncframeScanner(CAudioIPF& index) : index_(index) { }
    // One byte after `skipped` bytes the caller passed over; answers how many
    // of the following bytes the caller may pass over.
    std::int32_t Feed(std::uint8_t byte, std::int32_t skipped);

private:
    CAudioIPF& index_;
    std::uint16_t window_ = 0;
    bool inFrame_ = false;
    std::int32_t phase_ = 0;
    std::int32_t remaining_ = 0;
    Ac3FrameHeader header_;
    bool counting_ = false;
    std::int32_t timeStampLength_ = 0;
    std::int32_t counter_ = 0;
    bool startRecorded_ = false;
    // The header and gap the index was last told of: a stream repeats one
    // header throughout, and telling the index again changes nothing.
    std::uint64_t told_ = ~std::uint64_t{0};
    std::int32_t toldSize_ = 0;
};

} // namespace MirelStager

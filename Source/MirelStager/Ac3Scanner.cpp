/*
 * Parses an AC-3 stream byte by byte and passes the frame parameters to the audio index.
 * Ac3SyncframeScanner finds a syncword, steps over crc1, hands three bytes to Ac3FrameHeader, then
 * counts off the rest of the frame and looks for the next syncword. Its answer tells the caller
 * how many bytes may be passed over; the caller must report with the next byte how many it really
 * passed, since the place inside the frame is kept from these counts alone. Frame parameters go to
 * the index again only when the header or the time-stamp length changes.
 */
#include "Ac3Scanner.h"

#include "AudioIndex.h"
#include "PrePackException.h"

namespace MirelStager {

namespace {

// Frame size code table of ATSC A/52, rows 0-35: nominal kbit/s and 16-bit
// words per syncframe at 32, 44.1 and 48 kHz.
struct FrameSizeRow {
    std::int16_t kbps;
    std::int16_t words[3];
};
constexpr FrameSizeRow kFrameSizes[36] = {
    {32, {96, 69, 64}},        {32, {96, 70, 64}},        {40, {120, 87, 80}},       {40, {120, 88, 80}},
    {48, {144, 104, 96}},      {48, {144, 105, 96}},      {56, {168, 121, 112}},     {56, {168, 122, 112}},
    {64, {192, 139, 128}},     {64, {192, 140, 128}},     {80, {240, 174, 160}},     {80, {240, 175, 160}},
    {96, {288, 208, 192}},     {96, {288, 209, 192}},     {112, {336, 243, 224}},    {112, {336, 244, 224}},
    {128, {384, 278, 256}},    {128, {384, 279, 256}},    {160, {480, 348, 320}},    {160, {480, 349, 320}},
    {192, {576, 417, 384}},    {192, {576, 418, 384}},    {224, {672, 487, 448}},    {224, {672, 488, 448}},
    {256, {768, 557, 512}},    {256, {768, 558, 512}},    {320, {960, 696, 640}},    {320, {960, 697, 640}},
    {384, {1152, 835, 768}},   {384, {1152, 836, 768}},   {448, {1344, 975, 896}},   {448, {1344, 976, 896}},
    {512, {1536, 1114, 1024}}, {512, {1536, 1115, 1024}}, {576, {1728, 1253, 1152}}, {576, {1728, 1254, 1152}},
};

} // namespace

bool Ac3FrameHeader::Feed(std::uint8_t byte)
{
    switch (count_++) {
    case 0:
        // Stored one above the header bits, so that 0 is left for a header not yet read, which
        // GetFrameSize refuses.
        rateCode_ = (byte >> 6) + 1;
        frameSizeCode_ = byte & 0x3F;
        return false;
    case 1: return false;
    case 2: {
        acmod_ = byte >> 5;
        // cmixlev, surmixlev and dsurmod stand between acmod and lfeon when
        // the channel mode has them.
        int skipped = 0;
        if ((acmod_ & 1) && acmod_ != 1) skipped += 2;
        if (acmod_ & 4) skipped += 2;
        if (acmod_ == 2) skipped += 2;
        // Without optional fields the flag is bit 4, and each two-bit field moves it down by two:
        // acmod 7 has both mix levels, so it is bit 0.
        lfeOn_ = (byte >> (4 - skipped)) & 1;
        return true;
    }
    default: return true;
    }
}

std::int32_t Ac3FrameHeader::GetFrameSize() const
{
    // Size code 28 at 48 kHz has rate code 1, so words[2] gives 768 words, 1536 bytes.
    if (frameSizeCode_ > 35 || rateCode_ < 1 || rateCode_ > 3) ThrowUndefined();
    // fscod 0 is 48 kHz, 1 is 44.1 kHz, 2 is 32 kHz; the table runs the other way.
    return 2 * kFrameSizes[frameSizeCode_].words[3 - rateCode_];
}

std::int32_t Ac3FrameHeader::GetBitRate() const
{
    if (frameSizeCode_ > 35) ThrowUndefined();
    return kFrameSizes[frameSizeCode_].kbps;
}

std::int32_t Ac3FrameHeader::GetChannels() const
{
    static constexpr std::int32_t kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    return kChannels[acmod_ & 7];
}

std::int32_t Ac3SyncframeScanner::Feed(std::uint8_t byte, std::int32_t skipped)
{
    window_ = static_cast<std::uint16_t>((window_ << 8) | byte);
    if (inFrame_) {
        if (remaining_ > 0) {
            remaining_ = remaining_ - skipped - 1;
            if (remaining_ <= 0) {
                remaining_ = 0;
                if (phase_ == 1) {
                    header_.Reset();
                    phase_ = 2;
                } else if (phase_ == 4) {
                    inFrame_ = false;
                    counting_ = false;
                }
            }
        } else if (phase_ == 2 && header_.Feed(byte)) {
            phase_ = 4;
            const std::uint64_t key =
                static_cast<std::uint64_t>(header_.Key()) << 32 | static_cast<std::uint32_t>(timeStampLength_);
            if (key != told_) {
                // Comes first because it raises on a reserved rate or size code before the setters
                // run.
                const std::int32_t size = header_.GetFrameSize();
                index_.SetSampleRate(header_.GetSampleRateCode());
                index_.SetBitRate(header_.GetBitRate());
                index_.SetBytesPerFrame(static_cast<std::uint16_t>(size));
                index_.SetPaddingSize(static_cast<std::uint16_t>(timeStampLength_));
                index_.SetNumberChannels(header_.GetChannels());
                index_.SetLFEON(header_.GetLFEOn());
                told_ = key;
                toldSize_ = size;
            }
            // Seven bytes are behind: two of syncword, two of crc1, three of header.
            remaining_ = toldSize_ - 7;
        }
        // One less than remains, so that the frame's last byte is fed too and ends the frame.
        return remaining_ > 0 ? remaining_ - 1 : remaining_;
    }
    if (window_ == 0x0B77) {
        if (!startRecorded_) {
            index_.SetStartOffset(static_cast<std::uint64_t>(counter_));
            startRecorded_ = true;
        }
        inFrame_ = true;
        phase_ = 1;
        remaining_ = 2;
        index_.CountFrame();
        // A gap of 0 leaves the length open; the first gap with bytes in it fixes it for all later
        // ones.
        if (timeStampLength_ == 0) timeStampLength_ = counter_;
        if (counter_ != timeStampLength_) throw CPrePackException(E_FAIL, kAc3TimeStampString);
        counter_ = 0;
        return 1;
    }
    // Neither the first byte after a frame nor the one completing the syncword is counted, so a
    // gap of 2 bytes takes 4 bytes to the match and leaves counter_ at 2.
    if (!counting_) {
        counting_ = true;
        return 0;
    }
    ++counter_;
    if (!startRecorded_ && counter_ == 1 && window_ != 0x0110) throw CPrePackException(E_FAIL, kAc3SyncString);
    return 0;
}

} // namespace MirelStager

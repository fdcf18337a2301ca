/*
 * Finds DTS frames in a byte stream and records their parameters in the audio index. Outside a
 * frame the scanner looks for the sync word and counts padding; inside, it feeds the header
 * decoder and then lets the caller skip most of the body. The index must already be of type DTS,
 * since its bit rate and channel limits depend on that.
 */
#include "DtsScanner.h"

#include "AudioIndex.h"
#include "PrePackException.h"

namespace MirelStager {

bool DtsFrameHeader::Feed(std::uint8_t b)
{
    // Counts bytes after the sync word. Fields cross byte borders, so the getters are meaningful
    // only once this returns true. Bytes 2 to 4 ending in 0, 3E and Dx give a size field of 0x3ED,
    // or 1005.
    switch (++count_) {
    case 2: fsize_ = static_cast<std::uint32_t>(b & 3) << 12; break;
    case 3: fsize_ |= static_cast<std::uint32_t>(b) << 4; break;
    case 4:
        fsize_ |= b >> 4;
        amode_ = static_cast<std::uint32_t>(b & 0x0F) << 2;
        break;
    case 5:
        amode_ |= b >> 6;
        sfreq_ = (b >> 2) & 0x0F;
        rate_ = static_cast<std::uint32_t>(b & 3) << 3;
        break;
    case 6: rate_ |= b >> 5; break;
    case 7: lff_ = (b >> 1) & 3; return true;
    default: break;
    }
    return count_ >= 7;
}

std::int32_t DtsFrameHeader::SampleRate() const
{
    static constexpr std::int32_t kRates[16] = {-1,    8000,  16000,  32000, 64000, 128000, 11025, 22050,
                                                44100, 88200, 176400, 12000, 24000, 48000,  96000, 192000};
    return kRates[sfreq_ & 15];
}

std::int32_t DtsFrameHeader::BitRate() const
{
    static constexpr std::int32_t kRates[19] = {192, 224,  256,  320,  384,  448,  512,  576,  640, 768,
                                                960, 1024, 1152, 1280, 1344, 1408, 1411, 1472, 1536};
    // Code 15 is entry 9, 768 kbit/s.
    return rate_ >= 6 && rate_ <= 24 ? kRates[rate_ - 6] : -1;
}

std::int32_t DtsFrameHeader::Channels() const
{
    static constexpr std::int32_t kChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
    return amode_ < 16 ? kChannels[amode_] : -1;
}

std::int32_t DtsScanner::Feed(std::uint8_t byte, std::int32_t skipped)
{
    window_ = (window_ << 8) | byte;
    if (inFrame_) {
        if (remaining_ > 0) {
            // The caller reports how many bytes it left out. With 995 remaining it is told 994,
            // skips them, and the next byte ends the frame.
            remaining_ = remaining_ - skipped - 1;
            if (remaining_ <= 0) {
                remaining_ = 0;
                if (phase_ == 2) {
                    inFrame_ = false;
                    lead_ = 0;
                }
            }
        } else if (phase_ == 1 && header_.Feed(byte)) {
            phase_ = 2;
            const std::int32_t size = header_.FrameSize();
            // Four sync bytes and seven header bytes are already consumed.
            remaining_ = size - 11;
            index_.SetSampleRate(header_.SampleRate());
            const std::int32_t rate = header_.BitRate();
            // Tested before SetBitRate, whose upper limit would let -1 through.
            if (rate < 0) throw CPrePackException(E_FAIL, kDtsRateString);
            index_.SetBitRate(rate);
            index_.SetBytesPerFrame(static_cast<std::uint16_t>(size));
            index_.SetPaddingSize(static_cast<std::uint16_t>(paddingReference_));
            index_.SetNumberChannels(header_.Channels());
            index_.SetLFEON(header_.Lfe());
            if (remaining_ <= 0) {
                // A frame no longer than its header ends here.
                remaining_ = 0;
                inFrame_ = false;
                lead_ = 0;
            }
        }
        return remaining_ > 0 ? remaining_ - 1 : remaining_;
    }
    // Three earlier bytes are required so that the whole sync word lies after the previous frame.
    if (window_ == 0x7FFE8001 && lead_ >= 3) {
        inFrame_ = true;
        phase_ = 1;
        header_.Reset();
        remaining_ = 0;
        index_.CountFrame();
        // A reference of 0 is replaced by the current gap, so mismatches are refused only after a
        // nonzero gap.
        if (paddingReference_ == 0) paddingReference_ = gap_;
        if (gap_ != paddingReference_) throw CPrePackException(E_FAIL, kDtsPaddingString);
        gap_ = 0;
        return 0;
    }
    // The first three bytes may belong to the sync word and are not padding. With two padding
    // bytes, the gap is 2 when the sync word completes.
    if (lead_ < 3)
        ++lead_;
    else
        ++gap_;
    return 0;
}

std::int32_t DtsDvdBitRate(std::int32_t frameSize)
{
    // The rates match 512 samples at 48000 Hz: 1006 bytes give 754.5 kbit/s, listed as 755.
    switch (frameSize) {
    case 251: return 188;
    case 335: return 251;
    case 503: return 377;
    case 671: return 503;
    case 1006: return 755;
    case 2013: return 1510;
    default: return -1;
    }
}

} // namespace MirelStager

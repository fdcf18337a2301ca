#pragma once
// The byte-wise start-code scanner of the video analysis. Every byte of the
// stream passes through it once: it keeps the last four bytes, hands bytes
// to the syntax unit of the last start code, opens GOPs and pictures in the
// index, and passes the units' values on to the attribute word. The last
// byte of a start code is offered to the previous unit before the new code
// takes effect, as the units' end rules expect.
//
// Stretches that no unit reads (slice data, mostly) are skipped up to the
// next pair of zero bytes, and runs of stuffing zeros up to their end, sixteen
// bytes at a time, with exactly the effect feeding them byte by byte would
// have.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "MpegVideoUnits.h"

namespace MirelStager {

class CVideoIPF;

class MpegVideoScanner {
public:
    explicit MpegVideoScanner(CVideoIPF& index);

    void Reset();
    // The stream's name, which a refusal of a value DVD-Video does not
    // allow begins with.
    void SetSource(std::string name) { source_ = std::move(name); }
    // MPEG-1: the data begins with a sequence header and the next start code
    // in it is not an extension.
    void DetectMpeg1(const std::uint8_t* data, std::size_t size);
    void FlagMpeg1();
    void Feed(std::uint8_t byte);
    // zeroLines, if given: bit j of word j / 64 set when bytes 64 j to
    // 64 j + 63 of data are all zero (see ReadAhead), which runs of stuffing
    // are then passed over by.
    void FeedBlock(const std::uint8_t* data, std::size_t size, const std::uint64_t* zeroLines = nullptr);
    void Dispatch(std::uint8_t byte);
    // Trailing zero bytes taken off the last picture: none unless more than
    // 32 768 zero windows followed the last picture start code.
    std::uint32_t GetTrailingZeroTrim() const;
    void GetRateSource(bool& variable, std::uint64_t& rate) const;
    bool Mpeg1() const { return version_ == 1; }
    std::uint64_t Position() const { return position_; }

    // The units, for the tests that look at what they read.
    CSequenceHeaderUnit sequenceHeader;
    CSequenceExtensionUnit sequenceExtension;
    CSequenceDisplayExtensionUnit sequenceDisplay;
    CQuantMatrixExtensionUnit quantMatrix;
    CCopyrightExtensionUnit copyright;
    CPictureDisplayExtensionUnit pictureDisplay;
    CPictureCodingExtensionUnit pictureCoding;
    CGroupOfPicturesUnit groupOfPictures;
    CPictureHeaderUnit pictureHeader;
    CUserDataUnit userData;

private:
    void StartCode(std::uint8_t code, std::uint64_t position);
    void OpenGop(std::uint64_t position);
    void RecordReferenceEnd();
    void CopyMatrixPositions();
    CBaseUnit* UnitFor(std::int32_t code);
    void UnitEnded(std::int32_t code, CBaseUnit& unit);
    void Trace(const CBaseUnit& unit);
    bool Idle() const;
    void SetCurrent(std::int32_t code);
    // Runs set, an index setter that refuses what DVD-Video does not allow;
    // its refusal becomes one naming the stream and what (the value).
    template <class Set>
    void Allowed(Set&& set, const std::string& what);

    CVideoIPF& index_;
    std::uint32_t window_ = 0xFFFFFFFF;
    std::int32_t current_ = -1;
    CBaseUnit* unit_ = nullptr; // the unit of current_, if any
    bool dispatch_ = false; // whether bytes must go to Dispatch
    std::uint64_t position_ = 0;
    std::uint32_t gopBytes_ = 0;
    bool firstStartCode_ = true;
    std::int32_t state_ = 3;
    std::int32_t lastPictureKind_ = -1;
    std::int32_t referenceCount_ = 5;
    std::int32_t picturesInGop_ = 0;
    std::uint32_t iTemporalReference_ = 0;
    std::uint32_t lastTemporalReference_ = 0;
    std::uint32_t zeroWindows_ = 0;
    std::int64_t matrixPositions_[4] = {-1, -1, -1, -1};
    std::int64_t extensionPosition_ = 0;
    std::int32_t version_ = 2;
    bool traces_ = true;
    std::string source_;
};

} // namespace MirelStager

#pragma once
// The ten small parsers of the MPEG video syntax structures the prepacker
// reads. Each takes the bytes after its start code one at a time, decodes
// what it needs, knows by itself where its structure ends and keeps a raw
// copy of its bytes; it can describe its values in a short or a long text
// (the trace of a prepack). Units decide nothing about the stream: the
// scanner hands their values on to the index and the attribute word.
//
// Feed results: 3 inactive (nothing changes), 2 taken and more expected,
// 1 taken and last, 12 (picture display extension) context missing and not
// taken, 22/23/24 (picture header byte 1) I-or-other/P/B known.
#include <cstdint>
#include <string>
#include <vector>

namespace MirelStager {

enum FeedResult : std::int32_t {
    kFeedLast = 1,
    kFeedMore = 2,
    kFeedInactive = 3,
    kFeedNoContext = 12,
    kFeedPictureOther = 22,
    kFeedPictureP = 23,
    kFeedPictureB = 24,
};

class CBaseUnit {
public:
    virtual ~CBaseUnit();
    // The short (mode 1) or long (mode 2) text, empty for other modes.
    std::string Describe() const;
    std::int32_t Feed(std::uint8_t byte);
    void Reset();

    std::int32_t descriptionMode = 0;
    bool IsActive() const { return active_; }
    std::int32_t RawLength() const { return rawLength_; }
    const std::uint8_t* Raw() const { return raw_.data(); }

protected:
    CBaseUnit(std::uint8_t startCode, std::int32_t capacity, const char* capacityMessage);
    // Decodes byte index_ ; answers a Feed result other than 3.
    virtual std::int32_t Decode(std::uint8_t byte) = 0;
    virtual void DescribeShort(std::string& out) const = 0;
    virtual void DescribeLong(std::string& out) const = 0;
    // Byte 0 of an extension unit carries its id in the high nibble.
    static void CheckExtensionId(std::uint8_t byte, std::uint8_t id);

    std::int32_t index_ = 0;

private:
    bool active_ = true;
    std::int32_t rawLength_ = 4;
    std::vector<std::uint8_t> raw_;
    const char* capacityMessage_;
};

class CSequenceHeaderUnit final : public CBaseUnit {
public:
    CSequenceHeaderUnit();
    std::uint32_t horizontalSize = 0, verticalSize = 0;
    std::uint32_t aspectCode = 0; // T1
    bool mpeg1 = false; // set by the scanner before the first byte
    std::uint32_t frameRateCode = 0; // T2
    std::uint32_t bitRateValue = 0, vbvBufferSize = 0;
    bool constrainedParameters = false, loadIntra = false, loadNonIntra = false;

private:
    std::int32_t Decode(std::uint8_t byte) override;
    void DescribeShort(std::string& out) const override;
    void DescribeLong(std::string& out) const override;
    std::int32_t last_ = 7;
};

class CSequenceExtensionUnit final : public CBaseUnit {
public:
    CSequenceExtensionUnit();
    bool escape = false;
    std::uint32_t profile = 0, level = 0; // T3, T4
    bool progressiveSequence = false;
    std::uint32_t chromaFormat = 0; // T5
    // At their weight in the combined values.
    std::uint32_t horizontalSizeExtension = 0, verticalSizeExtension = 0, vbvBufferSizeExtension = 0;
    std::uint32_t bitRateExtension = 0; // the plain 12-bit value
    bool lowDelay = false;
    std::uint32_t frameRateExtensionN = 0, frameRateExtensionD = 0;

private:
    std::int32_t Decode(std::uint8_t byte) override;
    void DescribeShort(std::string& out) const override;
    void DescribeLong(std::string& out) const override;
};

class CSequenceDisplayExtensionUnit final : public CBaseUnit {
public:
    CSequenceDisplayExtensionUnit();
    std::uint32_t videoFormat = 0; // T6
    bool colourDescription = false;
    std::uint32_t colourPrimaries = 0, transferCharacteristics = 0, matrixCoefficients = 0;
    std::uint32_t displayHorizontalSize = 0, displayVerticalSize = 0;

private:
    std::int32_t Decode(std::uint8_t byte) override;
    void DescribeShort(std::string& out) const override;
    void DescribeLong(std::string& out) const override;
};

class CQuantMatrixExtensionUnit final : public CBaseUnit {
public:
    CQuantMatrixExtensionUnit();
    bool loadIntra = false, loadNonIntra = false, loadChromaIntra = false, loadChromaNonIntra = false;

private:
    std::int32_t Decode(std::uint8_t byte) override;
    void DescribeShort(std::string& out) const override;
    void DescribeLong(std::string& out) const override;
};

class CCopyrightExtensionUnit final : public CBaseUnit {
public:
    CCopyrightExtensionUnit();
    bool originalOrCopy = false;

private:
    std::int32_t Decode(std::uint8_t byte) override;
    void DescribeShort(std::string& out) const override;
    void DescribeLong(std::string& out) const override;
};

class CPictureDisplayExtensionUnit final : public CBaseUnit {
public:
    CPictureDisplayExtensionUnit();
    // Context written by the scanner.
    bool sequenceExtensionSeen = false, progressiveSequence = false, pictureCodingExtensionSeen = false;
    bool repeatFirstField = false, topFieldFirst = false, fieldPicture = false;

private:
    std::int32_t Decode(std::uint8_t byte) override;
    void DescribeShort(std::string& out) const override;
    void DescribeLong(std::string& out) const override;
};

class CPictureCodingExtensionUnit final : public CBaseUnit {
public:
    CPictureCodingExtensionUnit();
    std::uint32_t pictureStructure = 0;
    bool topFieldFirst = false, repeatFirstField = false;

private:
    std::int32_t Decode(std::uint8_t byte) override;
    void DescribeShort(std::string& out) const override;
    void DescribeLong(std::string& out) const override;
};

class CGroupOfPicturesUnit final : public CBaseUnit {
public:
    CGroupOfPicturesUnit();
    bool dropFrame = false;
    std::uint32_t hours = 0, minutes = 0, seconds = 0, pictures = 0;
    bool closedGop = false, brokenLink = false;

private:
    std::int32_t Decode(std::uint8_t byte) override;
    void DescribeShort(std::string& out) const override;
    void DescribeLong(std::string& out) const override;
};

class CPictureHeaderUnit final : public CBaseUnit {
public:
    CPictureHeaderUnit();
    std::uint32_t temporalReference = 0;
    std::uint32_t codingType = 0; // T10
    std::uint32_t vbvDelay = 0;
    bool fullPelForward = false;
    std::uint32_t forwardFCode = 0;
    bool fullPelBackward = false;
    std::uint32_t backwardFCode = 0;
    bool extraBitPicture = false;

private:
    std::int32_t Decode(std::uint8_t byte) override;
    void DescribeShort(std::string& out) const override;
    void DescribeLong(std::string& out) const override;
};

class CUserDataUnit final : public CBaseUnit {
public:
    CUserDataUnit();
    struct FieldSet {
        bool value = false;
        bool firstPending = true;
        bool mismatch = false;
    };
    // Done by the scanner at the start of every analysis.
    void ArmFieldSets();
    bool captions = false;
    bool fieldOrder = false;
    std::uint32_t captionCount = 0;
    FieldSet setA, setB;

private:
    std::int32_t Decode(std::uint8_t byte) override;
    void DescribeShort(std::string& out) const override;
    void DescribeLong(std::string& out) const override;
};

// Which extension unit the byte after 00 00 01 B5 opens: its
// extension_start_code_identifier (1, 2, 3, 4, 7, 8), 0 for none, -1 for an
// id no unit reads.
std::int32_t SelectExtensionUnit(std::uint8_t byte);

} // namespace MirelStager

#pragma once
// What goes into the VOBs of a VOB set: blocks of VOBs (the angles of a
// block), VOBs of cells, and per cell its video, audio, sub-picture and
// navigation material. A VOB set walks with the cursor and resolves with
// its owner, but nothing of it reaches an IFO image. Members outside the
// field tree (sector addresses, clocks, TV system) are the multiplexer's
// working state.
#include "CScrClock.h"
#include "MuxHighlight.h"
#include "MuxNavPack.h"
#include "MuxSpu.h"
#include "cdvdbaseclasses.h"

struct IPREPACK;

namespace Orbisant {

class CPackContext;
class CFileTable;

// A byte whose hint is the stream number the multiplexer reads; the hint is
// kept without a range check and sets no flag.
class ORBISANT_API CStreamNumberField : public CDvdByteField {
public:
    explicit CStreamNumberField(const char16_t* name) : CDvdByteField(name) { }
    void SetHint(std::int32_t hint) override { m_hint = hint; }
    std::int32_t GetHint() const { return m_hint; }

private:
    std::int32_t m_hint = -1;
};

class ORBISANT_API CVideoElement : public CDvdCollection {
public:
    CVideoElement();
    ~CVideoElement() override;
    // The multiplexer's input, never part of an image.
    std::uint32_t GetSize() override;
    void Write(std::uint8_t*& cursor) override;
    // Counting pass: frames of the time codes, the run this clip continues,
    // the prepacked file and its sequence end.
    void PrepackVideoClip(CPackContext& context);

    CFileNameField Video_Name{u"Video_Name"};
    CTimeCodeField Video_In{u"Video_In"};
    CTimeCodeField Video_Out{u"Video_Out"};

    std::int32_t inFrame = 0;
    std::int32_t outFrame = 0;
    std::uint8_t sequenceEnd = 0;
    IPREPACK* prepacker = nullptr;
    std::int32_t clipIndex = -1;
    std::uint8_t IsPal = 1;
    std::int32_t startTime = 0;
    std::uint8_t freshStart = 1;
};

// Audio type codes of the multiplexer (not the prepacker's).
enum MuxAudioType : std::int32_t {
    AUDIO_UNSUPPORTED = 0,
    AUDIO_AC3 = 1,
    AUDIO_PCM = 2,
    AUDIO_DTS = 4,
    AUDIO_MPEG = 5,
    AUDIO_MPEG_EXT = 6,
    AUDIO_SDDS = 7,
    AUDIO_LPCM16 = 8,
    AUDIO_LPCM20 = 9,
    AUDIO_LPCM24 = 10,
};

class ORBISANT_API CAudioElement : public CDvdCollection {
public:
    CAudioElement();
    ~CAudioElement() override;
    // Counting pass: type, layout, byte and sample positions of the clip,
    // and the run of its stream it continues.
    void PrepackAudioClip(CPackContext& context);
    // Bytes of the private header that precede the frames of a pack.
    std::int32_t HeaderSize() const;
    // A raw ".pcm" clip (any case), which takes its parameters from the IFO.
    bool IsPcmFile() const;

    CStreamNumberField Audio_Stream{u"Audio_Stream"};
    CFileNameField Audio_Name{u"Audio_Name"};
    CTimeCodeField Audio_In{u"Audio_In"};
    CTimeCodeField Audio_Out{u"Audio_Out"};

    // Linear-PCM parameters in the prepacker's codes, from the IFO attributes.
    std::int32_t sampleRateCode = 0;
    std::int32_t quantisation = 0;
    std::int32_t channels = 0;
    std::int32_t frameSize = 0;
    std::int32_t paddingSize = 0;
    std::int32_t sampleRate = 0;
    std::int32_t audioType = AUDIO_UNSUPPORTED;
    std::int32_t packType = 0; // 0 complete packs, 1 through an index
    std::int32_t nextPack = 0;
    std::int32_t clipIndex = -1;
    std::uint8_t IsPal = 1;
    IPREPACK* prepacker = nullptr;
    std::int32_t lastPack = 0;
    std::int64_t startOffset = 0;
    std::uint8_t cutFlag = 0;
    std::uint8_t firstFlag = 0;
    std::int32_t remainderSize = 0;
    std::int32_t remainderValue = 0;
    std::int32_t lpcmA = 0;
    std::int32_t lpcmB = 0;
    std::int64_t firstSample = 0;
    std::int32_t framesBefore = 0;
    std::int32_t ptsOffset = 0;
    std::int32_t endAdjustment = 0;
};

// One sub-picture unit of a cell: its stream, the time code it starts at,
// and the unit; beside them the base name of the unit's files and the
// pack index read back from them.
class ORBISANT_API CSubpictureElement : public CDvdCollection {
public:
    CSubpictureElement();
    std::uint32_t GetSize() override;
    void Write(std::uint8_t*& cursor) override;
    // Builds the unit's files and reads its index, transmission frames
    // counted from the cell's first frame.
    void LoadSpuIndex();

    CStreamNumberField SP_Stream{u"SP_Stream"};
    CTimeCodeField startTime;
    CSPU SPU;

    struct IndexEntry {
        std::int32_t frame = 0;
        std::int32_t packs = 0;
        std::int32_t firstPack = 0;
    };
    std::u16string baseName;
    std::int32_t displayLength = 0;
    std::vector<IndexEntry> index;
};

// The entries of a unit's index file, each frame moved by startFrames;
// 110 when the file cannot be opened, 112 when it ends inside a value.
ORBISANT_API std::vector<CSubpictureElement::IndexEntry> ReadSpuIndex(const std::string& path,
                                                                      std::int32_t startFrames);

// A user-operation mask from a frame of the cell on; never given, it is 0.
class ORBISANT_API CVobuUopElement : public CDvdCollection {
public:
    CVobuUopElement();
    CTimeCodeField startTime;
    CDvdLongField VOBU_UOP_CTL{u"VOBU_UOP_CTL"};
};

// Navigation material of a cell: highlights and user-operation masks.
class ORBISANT_API CNavigationElement : public CDvdCollection {
public:
    CNavigationElement();
    CDvdArrayCollection<CHLI> hli{HLI_COLLECTION_ID, ARRAY_BOUND_LARGE};
    CDvdArrayCollection<CVobuUopElement> uop{VOBU_UOP_CTL_COLLECTION_ID, ARRAY_BOUND_LARGE};
};

class ORBISANT_API CCell : public CDvdCollection {
public:
    CCell();
    // Checks the content, prepacks the clips (counting pass), finds the
    // cell's GOPs and resets its running state.
    void PrepareClips(CPackContext& context, int pass, int cellNumber);
    // One VOBU; 1 when the cell has no VOBU left.
    int ScheduleVobu(CPackContext& context, int pass, int vobIdn, int cellIdn, std::uint8_t isInterleaved,
                     std::uint8_t unitStart, std::uint8_t unitEnd, std::int32_t ilvuEnd, std::int32_t nextIlvuStart,
                     std::uint16_t nextIlvuSize, const std::int32_t (&angleStart)[9],
                     const std::uint16_t (&angleSize)[9], std::int32_t preUnitTime);
    void Finish();
    std::int32_t FramePeriod() const { return IsPal != 0 ? 3600 : 3003; }

    CDvdArrayCollection<CVideoElement> video{VIDEO_COLLECTION_ID, 1};
    CDvdArrayCollection<CAudioElement> audio{AUDIO_COLLECTION_ID, ARRAY_BOUND_LARGE};
    CDvdArrayCollection<CSubpictureElement> subpicture{SUBPICTURE_COLLECTION_ID, ARRAY_BOUND_LARGE};
    CDvdArrayCollection<CNavigationElement> navigation{NAVIGATION_COLLECTION_ID, ARRAY_BOUND_LARGE};
    // Made by the multiplexer, never visited by the cursor.
    CDvdArrayCollection<CVobu> vobus{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};

    CDvdAddressField FirstSector;
    CDvdAddressField LastSector;
    std::int32_t NextSector = 0;
    std::int32_t StartTime = 0;
    std::int32_t EndTime = 0;
    std::int32_t VobStartTime = 0;
    std::int32_t VobEndTime = 0;
    CScrClock Clock;
    CScrClock StartClock;
    CScrClock EndClock;
    CTimeCodeField TimeCode;
    std::uint8_t IsPal = 1;

    std::int32_t AudioStreamCount = 0;
    std::int32_t AngleIndex = 0;
    std::int32_t FirstGop = 0;
    std::int32_t EndGop = 0;
    std::int32_t CurrentGop = 0;
    std::int32_t FrameCount = 0;
    std::int32_t FrameIndex = 0;
    std::int32_t CurrentTime = 0;
    CTimeCodeField PlaybackTime{u"PlaybackTime"};
    std::uint8_t HliBuffer[CHLI::kSize] = {};
    std::uint32_t UopMask = 0;
    std::int32_t SpCutFrames = 0;
    std::int32_t SpCutTime = 0;
    std::int32_t SpuSequence = 0;
    std::int32_t VobuCount = 0;
    std::vector<std::vector<std::int32_t>> VobuGroups;
    std::int32_t FirstIlvu = 0;
};

// One interleaved unit of a VOB of an angle block.
struct IlvuEntry {
    std::vector<std::pair<std::int32_t, std::int32_t>> Vobus; // (cell index, VOBU group)
    std::int32_t FirstSector = 0;
    std::int32_t LastSector = 0;
    std::int32_t LastOfCell = 0;
};

// The interleave values a VOBU's navigation pack carries.
struct InterleaveParameters {
    std::uint8_t isInterleaved = 0;
    std::uint8_t unitStart = 0;
    std::uint8_t unitEnd = 0;
    std::int32_t ilvuEnd = 0;
    std::int32_t nextIlvuStart = 0;
    std::uint16_t nextIlvuSize = 0;
    std::int32_t angleStart[9] = {};
    std::uint16_t angleSize[9] = {};
};

class ORBISANT_API CVOB : public CDvdCollection {
public:
    CVOB();
    void Begin(CPackContext& context, int pass);
    // 1 when the VOB's last cell is finished.
    int MultiplexVobu(CPackContext& context, int pass, int vobIdn, const InterleaveParameters& p);
    void End(int pass, bool nextIsAngleBlock);

    CDvdArrayCollection<CCell> cells{CELL_COLLECTION_ID, 255};

    CDvdAddressField FirstSector;
    CDvdAddressField LastSector;
    CScrClock Clock;
    std::uint8_t IsPal = 1;
    std::int32_t StartTime = 0;
    std::int32_t EndTime = 0;
    std::int32_t NextSector = 0;
    std::int32_t CurrentCell = 0;
    std::int32_t CellTime = 0;
    std::int32_t VobStartTime = 0;
    std::int32_t PreUnitTime = -1;
    std::int32_t SpuSequence = 0;
    std::vector<IlvuEntry> IlvuTable;

private:
    void StartCell(CPackContext& context, int pass);
};
using CVob = CVOB;

class ORBISANT_API CVOB_BLK : public CDvdCollection {
public:
    CVOB_BLK();
    void Multiplex(CPackContext& context, bool nextIsAngleBlock, int pass);

    CDvdArrayCollection<CVOB> vobs{VOB_COLLECTION_ID, ARRAY_BOUND_LARGE};

    CDvdAddressField FirstSector;
    CDvdAddressField LastSector;
    std::uint8_t IsPal = 1;
    std::int32_t FirstVobIdn = 1;
    std::int32_t StartTime = 0;
    std::int32_t EndTime = 0;
    std::int32_t SpuSequence = 0;
};
using CVobBlock = CVOB_BLK;

// A VOB set: its blocks, and beside them the set's last relative sector and
// its TV system (1: 625/50).
class ORBISANT_API CVobSet : public CDvdCollection {
public:
    void SetTvSystem(int tvSystem) { IsPal = tvSystem == 1 ? 1 : 0; }
    // Both passes over the blocks into the folder or base path `path`.
    void Multiplex(const std::u16string& path, int domain, CFileTable& fileTable);

    CDvdArrayCollection<CVOB_BLK> blocks{VOB_BLK_COLLECTION_ID, 599};
    CDvdAddressField LastSectorField;
    std::uint8_t IsPal = 1;
    std::int32_t SpuSequence = 1;
    int Domain;

protected:
    CVobSet(const char16_t* name, int domain);
};

struct CVTSTT_VOBS : CVobSet {
    CVTSTT_VOBS() : CVobSet(u"VTSTT_VOBS", 10) { }
};
struct CVTSM_VOBS : CVobSet {
    CVTSM_VOBS() : CVobSet(u"VTSM_VOBS", 9) { }
};
struct CVMGM_VOBS : CVobSet {
    CVMGM_VOBS() : CVobSet(u"VMGM_VOBS", 8) { }
};

} // namespace Orbisant

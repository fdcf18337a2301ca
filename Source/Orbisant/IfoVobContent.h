#pragma once
// What goes into the VOBs of a VOB set: blocks of VOBs (the angles of a
// block), VOBs of cells, and per cell its video, audio, sub-picture and
// navigation material. A VOB set walks with the cursor and resolves with
// its owner, but nothing of it reaches an IFO image. Members outside the
// field tree (sector addresses, clocks, TV system) are the multiplexer's
// working state.
#include "CScrClock.h"
#include "MuxHighlight.h"
#include "MuxSpu.h"
#include "cdvdbaseclasses.h"

namespace Orbisant {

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
    // The multiplexer's input, never part of an image.
    std::uint32_t GetSize() override;
    void Write(std::uint8_t*& cursor) override;
    CFileNameField Video_Name{u"Video_Name"};
    CTimeCodeField Video_In{u"Video_In"};
    CTimeCodeField Video_Out{u"Video_Out"};
};

class ORBISANT_API CAudioElement : public CDvdCollection {
public:
    CAudioElement();
    CStreamNumberField Audio_Stream{u"Audio_Stream"};
    CFileNameField Audio_Name{u"Audio_Name"};
    CTimeCodeField Audio_In{u"Audio_In"};
    CTimeCodeField Audio_Out{u"Audio_Out"};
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
    CDvdArrayCollection<CVideoElement> video{VIDEO_COLLECTION_ID, 1};
    CDvdArrayCollection<CAudioElement> audio{AUDIO_COLLECTION_ID, ARRAY_BOUND_LARGE};
    CDvdArrayCollection<CSubpictureElement> subpicture{SUBPICTURE_COLLECTION_ID, ARRAY_BOUND_LARGE};
    CDvdArrayCollection<CNavigationElement> navigation{NAVIGATION_COLLECTION_ID, ARRAY_BOUND_LARGE};

    CDvdAddressField FirstSector;
    CDvdAddressField LastSector;
    CScrClock Clock;
    CScrClock StartClock;
    CScrClock EndClock;
    CTimeCodeField TimeCode;
    std::uint8_t IsPal = 1;
};

class ORBISANT_API CVOB : public CDvdCollection {
public:
    CVOB();
    CDvdArrayCollection<CCell> cells{CELL_COLLECTION_ID, 255};

    CDvdAddressField FirstSector;
    CDvdAddressField LastSector;
    CScrClock Clock;
    std::uint8_t IsPal = 1;
    std::int32_t Duration = 0;
    std::int32_t Running = 0;
};
using CVob = CVOB;

class ORBISANT_API CVOB_BLK : public CDvdCollection {
public:
    CVOB_BLK();
    CDvdArrayCollection<CVOB> vobs{VOB_COLLECTION_ID, ARRAY_BOUND_LARGE};

    CDvdAddressField FirstSector;
    CDvdAddressField LastSector;
    std::uint8_t IsPal = 1;
    std::int32_t Duration = 0;
    std::int32_t Running = 0;
};
using CVobBlock = CVOB_BLK;

// A VOB set: its blocks, and beside them the set's last relative sector and
// its TV system (1: 625/50).
class ORBISANT_API CVobSet : public CDvdCollection {
public:
    CDvdArrayCollection<CVOB_BLK> blocks{VOB_BLK_COLLECTION_ID, 599};
    CDvdAddressField LastSectorField;
    std::uint8_t IsPal = 1;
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

#pragma once
// The pack context of one VOB set, for both passes over it: the VOB parts
// and their pack tables, the stream pack writers with their per-VOBS
// files, the prepacker objects of its clips and the clips' continuation
// histories. Every pack of the set is recorded here exactly once, in pack
// order; the counting pass counts, the writing pass writes.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CScrClock.h"
#include "Com/Object.h"
#include "IfoVobContent.h"
#include "MuxPackFiles.h"

struct IPREPACK;

namespace Orbisant {

// What the navigation pack of a VOBU is made from.
struct NavPackValues {
    std::int32_t vobStartTime = 0;
    std::int32_t vobEndTime = 0;
    std::int32_t vobuLastSector = 0;
    std::int32_t vobuStartTime = 0;
    std::int32_t vobuEndTime = 0;
    std::int32_t vobIdn = 0;
    std::int32_t cellIdn = 0;
    std::uint8_t playbackTime[4] = {};
    std::int32_t audioStreamCount = 0;
    std::uint8_t stillEnd = 0;
    CSynci* synci = nullptr;
    std::uint8_t firstVobuOfCell = 0;
    std::uint8_t preUnit = 0;
    InterleaveParameters interleave;
    // The cell's highlight buffer: a new highlight (status 1) goes out once,
    // the following VOBUs carry it with status 2.
    std::uint8_t* hli = nullptr;
    std::uint32_t uopMask = 0;
    std::uint32_t references[3] = {};
};

// One VOBU of the VOB set as the counting pass saw it; the writing pass
// looks ahead in these for the VOBU search table.
struct VobuRecord {
    std::int32_t PackCount = 0; // packs up to and including its navigation pack
    std::int32_t VobCellId = 0; // VOB_IDN x 65536 + C_IDN
    std::int32_t Angle = 0;
    std::int32_t VobuStartTime = 0;
    std::int32_t VobuEndTime = 0;
    std::uint8_t HasVideo = 0;
    std::int32_t ImaginaryRun = 0;
};

// What the history of an audio stream of one angle keeps of each clip.
struct AudioHistoryRecord {
    std::u16string path;
    std::int32_t inFrame = 0;
    std::int32_t outFrame = 0;
    std::int32_t runFirstIn = 0;
    std::int32_t stream = 0;
    std::int32_t count = 0;
    std::int64_t runStartOffset = 0;
    std::int64_t runLength = 0;
    std::int64_t sampleTotal = 0;
    std::int32_t frameTotal = 0;
    std::int32_t startValue = 0;
};

struct VideoHistoryRecord {
    std::u16string path;
    std::int32_t inFrame = 0;
    std::int32_t outFrame = 0;
    std::int32_t runFirstIn = 0;
    std::int32_t count = 0;
    std::int32_t startTime = 0;
};

class ORBISANT_API CPackContext {
public:
    static constexpr std::int32_t kPartPacks = 0x80000;

    CPackContext(CFileTable& fileTable, bool isPal);
    ~CPackContext();
    CPackContext(const CPackContext&) = delete;
    CPackContext& operator=(const CPackContext&) = delete;

    // The VOB set's base path (a folder for menus) and its domain: 0 the
    // video manager's menus, 1 a title set's menus, 2 a title set's titles.
    void SetPath(const std::u16string& path, int domain);
    void StartVob(int pass);
    void OpenVobPart(int pass);
    void RecordPack(int pass, CScrClock& clock, std::int32_t fileIndex, std::int32_t recordNumber);
    void PresizeFiles();

    // The writers return the packs they recorded (the extra or remainder
    // pack included), which is what the scheduler counts.
    int WriteVideoPack(int pass, CScrClock& clock, CVideoElement& clip, std::int32_t recordNumber,
                       std::int32_t tableBase, bool stamped, std::int32_t pts, std::int32_t dts, std::int32_t packCount,
                       std::int32_t cellNumber, bool extraPack);
    int WriteAudioPack(int pass, std::int32_t stream, CScrClock& clock, CAudioElement& clip, std::int32_t pts,
                       std::int32_t recordNumber, std::int32_t tableBase, std::int32_t cellNumber);
    void WriteSubpicturePack(int pass, std::int32_t stream, CScrClock& clock, std::int32_t pts,
                             const std::u16string& sourceStem, std::int32_t sourcePack);
    void WriteNavigationPack(int pass, CScrClock& clock, const NavPackValues& values);

    // One object per exact clip path, created by ProgID; the caller gets a
    // reference of its own.
    IPREPACK* GetPrepacker(const std::u16string& path);

    // Navigation pack state for the assembly.
    void NoteVobuStart(std::int32_t vobCell, std::int32_t angle, bool hasVideo);
    // One step of the VOBU search: the value of entry `entry` (1..42, time
    // distance `distance`) when VOBU `candidate` (1-based, possibly outside
    // the list) answers it, -1 to go on with the next candidate.
    std::int64_t FindVobuDistance(const VobuRecord& current, std::int32_t candidate, int entry,
                                  std::int32_t distance) const;
    // The 42 VOBU_SRI values of VOBU `index` (0-based) of the list.
    void FindVobuSearchEntries(std::size_t index, std::uint32_t (&entries)[42]) const;
    // The VOBU's synchronisation entries resolved against the sectors of
    // the packs before it (writing pass).
    void ResolveSynci(CSynci& synci, std::int32_t angle, bool firstVobuOfCell, std::uint32_t lbn);
    // The byte offsets of a VOBU's reference pictures turned into the
    // sectors, relative to the navigation pack, of the video packs holding
    // their last bytes (the VOBU's first video pack is `firstVideoPack` of
    // the list of (packs so far, packs at its navigation pack)); 0 for no
    // reference. A reference ending in the first video pack gets that
    // pack's sector: 0 would read as none.
    static void FindReferenceSectors(const std::vector<std::pair<std::int32_t, std::int32_t>>& videoPacks,
                                     std::int64_t firstVideoPack, bool scrZero, const std::uint32_t (&offsets)[3],
                                     std::uint32_t (&sectors)[3]);
    // Time distance of VOBU_SRI entry 1..42 in 90 kHz ticks.
    static std::int32_t SearchDistance(int entry);

    CFileTable& fileTable;
    bool isPal;
    std::u16string basePath;
    int domain = 0;
    std::u16string currentFolder;
    std::int32_t partNumber = 1;
    std::array<std::int32_t, 10> partEntries{};
    std::int32_t packsInPart = 0;
    std::int64_t packsWritten = 0;
    std::int64_t packsCounted = 0;
    bool presized = false;

    std::int32_t videoTableCounter = 0;
    std::int32_t audioTableCounter = 0;
    std::int32_t navigationIndex = -1;
    std::int32_t navigationRecords = 0;
    std::array<std::int32_t, 32> subpictureIndex{};
    std::array<std::int32_t, 32> subpictureRecords{};
    std::array<std::uint8_t, 32> subpictureHasPack{};
    std::int64_t videoPacksWritten = 0;
    // A VOB set has at most 9 x 524 288 packs: 32 bits hold every count.
    std::vector<std::pair<std::int32_t, std::int32_t>> videoPackList;
    std::int64_t packsAtNavigation = 0;

    std::vector<VobuRecord> vobuList;
    std::size_t navigationRecordCounter = 0;
    // By stream and angle: the navigation pack of the VOBU where the current
    // sub-picture unit began, the pack with the audio the next VOBU starts
    // with; -1 for none.
    std::array<std::array<std::int32_t, 9>, 32> spSyncSector;
    std::array<std::array<std::int32_t, 9>, 8> audioSyncSector;

    std::int32_t currentVobCell = 0;
    std::int32_t currentAngle = 0;
    bool vobuHasVideo = false;
    std::int32_t imaginaryCount = 0;

    // Angle of the clip prepacked last: the number of calls in a row made
    // with the same start time.
    std::int32_t angleIndex = 0;
    std::int32_t lastVideoStartTime = -1;
    std::vector<std::pair<Discaro::Com::Ptr<IPREPACK>, std::u16string>> prepackers;
    std::array<std::array<std::vector<AudioHistoryRecord>, 8>, 9> audioHistory;
    std::array<std::vector<VideoHistoryRecord>, 9> videoHistory;
};

// The prepacker's pack file of a clip, the name the file table gives it.
ORBISANT_API std::u16string PackPlanNameOf(const std::u16string& clipPath);

} // namespace Orbisant

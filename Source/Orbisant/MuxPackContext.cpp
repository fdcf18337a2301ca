/*
 * Builds the pack list of a VOB set in two runs over the same packs. With pass 1 the writers enter
 * source and output files in the shared file table, count their records and note where VOBUs and
 * video packs fall; with pass 2 they write the records, using those notes to look ahead. All the
 * stream writers go through RecordPack, which keeps the pack number and rolls over to the next
 * part, so both runs must deliver the same packs in the same order. SetPath comes before StartVob,
 * StartVob before the first pack of a pass, and in pass 1 NoteVobuStart before a VOBU's navigation
 * pack. PresizeFiles works from the counts and so belongs after pass 1.
 */
#include "MuxPackContext.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Base/DvdNumbers.h"
#include "Base/Utf8.h"
#include "Com/Com.h"
#include "MirelStager/IndexFileNames.h"
#include "MirelStager/PrePackInterfaces.h"
#include "Base/NewFile.h"

namespace Orbisant {

namespace {

constexpr const char16_t* kDefaultSwitch = u"Program Error - Default Switch Case";

std::string Narrow(const std::u16string& s)
{
    return Discaro::Text::Utf16ToUtf8(s, 0xFFFD);
}

std::u16string Wide(const std::string& s)
{
    return Discaro::Text::Utf8ToUtf16(s);
}

std::u16string Decimal(std::int64_t n)
{
    return Wide(std::to_string(n));
}

// An empty file, made or cut to length 0 and closed; the result is not
// looked at: a failure shows when the pack table cannot be opened.
void MakeEmptyFile(const std::u16string& path)
{
    const int fd = Discaro::OpenNewFile(Narrow(path));
    if (fd >= 0) ::close(fd);
}

void MakeFolder(const std::u16string& path)
{
    // Whatever already exists under this name is left as it is. mkdir makes just the last level,
    // so the parent folder has to exist; its result is ignored.
    struct stat st { };
    if (::stat(Narrow(path).c_str(), &st) == 0) return;
    ::mkdir(Narrow(path).c_str(), 0755);
}

// WriteVideoPack asks this before it touches videoTable; a kind missing here makes the first
// stamped pack throw.
bool HasVideoTimeTable(std::int32_t kind)
{
    return kind == KIND_VIDEO || kind == KIND_VIDEO_PACKS;
}

// WriteAudioPack checks the kind of its entry here after choosing it, so a new audio kind has to
// be added in both places or its first pack throws.
bool HasAudioTimeTable(std::int32_t kind)
{
    return kind == KIND_MPEG_AUDIO || kind == KIND_AUDIO_PACKS || kind == KIND_AC3 || kind == KIND_PCM ||
        kind == KIND_DTS || kind == KIND_WAV16 || kind == KIND_WAV20 || kind == KIND_WAV24;
}

} // namespace

// The video and audio writers both take their index or pack file name from here, so the name
// follows from the clip path alone.
std::u16string PackPlanNameOf(const std::u16string& clipPath)
{
    return Wide(MirelStager::IndexFilePath(Narrow(clipPath), MirelStager::IndexFileKind::PackPlan));
}

CPackContext::CPackContext(CFileTable& table, bool pal) : fileTable(table), isPal(pal)
{
    // -1 means that the stream has no file table entry yet. The zeros of the member initialiser
    // would pass for entry 0.
    subpictureIndex.fill(-1);
    // The two sector tables have no initialiser in the class, so these loops give them their first
    // defined value.
    for (auto& stream : spSyncSector) stream.fill(-1);
    for (auto& stream : audioSyncSector) stream.fill(-1);
}

CPackContext::~CPackContext() = default;

void CPackContext::SetPath(const std::u16string& path, int kind)
{
    basePath = path;
    domain = kind;
}

// Rewinds the part and record counters, so that pass 2 starts again at part 1 and at vobuList[0].
// The pack totals, the file table indices, vobuList and videoPackList are kept, because pass 2
// depends on what pass 1 left in them.
void CPackContext::StartVob(int pass)
{
    partNumber = 1;
    navigationRecordCounter = 0;
    navigationRecords = 0;
    subpictureRecords.fill(0);
    OpenVobPart(pass);
}

// Creates folder, VOB file and pack table in pass 1; pass 2 just restarts the pack count of the
// part and finds the table again through partEntries.
void CPackContext::OpenVobPart(int pass)
{
    packsInPart = 0;
    if (pass != 1) return;
    std::u16string path = basePath;
    switch (domain) {
    case 0:
    case 1: break;
    case 2:
        // The limit also protects partEntries, which has ten slots and is indexed by part number,
        // with slot 0 unused.
        if (partNumber > 9) throw CMuxerException(Err::Undefined);
        // For part 2 of base path X this gives the folder X_2 and the empty file X_2.vob. Menus
        // use the base path unchanged, and their folder is not created here.
        path += u"_" + Decimal(partNumber);
        MakeFolder(path);
        MakeEmptyFile(path + u".vob");
        break;
    default: throw CMuxerException(Err::SwitchDefault);
    }
    // Stream files entered from now on are named inside this folder. An entry made during an
    // earlier part keeps its old folder even when its packs run on into this part.
    currentFolder = path;
    CPackTableEntry entry;
    entry.file.SetFileName(path + u"/packtable.tbl");
    fileTable.packTables.push_back(entry);
    partEntries[static_cast<std::size_t>(partNumber)] = static_cast<std::int32_t>(fileTable.packTables.size() - 1);
}

// Adds one pack to the table of the current part. Pass 2 writes the clock value and the source of
// the pack as file table index plus record number; pass 1 counts a record and leaves these values
// unused.
void CPackContext::RecordPack(int pass, CScrClock& clock, std::int32_t fileIndex, std::int32_t recordNumber)
{
    // Tested before the pack is recorded, so a part takes exactly 524288 packs (1 GiB at 2048
    // bytes a pack) and a new one is opened only when a further pack arrives. Both passes reach
    // this point at the same pack.
    if (packsInPart >= kPartPacks) {
        // A menu VOB set has one pack table: a second part would be written
        // over the first.
        if (domain != 2)
            throw CMuxerException::WithText(u"Error - Menu VOBS exceeds %d packs", static_cast<int>(kPartPacks));
        ++partNumber;
        OpenVobPart(pass);
    }
    CPackTableFile& table = fileTable.packTables[static_cast<std::size_t>(partEntries[partNumber])].file;
    if (pass == 2) {
        table.WritePackReference(static_cast<std::uint32_t>(clock.GetBase()),
                                 static_cast<std::uint32_t>(clock.GetExtension()),
                                 static_cast<std::uint32_t>(fileIndex), static_cast<std::uint32_t>(recordNumber));
        // Until this line packsWritten is the sector number of the pack being recorded, counted
        // from 0; WriteNavigationPack reads it as its LBN before calling here.
        ++packsWritten;
    } else {
        table.CountRecord();
        ++packsCounted;
    }
    ++packsInPart;
}

// Runs its work once per context. If an entry has an unknown kind, the flag stays false and the
// exception leaves the files before it already handled.
void CPackContext::PresizeFiles()
{
    if (presized) return;
    for (CFileTableEntry& e : fileTable.entries) {
        if (e.kind > 16) throw CPackException(kDefaultSwitch);
        for (CbaseFile* f : e.CountedFiles()) f->Preallocate();
    }
    for (CPackTableEntry& p : fileTable.packTables) p.file.Preallocate();
    presized = true;
}

int CPackContext::WriteVideoPack(int pass, CScrClock& clock, CVideoElement& clip, std::int32_t recordNumber,
                                 std::int32_t tableBase, bool stamped, std::int32_t pts, std::int32_t dts,
                                 std::int32_t packCount, std::int32_t cellNumber, bool extraPack)
{
    // First pack of this clip: its entry is made here and the index kept in the clip, so later
    // calls find the same entry. The values tableBase, recordNumber, packCount and cellNumber are
    // taken over from this first call and ignored for the entry afterwards.
    if (clip.clipIndex == -1) {
        CFileTableEntry entry;
        entry.kind = KIND_VIDEO;
        entry.videoIndex.SetFileName(PackPlanNameOf(clip.Video_Name.GetPath()));
        // The counter runs over the whole VOB set, so two clips never share a table name, even
        // inside one folder.
        entry.videoTable.SetFileName(currentFolder + u"/Vid_" + Decimal(videoTableCounter++) + u".tbl");
        entry.tableBase = static_cast<std::uint32_t>(tableBase);
        entry.stream.SetFileName(clip.Video_Name.GetPath());
        entry.firstPack = static_cast<std::uint32_t>(recordNumber);
        entry.firstGopPacks = static_cast<std::uint16_t>(packCount);
        entry.cellIndex = static_cast<std::uint16_t>(cellNumber - 1);
        fileTable.entries.push_back(entry);
        clip.clipIndex = static_cast<std::int32_t>(fileTable.entries.size() - 1);
    }
    CFileTableEntry& entry = fileTable.entries[static_cast<std::size_t>(clip.clipIndex)];
    // The arrival of the pack for the start delay: packs of one picture
    // share its decoding time and count up its payload. Only the first
    // picture's arrivals fix the delay: the list ends with it instead of
    // growing by a record a pack.
    if (pass == 1 && (clock.timing.empty() || clock.timing.front().time == dts)) {
        // Payload of a video pack: 2048 bytes less the 14 byte pack header and 9 bytes of packet
        // header leave 2025. PTS and DTS take 10 more (2015), and the P-STD field of the very
        // first pack another 3 (2012).
        std::int32_t payload = stamped ? 2015 : 2025;
        if (clock.timing.empty()) payload = 2012;
        CScrTimingRecord record{dts, clock.GetBase(), clock.GetExtension(), 0, payload};
        if (!clock.timing.empty()) {
            const CScrTimingRecord& previous = clock.timing.back();
            // The count of the last record is its position within the picture, so stepping back by
            // it finds the picture's first record. That one is then given the running count: after
            // three packs the counts are 2, 1, 2 and the byte sums 2012, 4037, 6062, if the later
            // two are unstamped.
            const std::size_t first = clock.timing.size() - 1 - static_cast<std::size_t>(previous.count);
            record.count = previous.count + 1;
            record.bytes = previous.bytes + payload;
            clock.timing[first].count = record.count;
        }
        clock.timing.push_back(record);
    }
    RecordPack(pass, clock, clip.clipIndex, recordNumber);
    int packs = 1;
    // The extra pack after the first GOP takes the bytes that the P-STD
    // field of the VOB's first video pack pushes out of the GOP's last pack:
    // it belongs to the VOB's first cell, where that field is, and nowhere
    // else (there it would repeat bytes of the stream). The scheduler counts
    // what is recorded here, so both stay equal.
    if (extraPack && entry.cellIndex == 0) {
        // The extra pack needs a clock value of its own, so the clock moves on before it is
        // recorded.
        clock.AdvancePack();
        RecordPack(pass, clock, clip.clipIndex, recordNumber + 1);
        packs = 2;
    }
    // The time table has one record per stamped pack, not per pack. The start delay is added in
    // pass 2, while pass 1 is still collecting the arrivals it is worked out from.
    if (stamped) {
        if (!HasVideoTimeTable(entry.kind)) throw CPackException(kDefaultSwitch);
        if (pass == 2) {
            const std::int32_t delay = clock.GetStartDelay();
            entry.videoTable.WriteTwoLongs(static_cast<std::uint32_t>(pts + delay),
                                           static_cast<std::uint32_t>(dts + delay));
        } else {
            entry.videoTable.CountRecord();
        }
    }
    // In pass 2 this total is the index into videoPackList of the next video pack, which is how
    // WriteNavigationPack finds the first video pack of its VOBU. Both passes therefore have to
    // add the same number for a call.
    if (pass == 2) {
        videoPacksWritten += packs;
    } else {
        for (int i = 0; i < packs; ++i)
            videoPackList.emplace_back(static_cast<std::int32_t>(packsCounted),
                                       static_cast<std::int32_t>(packsAtNavigation));
    }
    return packs;
}

// Enters the clip on its first pack, then records the pack and one time table record per call. An
// unknown pack or audio type throws before the entry is added, so the table and clipIndex stay as
// they were.
int CPackContext::WriteAudioPack(int pass, std::int32_t stream, CScrClock& clock, CAudioElement& clip, std::int32_t pts,
                                 std::int32_t recordNumber, std::int32_t tableBase, std::int32_t cellNumber)
{
    if (stream < 0 || stream > 7) throw CMuxerException(104);
    if (clip.clipIndex == -1) {
        CFileTableEntry entry;
        entry.audioStream = static_cast<std::uint8_t>(stream);
        entry.audioTable.SetFileName(currentFolder + u"/Aud_" + Decimal(audioTableCounter++) + u".tbl");
        entry.tableBase = static_cast<std::uint32_t>(tableBase);
        const std::u16string& path = clip.Audio_Name.GetPath();
        // Type 0 clips refer to a file of ready packs. Type 1 clips refer to an index and the
        // audio stream itself, and therefore also need the offset, remainder and LPCM values
        // below.
        if (clip.packType == 0) {
            entry.kind = KIND_AUDIO_PACKS;
            entry.packFile.SetFileName(PackPlanNameOf(path));
        } else if (clip.packType == 1) {
            bool pattern = false;
            switch (clip.audioType) {
            case AUDIO_MPEG:
                entry.kind = KIND_MPEG_AUDIO;
                entry.indexType = 0;
                break;
            case AUDIO_AC3:
                entry.kind = KIND_AC3;
                entry.indexType = 1;
                // AC-3 and DTS sources are named together with their frame and padding sizes; the
                // other types need just the path.
                pattern = true;
                break;
            case AUDIO_PCM:
                entry.kind = KIND_PCM;
                entry.indexType = 2;
                break;
            case AUDIO_DTS:
                entry.kind = KIND_DTS;
                entry.indexType = 3;
                pattern = true;
                break;
            case AUDIO_LPCM16:
            case AUDIO_LPCM20:
            case AUDIO_LPCM24:
                // The sums rely on the 16, 20 and 24 bit constants standing in the same
                // consecutive order in both enumerations. If AUDIO_LPCM20 is one above
                // AUDIO_LPCM16, it yields KIND_WAV16 + 1 and index type 5.
                entry.kind = KIND_WAV16 + (clip.audioType - AUDIO_LPCM16);
                entry.indexType = 4 + (clip.audioType - AUDIO_LPCM16);
                break;
            default:
                throw CMuxerException::WithText(u"CDS unsuported audio type %s", clip.Audio_Name.GetPath().c_str());
            }
            entry.AudioIndex().SetFileName(PackPlanNameOf(path));
            if (pattern)
                entry.stream.SetFileName(path, clip.frameSize, clip.paddingSize);
            else
                entry.stream.SetFileName(path);
            entry.offsetLow = static_cast<std::uint32_t>(clip.startOffset);
            entry.remainderSize = static_cast<std::uint16_t>(clip.remainderSize);
            entry.remainderValue = static_cast<std::uint8_t>(clip.remainderValue);
            entry.lpcmFirstAccessUnit = static_cast<std::uint16_t>(clip.lpcmA);
            entry.lpcmFrameNumber = static_cast<std::uint8_t>(clip.lpcmB);
            entry.remainderPack = static_cast<std::uint32_t>(clip.lastPack);
            entry.cellIndex = static_cast<std::uint16_t>(cellNumber - 1);
        } else {
            throw std::logic_error("audio pack type");
        }
        fileTable.entries.push_back(entry);
        clip.clipIndex = static_cast<std::int32_t>(fileTable.entries.size() - 1);
    }
    CFileTableEntry& entry = fileTable.entries[static_cast<std::size_t>(clip.clipIndex)];
    RecordPack(pass, clock, clip.clipIndex, recordNumber);
    int packs = 1;
    // The remainder pack follows the clip's last full pack in the same call
    // and has no time-table record of its own.
    if (clip.remainderValue == 0 && clip.remainderSize != 0 && recordNumber == clip.lastPack - 1) {
        // lastPack is the number of the remainder pack itself: with lastPack 120, the call for
        // record 119 records 119 and then 120. The caller learns of the second pack from the
        // return value 2.
        clock.AdvancePack();
        RecordPack(pass, clock, clip.clipIndex, recordNumber + 1);
        packs = 2;
    }
    if (!HasAudioTimeTable(entry.kind)) throw CPackException(kDefaultSwitch);
    if (pass == 2)
        entry.audioTable.WriteLong(static_cast<std::uint32_t>(pts + clock.GetStartDelay()));
    else
        entry.audioTable.CountRecord();
    return packs;
}

// Fetches a finished pack from the source file, patches its time stamp and stream number, and
// appends it to the pack file of the stream. The source is read in pass 1 too, so a missing or
// short file is reported before the writing pass.
void CPackContext::WriteSubpicturePack(int pass, std::int32_t stream, CScrClock& clock, std::int32_t pts,
                                       const std::u16string& sourceStem, std::int32_t sourcePack)
{
    if (stream < 0 || stream > 31) throw CMuxerException(103);
    std::uint8_t pack[Discaro::Dvd::PACK_SIZE];
    {
        const int fd = ::open(Narrow(sourceStem + u".pvf").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw CMuxerException(110);
        // Tested after the open, so a missing file is reported as 110 even when the pack number is
        // negative as well.
        if (sourcePack < 0) {
            ::close(fd);
            throw CMuxerException(113);
        }
        std::size_t got = 0;
        // pread may deliver less than was asked for, so the loop goes on from the bytes already
        // read. End of file or an error ends it, and the incomplete pack then raises 112.
        while (got < sizeof pack) {
            const ssize_t n = ::pread(fd, pack + got, sizeof pack - got,
                                      static_cast<off_t>(sourcePack) * Discaro::Dvd::PACK_SIZE + static_cast<off_t>(got));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (got < sizeof pack) throw CMuxerException(112);
    }
    // The packet begins at byte 14, after the pack header, which puts its PTS flag in the top bit
    // of byte 21. A pack without a PTS keeps bytes 23 to 27 unchanged.
    if ((pack[21] & 0x80) != 0) {
        const auto value = static_cast<std::uint32_t>(pts + (pass == 2 ? clock.GetStartDelay() : 0));
        // Spreads the PTS over five bytes in MPEG order: prefix 0010 with the top bits, then 8, 7,
        // 8 and 7 bits, with a marker bit 1 closing the first, third and fifth byte. The value has
        // 32 bits, so bit 32 of the field is 0. For example 90000 becomes 21 00 05 BF 21 in hex.
        pack[23] = static_cast<std::uint8_t>(0x21 | ((value >> 29) & 0x0E));
        pack[24] = static_cast<std::uint8_t>(value >> 22);
        pack[25] = static_cast<std::uint8_t>(((value >> 14) & 0xFE) | 1);
        pack[26] = static_cast<std::uint8_t>(value >> 7);
        pack[27] = static_cast<std::uint8_t>((value << 1) | 1);
    }
    // Byte 22 is the length of the optional header fields, so the payload starts at 23 plus that
    // length, and its first byte is the substream number. With length 5 and stream 3, byte 28
    // becomes 0x23.
    pack[23 + pack[22]] = static_cast<std::uint8_t>(0x20 | (stream & 0x1F));
    auto& index = subpictureIndex[static_cast<std::size_t>(stream)];
    if (index == -1) {
        CFileTableEntry entry;
        entry.kind = KIND_SUBPICTURE;
        entry.subpictureStream = stream;
        entry.packFile.SetFileName(currentFolder + u"/subpicture" + Decimal(stream) + u".pvf");
        fileTable.entries.push_back(entry);
        index = static_cast<std::int32_t>(fileTable.entries.size() - 1);
        subpictureRecords[static_cast<std::size_t>(stream)] = 0;
    }
    CFileTableEntry& entry = fileTable.entries[static_cast<std::size_t>(index)];
    if (entry.kind < KIND_NAVIGATION || entry.kind > KIND_VIDEO_PACKS) throw CPackException(kDefaultSwitch);
    // Position within the stream's pack file. It moves in pass 2 alone, where RecordPack needs the
    // number of the pack that WritePack is about to append.
    auto& records = subpictureRecords[static_cast<std::size_t>(stream)];
    RecordPack(pass, clock, index, records);
    if (pass == 2) {
        entry.packFile.WritePack(pack);
        ++records;
    } else {
        entry.packFile.CountRecord();
        // Noted in pass 1 for the whole VOB set, so ResolveSynci can already tell in the first
        // VOBU that the stream has packs later on.
        subpictureHasPack[static_cast<std::size_t>(stream)] = 1;
    }
}

namespace {

// Lies outside the 32 bit range of real entry values, which is why the search step returns 64
// bits.
constexpr std::int64_t kNextCandidate = -1;
// An entry holds a distance in its low 30 bits, and all ones there mean no target. kNoVideo is the
// same pattern with kVideoBit set.
constexpr std::uint32_t kNone = 0x3FFFFFFF;
constexpr std::uint32_t kNoVideo = 0xBFFFFFFF;
constexpr std::uint32_t kVideoBit = 0x80000000;
constexpr std::uint32_t kBandBit = 0x40000000;

// Forward time distances of entries 2..20 in half seconds.
constexpr std::int32_t kForwardHalfSeconds[19] = {240, 120, 60, 20, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// These entries stand for jumps of 120, 60, 30 and 10 seconds in both directions. Their steps are
// wide enough for further VOBUs to lie between two neighbouring targets, which kBandBit reports.
bool IsLongJump(int entry)
{
    return (entry >= 2 && entry <= 5) || (entry >= 38 && entry <= 41);
}

} // namespace

void CPackContext::FindReferenceSectors(const std::vector<std::pair<std::int32_t, std::int32_t>>& videoPacks,
                                        std::int64_t firstVideoPack, bool scrZero, const std::uint32_t (&offsets)[3],
                                        std::uint32_t (&sectors)[3])
{
    // counts[j] becomes the number of video packs that are used up before the reference ends. With
    // offset 5000 and a first payload of 2015 the sums are 2015, 4040, 6065, so the count is 2 and
    // the third pack holds the last byte. An offset of exactly 4040 still ends in the second pack.
    std::int64_t counts[3] = {};
    std::uint64_t sum = 0;
    const std::uint64_t highest = std::max({offsets[0], offsets[1], offsets[2]});
    for (std::int64_t step = 1; sum < highest; ++step) {
        // Same payloads as in WriteVideoPack. A navigation pack at clock value 0 is taken as the
        // start of the VOB, whose first video pack also carries the P-STD field.
        sum += step == 1 ? (scrZero ? 2012 : 2015) : 2025;
        for (int j = 0; j < 3; ++j)
            if (sum < offsets[j]) counts[j] = step;
    }
    auto relative = [&](std::int64_t x) -> std::uint32_t {
        if (x < 0 || x >= static_cast<std::int64_t>(videoPacks.size())) return 0;
        const auto& pack = videoPacks[static_cast<std::size_t>(x)];
        // Both numbers include the pack they stand for, so the difference is the distance in
        // sectors: a video pack counted as 101 after a navigation pack counted as 100 gives 1.
        return static_cast<std::uint32_t>(pack.first - pack.second);
    };
    for (int j = 0; j < 3; ++j) {
        if (offsets[j] == 0) {
            sectors[j] = 0;
        } else if (counts[j] == 0) {
            // Ends in the first video pack: 0 would read as no reference, so
            // that pack's own sector is written.
            sectors[j] = relative(firstVideoPack);
        } else {
            sectors[j] = relative(firstVideoPack + counts[j]);
        }
    }
}

// One half second is 45000 ticks. Entry 2 gives 240 x 45000 = 10800000 ticks, or 120 seconds, and
// entry 41 mirrors it; entries 20 and 23 give 45000. Entries 1, 21, 22 and 42 have no time
// distance and get 0.
std::int32_t CPackContext::SearchDistance(int entry)
{
    if (entry >= 2 && entry <= 20) return kForwardHalfSeconds[entry - 2] * 45000;
    if (entry >= 23 && entry <= 41) return kForwardHalfSeconds[41 - entry] * 45000;
    return 0;
}

// Forward entries are 1 to 21, backward ones 22 to 42. Entries 1 and 42 look for the nearest VOBU
// with video, 21 and 22 for the direct neighbour, the others for a time distance. A position
// outside the list gives a final value for all entries, which is what ends the caller's loops.
std::int64_t CPackContext::FindVobuDistance(const VobuRecord& cur, std::int32_t k, int i, std::int32_t D) const
{
    const auto count = static_cast<std::int32_t>(vobuList.size());
    auto at = [&](std::int32_t n) -> const VobuRecord& { return vobuList[static_cast<std::size_t>(n - 1)]; };
    auto inCellWithVideo = [&](std::int32_t n) { return at(n).VobCellId == cur.VobCellId && at(n).HasVideo != 0; };
    std::uint32_t F = 0;
    if (IsLongJump(i) && i <= 5) {
        // The VOBUs of cur's angle before position k, nearest first.
        auto before = [&](std::int32_t n) {
            for (std::int32_t m = std::min(n, count + 1) - 1; m >= 1; --m)
                if (at(m).Angle == cur.Angle) return m;
            return 0;
        };
        // The band runs from the next shorter jump to this one, for entry 5 from 7.5 to 10
        // seconds. near is the VOBU next to the candidate, far the one beyond it towards the
        // current VOBU. Where VOBUs follow without gaps, far ends where near starts, so testing
        // the end of far makes sure that near starts inside the band.
        const std::int32_t longer = SearchDistance(i), shorter = SearchDistance(i + 1);
        std::int32_t near = before(k);
        std::int32_t far = near != 0 ? before(near) : 0;
        if (near != 0 && far != 0 && at(far).VobuEndTime - cur.VobuStartTime >= shorter &&
            at(near).VobuEndTime - cur.VobuStartTime < longer) {
            for (;;) {
                if (inCellWithVideo(near)) {
                    F = kBandBit;
                    break;
                }
                // near did not qualify, so the pair moves one VOBU towards the current one until
                // it would leave the band or the angle has no more VOBUs.
                near = far;
                far = before(near);
                if (far == 0 || at(far).VobuEndTime - cur.VobuStartTime < shorter) break;
            }
        }
    } else if (IsLongJump(i)) {
        auto after = [&](std::int32_t n) {
            for (std::int32_t m = std::max(n, 0) + 1; m <= count; ++m)
                if (at(m).Angle == cur.Angle) return m;
            return 0;
        };
        // Mirror image of the forward case, measured by start times: the walk goes from the
        // candidate up towards the current VOBU, and the shorter jump is the entry one below.
        const std::int32_t longer = SearchDistance(i), shorter = SearchDistance(i - 1);
        std::int32_t near = after(k);
        std::int32_t far = near != 0 ? after(near) : 0;
        if (near != 0 && far != 0 && cur.VobuStartTime - at(far).VobuStartTime >= shorter &&
            cur.VobuStartTime - at(near).VobuStartTime < longer) {
            for (;;) {
                if (inCellWithVideo(near)) {
                    F = kBandBit;
                    break;
                }
                near = far;
                far = after(near);
                if (far == 0 || cur.VobuStartTime - at(far).VobuStartTime < shorter) break;
            }
        }
    }

    if (k < 1 || k > count) {
        if (i == 1 || i == 42) return kNoVideo;
        // The half second jump falls back to the current VOBU itself, distance 0 with the video
        // bit, if that VOBU has video.
        if (i == 20) return cur.HasVideo != 0 ? kVideoBit : kNone;
        return kNone | F;
    }
    const VobuRecord& cand = at(k);
    // VOBUs of other angles are passed over, so the search stays within the current angle.
    if (cand.Angle != cur.Angle) return kNextCandidate;
    const auto forward = static_cast<std::uint32_t>(cand.PackCount - cur.PackCount);
    const auto backward = static_cast<std::uint32_t>(cur.PackCount - cand.PackCount);
    const std::uint32_t V = cand.HasVideo != 0 ? kVideoBit : 0;
    // Forward distances run to the end of the candidate, backward ones to its start. With VOBUs of
    // 36000 ticks and a distance of 45000, the next VOBU ends 72000 ahead and is taken, while the
    // previous one starts just 36000 back, so the one before it is taken.
    const std::int64_t ahead = static_cast<std::int64_t>(cand.VobuEndTime) - cur.VobuStartTime;
    const std::int64_t behind = static_cast<std::int64_t>(cur.VobuStartTime) - cand.VobuStartTime;
    if (cand.VobCellId == cur.VobCellId) {
        if (i == 1) return cand.HasVideo != 0 ? (forward | kVideoBit) : kNextCandidate;
        if (i == 42) return cand.HasVideo != 0 ? (backward | kVideoBit) : kNextCandidate;
        if (i == 21) return forward | V;
        if (i == 22) return backward | V;
        if (i <= 20) return ahead < D ? kNextCandidate : (forward | V | F);
        return behind < D ? kNextCandidate : (backward | V | F);
    }
    // The candidate lies in another cell, and a search does not cross cells. The video entries end
    // here; a time entry first has to reach its distance, since a later candidate may still belong
    // to the current cell.
    if (i == 1 || i == 42) return kNoVideo;
    if (i <= 20) {
        if (ahead < D) return kNextCandidate;
        if (i == 20 && cur.HasVideo != 0) return kVideoBit;
        return kNone | F;
    }
    return behind < D ? kNextCandidate : (kNone | F);
}

void CPackContext::FindVobuSearchEntries(std::size_t index, std::uint32_t (&entries)[42]) const
{
    const VobuRecord& cur = vobuList[index];
    const auto number = static_cast<std::int32_t>(index) + 1;
    // Indexed by entry number 1 to 42; slot 0 stays unused.
    std::uint32_t value[43] = {};
    // Once a distance lies outside the list, the longer ones do too.
    for (int e = 21; e >= 1; --e) {
        // Works because the loop runs from the short distances to the long ones. A result with
        // kBandBit differs from kNone, so the next longer entry is then searched in full.
        if (e >= 2 && e <= 19 && value[e + 1] == kNone) {
            value[e] = kNone;
            continue;
        }
        for (std::int32_t k = number + 1;; ++k) {
            const std::int64_t r = FindVobuDistance(cur, k, e, SearchDistance(e));
            if (r == kNextCandidate) continue;
            value[e] = static_cast<std::uint32_t>(r);
            break;
        }
    }
    // The same backwards, from the neighbour to the longest jump. Entry 23 is searched in full,
    // because entry 22 is no time distance.
    for (int e = 22; e <= 42; ++e) {
        if (e >= 24 && e <= 41 && value[e - 1] == kNone) {
            value[e] = kNone;
            continue;
        }
        for (std::int32_t k = number - 1;; --k) {
            const std::int64_t r = FindVobuDistance(cur, k, e, SearchDistance(e));
            if (r == kNextCandidate) continue;
            value[e] = static_cast<std::uint32_t>(r);
            break;
        }
    }
    for (int e = 1; e <= 42; ++e) entries[e - 1] = value[e];
}

// Pass 1 records the pack and notes the VOBU; pass 2 fills in the complete navigation pack, which
// needs VOBUs and video packs that come later and are known from pass 1.
void CPackContext::WriteNavigationPack(int pass, CScrClock& clock, const NavPackValues& values)
{
    if (navigationIndex == -1) {
        CFileTableEntry entry;
        entry.kind = KIND_NAVIGATION;
        entry.packFile.SetFileName(currentFolder + u"/Navigation.pvf");
        fileTable.entries.push_back(entry);
        navigationIndex = static_cast<std::int32_t>(fileTable.entries.size() - 1);
        navigationRecords = 0;
    }
    CFileTableEntry& entry = fileTable.entries[static_cast<std::size_t>(navigationIndex)];
    if (entry.kind < KIND_NAVIGATION || entry.kind > KIND_VIDEO_PACKS) throw CPackException(kDefaultSwitch);

    if (pass != 2) {
        RecordPack(pass, clock, navigationIndex, navigationRecords);
        entry.packFile.CountRecord();
        // Taken after RecordPack, so it includes the navigation pack itself. The video packs of
        // this VOBU are entered in videoPackList against this number.
        packsAtNavigation = packsCounted;
        VobuRecord record;
        record.PackCount = static_cast<std::int32_t>(packsCounted);
        // The cell, angle and video values come from the last NoteVobuStart call, not from the
        // values passed in.
        record.VobCellId = currentVobCell;
        record.Angle = currentAngle;
        record.VobuStartTime = values.vobuStartTime;
        record.VobuEndTime = values.vobuEndTime;
        record.HasVideo = vobuHasVideo ? 1 : 0;
        record.ImaginaryRun = imaginaryCount;
        vobuList.push_back(record);
        return;
    }

    // Pass 2 has to bring the VOBUs of pass 1 in the same order; one VOBU too many is stopped
    // here.
    if (navigationRecordCounter >= vobuList.size()) throw CMuxerException(Err::IndexOutOfRange);
    const VobuRecord& cur = vobuList[navigationRecordCounter];
    const std::int32_t delay = clock.GetStartDelay();
    // From a cell's third VOBU on, a navigation pack leaves no earlier than
    // the start of the VOBU two before it.
    if (clock.PreviousVobuStart != 0)
        while (clock.GetBase() < clock.PreviousVobuStart) clock.AdvancePack();
    // Shifts the two remembered starts after the wait above has used the older one. The start
    // delay is included because the clock is compared with delayed times.
    clock.PreviousVobuStart = clock.LastVobuStart;
    clock.LastVobuStart = values.vobuStartTime + delay;

    // Read before RecordPack raises packsWritten, but after the wait, so that the SCR in the pack
    // and the one in the pack table are the same.
    const auto lbn = static_cast<std::uint32_t>(packsWritten);
    RecordPack(pass, clock, navigationIndex, navigationRecords);
    const auto base = static_cast<std::uint32_t>(clock.GetBase());
    const auto extension = static_cast<std::uint32_t>(clock.GetExtension());

    std::uint8_t pack[Discaro::Dvd::PACK_SIZE];
    CNavPackHeader header;
    header.SetScrBase(base);
    header.SetScrExtension(extension);
    header.CopyTo(pack);
    CSystemHeader system;
    system.SetAudioBound(values.audioStreamCount);
    system.CopyTo(pack);

    CPciPacket pci;
    pci.SetNvPckLbn(lbn);
    pci.SetVobuStartPtm(static_cast<std::uint32_t>(values.vobuStartTime + delay));
    pci.SetVobuEndPtm(static_cast<std::uint32_t>(values.vobuEndTime + delay));
    pci.SetVobuUopCtl(values.uopMask);
    pci.SetCellElapsedTime(values.playbackTime);
    // The sequence ends one frame after the VOBU starts: 90000 / 25 = 3600 ticks for PAL, 90000 x
    // 1001 / 30000 = 3003 for NTSC.
    if (values.stillEnd != 0)
        pci.SetVobuSeqEndPtm(static_cast<std::uint32_t>(values.vobuStartTime + delay + (isPal ? 3600 : 3003)));
    if (values.hli != nullptr) {
        pci.SetHli(values.hli);
        if (values.hli[1] == 1) values.hli[1] = 2;
    }
    pci.CopyTo(pack);

    // Changes the caller's entries in place, and so has to run before they are copied into the DSI
    // below.
    if (values.synci != nullptr) ResolveSynci(*values.synci, cur.Angle, values.firstVobuOfCell != 0, lbn);

    CDsiPacket dsi;
    dsi.SetNvPckLbn(lbn);
    dsi.SetNvPckScr(base);
    // Takes the elapsed time from the PCI already in the buffer, so the PCI has to be copied in
    // first.
    dsi.CopyCellElapsedTime(pack);
    dsi.SetVobStartPtm(static_cast<std::uint32_t>(values.vobStartTime + delay));
    dsi.SetVobEndPtm(static_cast<std::uint32_t>(values.vobEndTime + delay));
    // The end address counts from this navigation pack: last sector 1249 with LBN 1000 gives 249.
    dsi.SetVobuEa(static_cast<std::uint32_t>(values.vobuLastSector) - lbn);
    dsi.SetCellIdn(values.cellIdn);
    dsi.SetVobIdn(values.vobIdn);
    std::uint32_t references[3] = {};
    // None of this VOBU's video packs has been written yet, so videoPacksWritten is the list index
    // of its first one.
    FindReferenceSectors(videoPackList, videoPacksWritten, base == 0 && extension == 0, values.references, references);
    dsi.SetFirstRefEa(references[0]);
    dsi.SetSecondRefEa(references[1]);
    dsi.SetThirdRefEa(references[2]);
    if (values.synci != nullptr) {
        std::uint8_t synci[CDsiPacket::kSynciSize];
        values.synci->CopyTo(synci);
        dsi.SetSynci(synci);
    }
    dsi.SetInterleaved(values.interleave.isInterleaved != 0);
    dsi.SetPreUnit(values.preUnit != 0);
    dsi.SetUnitStart(values.interleave.unitStart != 0);
    dsi.SetUnitEnd(values.interleave.unitEnd != 0);
    dsi.SetIlvuEa(static_cast<std::uint32_t>(values.interleave.ilvuEnd));
    dsi.SetNextIlvuStart(static_cast<std::uint32_t>(values.interleave.nextIlvuStart));
    dsi.SetNextIlvuSize(values.interleave.nextIlvuSize);
    for (int k = 0; k < 9; ++k) dsi.SetAngle(k, values.interleave.angleStart[k], values.interleave.angleSize[k]);
    std::uint32_t search[CDsiPacket::kSriEntries];
    FindVobuSearchEntries(navigationRecordCounter, search);
    dsi.SetVobuSri(search);
    dsi.CopyTo(pack);

    entry.packFile.WritePack(pack);
    ++navigationRecords;
    // Raised last, since the current record and the search table above are both looked up by it.
    ++navigationRecordCounter;
}

// Keeps sectors per angle, so that interleaved angles do not mix their distances. An angle outside
// 0 to 8 uses slot 0.
void CPackContext::ResolveSynci(CSynci& synci, std::int32_t angle, bool firstVobuOfCell, std::uint32_t lbn)
{
    const auto a = static_cast<std::size_t>(angle < 0 || angle > 8 ? 0 : angle);
    const auto here = static_cast<std::int32_t>(lbn);
    // A sub-picture unit is not followed across a cell start; the audio sectors are kept.
    if (firstVobuOfCell)
        for (auto& stream : spSyncSector) stream[a] = -1;
    for (std::size_t s = 0; s < 32; ++s) {
        CSpSyncaField& field = synci.SP_SYNCA[s];
        const std::uint32_t v = field.GetValue();
        std::int32_t& began = spSyncSector[s][a];
        // This value marks a unit that starts with this VOBU: the field stays as it is and the
        // sector is remembered. Later VOBUs get the distance back to it with the top bit set, so
        // sector 500 after a start at 320 gives 0x800000B4.
        if (v == 0x7FFFFFFF) {
            began = here;
        } else if (began != -1) {
            field.SetValue(0x80000000u | static_cast<std::uint32_t>(here - began), true);
        } else if (subpictureHasPack[s] != 0) {
            field.SetValue(0x7FFFFFFF, true);
        }
        // v still holds the value from before the change, where 1 marks the end of the unit. This
        // VOBU therefore still gets its distance back, and the next one no longer does.
        if (v == 1) began = -1;
    }
    for (std::size_t k = 0; k < 8; ++k) {
        const CSynci::AudioSync& sync = synci.audio[k];
        // State 1 points back to the audio pack noted by an earlier VOBU: from sector 500 to 490
        // the field is 0x800A. State 0 points forward to a pack of this VOBU. The distance has 15
        // bits in both cases.
        if (sync.state == 1) {
            const std::int32_t sector = audioSyncSector[k][a];
            if (sector != -1)
                synci.A_SYNCA[k].SetValue(static_cast<std::uint16_t>(0x8000 | ((here - sector) & 0x7FFF)));
        } else if (sync.state == 0 && sync.firstPack >= 1) {
            synci.A_SYNCA[k].SetRelative(sync.firstPack & 0x7FFF);
        }
    }
    // Done after the entries are set, because they need the sector of the VOBU before. Without a
    // new last pack the older sector stays valid.
    for (std::size_t k = 0; k < 8; ++k)
        if (synci.audio[k].lastPack != -1) audioSyncSector[k][a] = here + synci.audio[k].lastPack;
}

// Looks the path up by exact comparison, so two spellings of one file get two objects. The caller
// has to release the pointer it receives.
IPREPACK* CPackContext::GetPrepacker(const std::u16string& path)
{
    // The caller gets a reference of its own.
    for (auto& [object, known] : prepackers)
        if (known == path) return Discaro::Com::Ptr<IPREPACK>(object).Detach();
    CLSID clsid{};
    Discaro::Com::Ptr<IPREPACK> object;
    if (FAILED(CLSIDFromProgID(PROGID_PrePack, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IPREPACK, object.OutVoid())) || !object)
        throw CMuxerException::WithText(u"Failed to CoCreate MIRELSTAGER.PREPACK");
    // The list keeps a reference of its own next to the one handed out. A failed creation throws
    // before this line, so a later call for the path tries again.
    prepackers.emplace_back(object, path);
    return object.Detach();
}

void CPackContext::NoteVobuStart(std::int32_t vobCell, std::int32_t angle, bool hasVideo)
{
    currentVobCell = vobCell;
    // The angle of the cell's own clip: noting only each angle's first cell
    // of the VOB set left every later angle block at angle 0, and its VOBUs'
    // search pointers ran into the other angles.
    currentAngle = angle >= 0 && angle < 9 ? angle : 0;
    vobuHasVideo = hasVideo;
    // Length of the current run of VOBUs without video: video, none, none, video gives 0, 1, 2, 0.
    imaginaryCount = hasVideo ? 0 : imaginaryCount + 1;
}

} // namespace Orbisant

#include "MuxPackContext.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "MirelStager/IndexFileNames.h"
#include "MirelStager/PrePackInterfaces.h"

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
    const int fd = ::open(Narrow(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

void MakeFolder(const std::u16string& path)
{
    struct stat st { };
    if (::stat(Narrow(path).c_str(), &st) == 0) return;
    ::mkdir(Narrow(path).c_str(), 0755);
}

bool HasVideoTimeTable(std::int32_t kind)
{
    return kind == KIND_VIDEO || kind == KIND_VIDEO_PACKS;
}

bool HasAudioTimeTable(std::int32_t kind)
{
    return kind == KIND_MPEG_AUDIO || kind == KIND_AUDIO_PACKS || kind == KIND_AC3 || kind == KIND_PCM ||
        kind == KIND_DTS || kind == KIND_WAV16 || kind == KIND_WAV20 || kind == KIND_WAV24;
}

} // namespace

std::u16string PackPlanNameOf(const std::u16string& clipPath)
{
    return Wide(MirelStager::IndexFilePath(Narrow(clipPath), MirelStager::IndexFileKind::PackPlan));
}

CPackContext::CPackContext(CFileTable& table, bool pal) : fileTable(table), isPal(pal)
{
    subpictureIndex.fill(-1);
    firstVobCellOfAngle.fill(-1);
}

CPackContext::~CPackContext()
{
    for (auto& [object, path] : prepackers)
        if (object != nullptr) object->Release();
}

void CPackContext::SetPath(const std::u16string& path, int kind)
{
    basePath = path;
    domain = kind;
}

void CPackContext::StartVob(int pass)
{
    partNumber = 1;
    navigationRecords = 0;
    subpictureRecords.fill(0);
    OpenVobPart(pass);
}

void CPackContext::OpenVobPart(int pass)
{
    packsInPart = 0;
    if (pass != 1) return;
    std::u16string path = basePath;
    switch (domain) {
    case 0:
    case 1: break;
    case 2:
        if (partNumber > 9) throw CMuxerException(Err::Undefined);
        path += u"_" + Decimal(partNumber);
        MakeFolder(path);
        MakeEmptyFile(path + u".vob");
        break;
    default: throw CMuxerException(Err::SwitchDefault);
    }
    currentFolder = path;
    CPackTableEntry entry;
    entry.file.SetFileName(path + u"/packtable.tbl");
    fileTable.packTables.push_back(entry);
    partEntries[static_cast<std::size_t>(partNumber)] = static_cast<std::int32_t>(fileTable.packTables.size() - 1);
}

void CPackContext::RecordPack(int pass, CScrClock& clock, std::int32_t fileIndex, std::int32_t recordNumber)
{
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
        ++packsWritten;
    } else {
        table.CountRecord();
        ++packsCounted;
    }
    ++packsInPart;
}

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
    if (clip.clipIndex == -1) {
        CFileTableEntry entry;
        entry.kind = KIND_VIDEO;
        entry.videoIndex.SetFileName(PackPlanNameOf(clip.Video_Name.GetPath()));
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
        std::int32_t payload = stamped ? 2015 : 2025;
        if (clock.timing.empty()) payload = 2012;
        CScrTimingRecord record{dts, clock.GetBase(), clock.GetExtension(), 0, payload};
        if (!clock.timing.empty()) {
            const CScrTimingRecord& previous = clock.timing.back();
            const std::size_t first = clock.timing.size() - 1 - static_cast<std::size_t>(previous.count);
            record.count = previous.count + 1;
            record.bytes = previous.bytes + payload;
            clock.timing[first].count = record.count;
        }
        clock.timing.push_back(record);
    }
    RecordPack(pass, clock, clip.clipIndex, recordNumber);
    int packs = 1;
    // The extra pack after a GOP is recorded outside a VOB's first cell only;
    // the scheduler counts what is recorded here, so both stay equal.
    if (extraPack && entry.cellIndex != 0) {
        clock.AdvancePack();
        RecordPack(pass, clock, clip.clipIndex, recordNumber + 1);
        packs = 2;
    }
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
    if (pass == 2) {
        videoPacksWritten += packs;
    } else {
        for (int i = 0; i < packs; ++i)
            videoPackList.emplace_back(static_cast<std::int32_t>(packsCounted),
                                       static_cast<std::int32_t>(packsAtNavigation));
    }
    return packs;
}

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

void CPackContext::WriteSubpicturePack(int pass, std::int32_t stream, CScrClock& clock, std::int32_t pts,
                                       const std::u16string& sourceStem, std::int32_t sourcePack)
{
    if (stream < 0 || stream > 31) throw CMuxerException(103);
    std::uint8_t pack[2048];
    {
        const int fd = ::open(Narrow(sourceStem + u".pvf").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw CMuxerException(110);
        if (sourcePack < 0) {
            ::close(fd);
            throw CMuxerException(113);
        }
        std::size_t got = 0;
        while (got < sizeof pack) {
            const ssize_t n = ::pread(fd, pack + got, sizeof pack - got,
                                      static_cast<off_t>(sourcePack) * 2048 + static_cast<off_t>(got));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (got < sizeof pack) throw CMuxerException(112);
    }
    if ((pack[21] & 0x80) != 0) {
        const auto value = static_cast<std::uint32_t>(pts + (pass == 2 ? clock.GetStartDelay() : 0));
        pack[23] = static_cast<std::uint8_t>(0x21 | ((value >> 29) & 0x0E));
        pack[24] = static_cast<std::uint8_t>(value >> 22);
        pack[25] = static_cast<std::uint8_t>(((value >> 14) & 0xFE) | 1);
        pack[26] = static_cast<std::uint8_t>(value >> 7);
        pack[27] = static_cast<std::uint8_t>((value << 1) | 1);
    }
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
    auto& records = subpictureRecords[static_cast<std::size_t>(stream)];
    RecordPack(pass, clock, index, records);
    if (pass == 2) {
        entry.packFile.WritePack(pack);
        ++records;
    } else {
        entry.packFile.CountRecord();
        subpictureHasPack[static_cast<std::size_t>(stream)] = 1;
    }
}

namespace {

// The navigation pack from the values the scheduler knows; the look-ahead
// parts of the assembly (SCR floor, SYNCI targets, VOBU search) stay as
// their first images until the assembly fills them.
void BuildNavigationPack(std::uint8_t* pack, const CScrClock& clock, const NavPackValues& v, std::uint32_t lbn)
{
    CNavPackHeader header;
    header.SetScrBase(static_cast<std::uint32_t>(clock.GetBase()));
    header.SetScrExtension(static_cast<std::uint32_t>(clock.GetExtension()));
    header.CopyTo(pack);
    CSystemHeader system;
    system.SetAudioBound(v.audioStreamCount);
    system.CopyTo(pack);
    CPciPacket pci;
    pci.SetNvPckLbn(lbn);
    pci.SetVobuUopCtl(v.uopMask);
    pci.SetVobuStartPtm(static_cast<std::uint32_t>(v.vobuStartTime));
    pci.SetVobuEndPtm(static_cast<std::uint32_t>(v.vobuEndTime));
    if (v.stillEnd != 0) pci.SetVobuSeqEndPtm(static_cast<std::uint32_t>(v.vobuEndTime));
    pci.SetCellElapsedTime(v.playbackTime);
    if (v.hli != nullptr) pci.SetHli(v.hli);
    pci.CopyTo(pack);
    CDsiPacket dsi;
    dsi.SetNvPckScr(static_cast<std::uint32_t>(clock.GetBase()));
    dsi.SetNvPckLbn(lbn);
    dsi.SetVobuEa(static_cast<std::uint32_t>(v.vobuLastSector) - lbn);
    dsi.SetFirstRefEa(v.references[0]);
    dsi.SetSecondRefEa(v.references[1]);
    dsi.SetThirdRefEa(v.references[2]);
    dsi.SetVobIdn(v.vobIdn);
    dsi.SetCellIdn(v.cellIdn);
    dsi.SetPreUnit(v.preUnit != 0);
    dsi.SetInterleaved(v.interleave.isInterleaved != 0);
    dsi.SetUnitStart(v.interleave.unitStart != 0);
    dsi.SetUnitEnd(v.interleave.unitEnd != 0);
    dsi.SetIlvuEa(static_cast<std::uint32_t>(v.interleave.ilvuEnd));
    dsi.SetNextIlvuStart(static_cast<std::uint32_t>(v.interleave.nextIlvuStart));
    dsi.SetNextIlvuSize(v.interleave.nextIlvuSize);
    dsi.SetVobStartPtm(static_cast<std::uint32_t>(v.vobStartTime));
    dsi.SetVobEndPtm(static_cast<std::uint32_t>(v.vobEndTime));
    for (int k = 0; k < 9; ++k) dsi.SetAngle(k, v.interleave.angleStart[k], v.interleave.angleSize[k]);
    if (v.synci != nullptr) {
        std::uint8_t synci[CDsiPacket::kSynciSize];
        v.synci->CopyTo(synci);
        dsi.SetSynci(synci);
    }
    dsi.CopyCellElapsedTime(pack);
    dsi.CopyTo(pack);
}

} // namespace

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
    const auto lbn = static_cast<std::uint32_t>(pass == 2 ? packsWritten : packsCounted);
    RecordPack(pass, clock, navigationIndex, navigationRecords);
    if (pass == 2) {
        std::uint8_t pack[2048];
        BuildNavigationPack(pack, clock, values, lbn);
        entry.packFile.WritePack(pack);
        ++navigationRecords;
    } else {
        entry.packFile.CountRecord();
        packsAtNavigation = packsCounted;
    }
}

IPREPACK* CPackContext::GetPrepacker(const std::u16string& path)
{
    for (auto& [object, known] : prepackers)
        if (known == path) {
            object->AddRef();
            return object;
        }
    CLSID clsid{};
    IPREPACK* object = nullptr;
    if (FAILED(CLSIDFromProgID(PROGID_PrePack, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IPREPACK, reinterpret_cast<void**>(&object))) ||
        object == nullptr)
        throw CMuxerException::WithText(u"Failed to CoCreate MIRELSTAGER.PREPACK");
    prepackers.emplace_back(object, path);
    object->AddRef();
    return object;
}

void CPackContext::NoteVobuStart(std::int32_t vobCell, std::int32_t angle, bool hasVideo)
{
    currentVobCell = vobCell;
    if (angle >= 0 && angle < 9 && firstVobCellOfAngle[static_cast<std::size_t>(angle)] == -1)
        firstVobCellOfAngle[static_cast<std::size_t>(angle)] = vobCell;
    vobuHasVideo = hasVideo;
    imaginaryCount = hasVideo ? 0 : imaginaryCount + 1;
}

} // namespace Orbisant

#pragma once
// The access-unit files of the working folder and the lists around them, as
// the class-based stages read and write them: the AU line and its records,
// the reader shared by every class that reads AU lines, the encoder part's
// stream list (enc.list), stream lists of "%d %d path" lines, the
// scheduler's scanner of reversed AUI files, the list writers (aui.list,
// es.list, eaui.list), gap.info, kalpha.args and vob_struct.info as VOB
// entries. Times are 90 kHz counts held as unsigned 32-bit values.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/WinTypes.h"

namespace Velmora {

inline constexpr HRESULT AUI_E_UNREADABLE = static_cast<HRESULT>(0x80006600);
inline constexpr HRESULT AUI_E_NO_EAUI = static_cast<HRESULT>(0x80006400);
inline constexpr HRESULT AUI_E_BAD_TYPE = static_cast<HRESULT>(0x80006702);
inline constexpr HRESULT AUI_E_BAD_NUMBER = static_cast<HRESULT>(0x80006703);

// The names of the stream type codes in file names; "undefined" for codes
// outside the table.
const char* TypeName(int type);
// The stream-number rule of the lists: video 0 only, audio below 8,
// sub-picture below 32 (no lower bound). S_OK or the list codes.
HRESULT CheckStream(int type, int number);

struct AuRecord {
    std::int32_t kind = -1; // -1 also when no line is left
    std::uint32_t firstTime = 0;
    std::uint32_t presentation = 0; // the first time for kind 3, else the second
    std::uint32_t secondTime = 0;
    std::int32_t size = 0;
    std::int32_t vobuFlag = 0; // head lines only
    std::int32_t cellNumber = 0; // head lines only
    std::int32_t duration = 0; // AU lines only
    std::int32_t fieldCount = 0; // -1 for an empty line
};

struct AuGroup {
    std::int32_t kind = -1;
    std::uint32_t startPresentation = 0;
    std::uint32_t startDecoding = 0;
    std::uint32_t endPresentation = 0;
    std::uint32_t endDecoding = 0;
    std::uint32_t explicitEnd = 0;
    std::int32_t hasExplicitEnd = 0;
    long filePosition = 0;
    std::vector<AuRecord> aus; // head first, when read with its AUs
};

// The reader base of every class that reads AU lines: the time offset that
// every read subtracts from the three times.
class AuiReader {
public:
    AuiReader() = default;
    virtual ~AuiReader();

    std::uint32_t timeOffset = 0;

    AuRecord ReadLine(std::FILE* file) const;
    int ReadGroup(std::FILE* file, AuGroup& group) const;
    AuGroup ReadGroupSummary(std::FILE* file) const;
    AuGroup PeekGroupSummary(std::FILE* file) const;
    void SkipGroups(std::FILE* file, int count) const;
    AuRecord ReadLastLine(std::FILE* file) const;
    HRESULT CheckReadable(std::FILE* file) const;
    int IsFieldPeriod625(std::FILE* file) const;

    // "%d %08x %08x %8d" (four fields) or with " %d %d" (six), "\n" here and
    // "\r\n" in FormatLine.
    static void WriteLine(std::FILE* file, const AuRecord& record);
    static std::string FormatLine(const AuRecord& record);

private:
    int ReadGroupInto(std::FILE* file, AuGroup& group, bool withAus) const;
};

struct EncStreamEntry {
    std::int32_t type = 0;
    std::int32_t number = 0;
    std::string eauiPath;
    std::string sourcePath;
};

// enc.list of one encoder part.
class EncStreamList {
public:
    explicit EncStreamList(std::string workingFolder) : folder_(std::move(workingFolder)) { }

    int Select(int part, int type, int number);
    int SelectAudio(int part); // AC3, AudioM, DTS, LPCM
    int SelectAll(int part); // Video, AC3, AudioM, DTS, LPCM, SubP
    // 0 and the entry at the cursor, or 1 at the end.
    int Next(EncStreamEntry& entry);
    // 0 when the EAUI file has a line of two words or more, else 0x80006400.
    static HRESULT CheckEaui(const EncStreamEntry& entry);
    const std::string& PartFolder() const { return partFolder_; }
    const std::vector<EncStreamEntry>& Entries() const { return entries_; }

private:
    int Append(int part, int type, int number);

    std::string folder_;
    std::string partFolder_;
    std::vector<EncStreamEntry> entries_;
    std::size_t cursor_ = 0;
};

struct StreamListEntry {
    std::int32_t type = 0;
    std::int32_t number = 0;
    std::string path;
};

// Lines "%d %d path" (the path runs to the end of the line).
class StreamListReader {
public:
    // S_OK, or the first entry's rule failure (reading stops there).
    HRESULT Read(std::FILE* file);
    int Next(StreamListEntry& entry);
    const std::vector<StreamListEntry>& Entries() const { return entries_; }

private:
    std::vector<StreamListEntry> entries_;
    std::size_t cursor_ = 0;
};

// The scheduler's view of one reversed AUI file.
struct ScanContext {
    std::FILE* file = nullptr;
    std::uint32_t gapTimes[2] = {0, 0}; // audio resumes here after a gap
    std::uint32_t threshold = 0; // compared with a group's smallest time
    std::FILE* trace = nullptr; // end-of-stream line when set
    std::uint32_t traceBase = 0;
    std::uint32_t traceExt = 0;
    int type = 0;
    int number = 0;
};

struct ScanRecord {
    std::int32_t kind = 0;
    std::int32_t size = 0;
    std::uint32_t presentation = 0;
    std::int32_t reserved1 = 0;
    std::uint32_t decoding = 0;
    std::int32_t reserved2 = 0;
    std::int32_t fifth = 0;
    std::int32_t gapFlag = 0;
    std::int32_t sixth = 0;
};

struct GroupRun {
    std::int32_t units = 0;
    std::int32_t bytes = 0;
    std::int32_t lastBytes = 0;
};

struct GroupShape {
    std::uint32_t decoding = 0;
    std::int32_t size = 0;
    std::int32_t fifth = 0;
    std::int32_t sixth = 0;
    std::int32_t runCount = 0;
    std::vector<GroupRun> runs; // in decoding order, each opened by an I picture
    bool opensWithIPicture = false;
};

class AuLineScanner {
public:
    static int ScanLine(ScanContext& context, ScanRecord& record);
    static int PeekLine(ScanContext& context, ScanRecord& record);
    // The smallest second time up to the next head line; the position stays.
    static std::uint32_t GroupMinimum(std::FILE* file);
    // The lines up to and including the next head line; the position stays.
    // 0 when the list ends before a head line.
    static int ReadGroupShape(ScanContext& context, GroupShape& shape);
};

// The list writers: one line appended per call; E_INVALIDARG without a
// path, E_FAIL when the file cannot be opened.
HRESULT CreateEmptyList(const std::string& path);
HRESULT AppendAuiListLine(const std::string& path, int type, int number, const std::string& relative);
HRESULT AppendEsListLine(const std::string& path, int span, int part, int type, int number, std::uint32_t skipped,
                         std::uint32_t written, const std::string& eauiPath);
// eaui.list of an encoder part: one "%d %d %s\r\n" line per stream in the
// order of SelectAll.
HRESULT WriteEauiList(const std::string& path, const EncStreamList& streams);

struct AudioGapTable {
    std::uint32_t vobStart = 0;
    std::uint32_t vobEnd = 0;
    std::uint32_t stop[8][2] = {};
    std::uint32_t gap[8][2] = {};
};
HRESULT WriteGapInfo(const std::string& vobFolder, const AudioGapTable& table);

struct LeadTimeEntry {
    std::int32_t k = 6000;
    std::int32_t n = 6000;
    std::int16_t vob = 0;
    std::int16_t enc = 0;
    std::int32_t result = 0;
    std::int32_t line = 0;
    std::int32_t ownK = 0;
};

// kalpha.args (else buildup_aui_kalpha.args) for count VOBs.
class LeadTimeList {
public:
    HRESULT Load(const std::string& folder, int count);
    int Next(LeadTimeEntry& entry);
    const std::vector<LeadTimeEntry>& Entries() const { return entries_; }

private:
    std::vector<LeadTimeEntry> entries_;
    std::size_t cursor_ = 0;
};

struct VobStructEntry {
    std::int32_t vob = 0;
    std::int32_t kind = 0; // 1, 2, 6, 14; +128 on a line ended by ";"
    std::int32_t member = 0;
    std::int32_t line = 0;
};

class VobStructList {
public:
    int Load(const std::string& folder);
    int Next(VobStructEntry* entry);
    const std::vector<VobStructEntry>& Entries() const { return entries_; }

private:
    std::vector<VobStructEntry> entries_;
    std::size_t cursor_ = 0;
};

// The wide stages' opener: prints "ERROR: can't open %s.%s" as an error
// message and returns null instead of ending the stage.
std::FILE* OpenWideOrReport(const std::string& path, const char* mode);

} // namespace Velmora

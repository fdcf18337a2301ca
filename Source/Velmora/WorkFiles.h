#pragma once
// The working folder's shared text files and their readers: the build
// description, the elementary-stream globals, the VOB structure list, the
// pack counts and the pack-list cursor, the access-unit line reader of the
// line-based stages, mux.history, line reversal and the file openers whose
// failures end the stage with the numbered messages. Readers accept CR LF;
// writers write LF. Paths are the working folder (the stage's argv[1]) joined
// with '/'.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Velmora {

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// folder/relative (relative uses '/').
std::string FolderPath(std::string_view relative);
std::string FolderPathF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The openers: a read failure ends the stage with message 1, a write or
// append failure with message 2, slot 0 the path.
File OpenRead(const std::string& path);
File OpenWrite(const std::string& path);
File OpenReadBinary(const std::string& path);
File OpenWriteBinary(const std::string& path);
File OpenAppend(const std::string& path);
// Null (and no failure) when the file cannot be opened.
File TryOpen(const std::string& path, const char* mode);

// One line without its CR LF or LF; false at the end of the file.
bool ReadTextLine(std::FILE* file, std::string& line);

// INFO/contents.info.
struct Contents {
    int numEncs = 0;
    int numPgcs = 0;
    int numVobs = 0;
};
Contents ReadContents();
// SECTOR_HEADER and SCRAMBLE of the last ReadContents, for later stages.
int SectorHeaderFlag();
int ScrambleFlag();

// INFO/es.globals.
struct EsGlobals {
    std::uint8_t mpeg1 = 0;
    std::uint8_t ntsc = 0;
    std::int32_t lpcm[8][6]; // F7, F8, F3, F4, F5, F6; -1 when absent
    std::int32_t ac3Rate[8];
    std::int32_t dtsRate[8];
    EsGlobals();
};
void ReadEsGlobals(EsGlobals& globals);
// The wide stages' reader: lines 525 or 625, MPEG version 1 or 2; S_OK or
// E_FAIL when the file cannot be opened.
std::int32_t ReadVideoFormatW(const std::string& folder, int& lines, int& mpegVersion);

// One line of vob_struct.info as the line-based stages read it.
struct VobBlock {
    std::vector<int> vobs;
    bool notEnded = false;
    std::vector<int> angles;
    int bracket = 0; // 1 for "[", 0 for "("
};
int ReadVobBlock(int vob, std::FILE* file, VobBlock& block);
// The next line's VOB numbers; 0 with notEnded cleared at the end.
int ReadVobNumbers(std::FILE* file, std::vector<int>& vobs, int& lineIndex, bool& notEnded);

long PackCountOfVob(std::FILE* packinfoList, int vob);

// One pack line of pack.info.
struct PackRecord {
    std::uint32_t scrBase = 0;
    std::uint16_t scrExt = 0;
    std::int8_t type = 0;
    std::uint8_t streamNumber = 0;
    std::uint8_t streamId = 0;
    std::int16_t payload = 0;
    std::int16_t headerStuffing = 0;
    std::int16_t padding = 0; // packet count for MPEG audio packs
    std::int16_t naviCell = 0;
    std::uint8_t valid = 0;
    std::uint8_t firstPack = 0;
    std::uint8_t hasPts = 0;
    std::uint8_t hasDts = 0;
    std::uint32_t pts = 0;
    std::uint32_t dts = 0;
    std::uint64_t firstPackBits = 0; // one per stream index; the caller sets all at a VOB's start
};
// The stream's index among the 53 buffers; message 9 or 34 when none.
int StreamIndex(int type, int number);
bool ReadPackLine(std::FILE* file, PackRecord& record, long& lineCounter, int vob);
// The packet line after an MPEG audio pack line; returns the packet length.
int ReadPacketLine(std::FILE* file, PackRecord& record, long& lineCounter, int vob);

// A VOBU read from a pack list.
struct VobuRecord {
    long sectors = 0;
    std::uint32_t firstScrBase = 0;
    std::uint16_t firstScrExt = 0;
    std::uint32_t lastScrBase = 0;
    std::uint16_t lastScrExt = 0;
    long peakRate = 0;
    long averageRate = 0;
};

// The cursor over VOBn/pack.info.
class PackListCursor {
public:
    PackListCursor(File file, int vob) : file_(std::move(file)), vob_(vob) { }
    // 1 navigation pack, -1 end line, 0 otherwise (and at the end of file).
    int NextPackKind();
    // Reads on to the next navigation pack or end line and leaves the file
    // before it: that pack's cell number, or -1 at the end.
    int SkipToNextNavi();
    // One VOBU from its navigation pack; its sector count.
    long ReadVobu(VobuRecord& vobu, bool& cellStart);
    std::FILE* Get() const { return file_.get(); }
    long Line() const { return line_; }

private:
    File file_;
    int vob_;
    long line_ = 0;
    PackRecord record_;
};

// Access-unit line of the line-based stages.
struct AuLine {
    std::uint8_t type = 255; // 255 when no line is left
    std::uint32_t dts = 0;
    std::uint32_t pts = 0;
    std::uint32_t second = 0;
    std::int32_t size = 0;
    std::int32_t fifth = 0; // type 0 only
    std::int32_t sixth = 0; // type 0 only
    std::int32_t sixthOther = 0; // other types
    std::int32_t fields = 0;
};
// The stage's time offset, subtracted by GopSpan.
std::uint32_t& GlobalTimeOffset();
AuLine ReadAuLine(std::FILE* file);
bool PeekGopLine(std::FILE* file, AuLine& line);
struct GopSpanResult {
    int type = 255;
    std::uint32_t smallestFirst = 0;
    std::uint32_t pts = 0;
    long position = 0;
};
GopSpanResult GopSpan(std::FILE* file);

// Clock value whose extension sits in the low 16 bits of extWord.
void AddTicks16(std::uint32_t& base, std::uint32_t& extWord, std::int32_t ticks);

// "%-20s %s\n" with the running stage's module name and version.
void AppendHistory(const char* version);
void AppendHistoryTagged(const char* tag, const char* version);
// The wide stages' history line, formatted by the caller's format.
void AppendHistoryW(const std::string& folder, const char* format, ...) __attribute__((format(printf, 2, 3)));

void ReverseLines(const std::string& source, const std::string& destination);
long FileSize(const std::string& path);

// The first double-quoted part with its quotes, else the first word; none
// for a text without words.
std::optional<std::string> QuoteToken(std::string_view text);
std::u16string UnquoteTokenW(std::u16string_view text);
bool IsMenuOrTitlePath(std::u16string_view path);

} // namespace Velmora

/*
 * Finds where the highlight records of one VOB begin and leaves the object, itself a WorkFile,
 * open at that byte. The list route takes both the file and the record number from one es.list2
 * entry. The encoder route takes only the file from enc_contents.info and has SeekToVob add up the
 * records of the VOBs before it.
 */
#include "HighlightLocator.h"

#include <cstdio>
#include <cstring>

#include "Base/Utf8.h"
#include "CommandLine.h"
#include "EsList.h"

namespace Vobsmith {

namespace {

std::string Utf8(std::u16string_view text)
{
    return Discaro::Text::Utf16ToUtf8(text, U'?');
}

} // namespace

HRESULT HighlightLocator::FromEsList(WorkFile& list)
{
    if (!list.IsOpen()) return E_INVALIDARG;
    const std::int64_t at = list.Position();
    std::u16string line;
    HRESULT result = 1;
    while (list.ReadLine(line, 520)) {
        EsListEntry e;
        ParseEsListLine(line, e);
        if (e.kind != KIND_HLI) continue;
        // firstAu counts records, so a value of 10 means byte 10 * 694 = 6940. The loop ends at
        // the first highlight entry even if its file fails to open.
        if (Open(Utf8(e.path), "r", 0) &&
            Seek(static_cast<std::int64_t>(e.firstAu) * HLI_UNIT_BYTES, WorkFile::Begin) >= 0)
            result = S_OK;
        else
            result = E_FAIL;
        break;
    }
    // The reads above moved the caller's list, so its position is put back on success and failure
    // alike.
    list.Seek(at, WorkFile::Begin);
    return result;
}

HRESULT HighlightLocator::FromEncContents(const std::string& workFolder, int vobNo, int encNo)
{
    char path[1024];
    std::snprintf(path, sizeof path, "%s/%s/%s%d/%s", workFolder.c_str(), "ENC", "ENC", encNo, "enc_contents.info");
    WorkFile contents;
    if (!contents.Open(path, "r", 1)) return 1;
    std::u16string text;
    while (contents.ReadLine(text, 260)) {
        const std::string line = Utf8(text);
        char key[260] = "";
        int number = 0;
        if (std::sscanf(line.c_str(), "%259s %d", key, &number) < 1 || std::strcmp(key, "HIGHLIGHT") != 0) continue;
        // A HIGHLIGHT line without a number leaves 0 here and is treated as unusable.
        if (number != 1) return 1;
        const std::vector<std::u16string> items = SplitCommandLine(TrimChars(text, u" \t\r\n"));
        if (items.size() < 3) return E_FAIL;
        const std::string file = Utf8(TrimChars(UnquoteSpaces(items[2]), u"\r\n"));
        if (!Open(file, "r", 0)) return E_FAIL;
        return SeekToVob(workFolder, vobNo, encNo) ? S_OK : E_FAIL;
    }
    return 1;
}

// Sums the VOBU counts of the rows before this VOB's own that share its encoder number and have 1
// as their second number. Two such rows with 10 and 5 VOBUs give 15 * 694 = 10410. If either table
// cannot be opened, the offset stays 0.
int HighlightLocator::SeekToVob(const std::string& workFolder, int vobNo, int encNo)
{
    std::int64_t offset = 0;
    WorkFile cells;
    WorkFile counts;
    const bool haveCells = cells.Open(workFolder + "/INFO/cell_def.table", "r", 1) != 0;
    const bool haveCounts = counts.Open(workFolder + "/INFO/numvobu.list", "r", 1) != 0;
    std::u16string text;
    while (haveCells && cells.ReadLine(text, 512)) {
        int vob = 0;
        int second = 0;
        int enc = 0;
        char third[512];
        char fourth[512];
        if (std::sscanf(Utf8(text).c_str(), "%d %d %511s %511s %d", &vob, &second, third, fourth, &enc) != 5) continue;
        if (enc != encNo || second != 1) continue;
        if (vob == vobNo) break;
        if (!haveCounts) continue;
        // Each row searches the count list from its top, so the two tables need not be in the same
        // order.
        counts.Rewind();
        std::u16string countLine;
        while (counts.ReadLine(countLine, 512)) {
            int v = 0;
            int n = 0;
            if (std::sscanf(Utf8(countLine).c_str(), "%d %d", &v, &n) == 2 && v == vob) {
                offset += static_cast<std::int64_t>(n) * HLI_UNIT_BYTES;
                break;
            }
        }
    }
    return Seek(offset, WorkFile::Begin) == offset ? 1 : 0;
}

} // namespace Vobsmith

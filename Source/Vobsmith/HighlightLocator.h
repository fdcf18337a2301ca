#pragma once
// HighlightLocator: opens the highlight data file of a VOB (694-byte records,
// one per VOBU) and positions it at the VOB's first record. The file is named
// by the first kHLI entry of es.list2, else by the HIGHLIGHT line of the
// encoder folder's enc_contents.info; in the latter case the VOB's records
// follow those of the earlier VOBs of the same encoded part (cell_def.table
// order, VOBU counts from numvobu.list).
#include <string>

#include "Base/WinTypes.h"
#include "WorkFile.h"

namespace Vobsmith {

class HighlightLocator : public WorkFile {
public:
    // list: the open es.list2, after its Video line; its position is kept.
    // 0 found and positioned, 1 no kHLI entry, E_FAIL the file cannot be
    // opened, E_INVALIDARG list not open.
    HRESULT FromEsList(WorkFile& list);
    // 0 opened and positioned, 1 no usable HIGHLIGHT line, E_FAIL the file
    // cannot be opened or positioned.
    HRESULT FromEncContents(const std::string& workFolder, int vobNo, int encNo);
    // 1 when the file now stands at the VOB's first record.
    int SeekToVob(const std::string& workFolder, int vobNo, int encNo);
};

} // namespace Vobsmith

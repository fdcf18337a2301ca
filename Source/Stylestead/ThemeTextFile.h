#pragma once
// The theme package's own file readers and link files. A link file is a
// UTF-16LE text (FF FE first) whose first line names a file in the link
// file's own folder; theme files name their music through such files.
//
// The readers live in a namespace of their own: the shared class library has
// a file reader of the same name, and the two must never be confused.
#include <cstddef>

#include "StylesteadExport.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

namespace Varnis::Stylestead {

class STYLESTEAD_API LFileReader {
public:
    LFileReader();
    LFileReader(const LFileReader&) = delete;
    LFileReader& operator=(const LFileReader&) = delete;
    virtual ~LFileReader();

    // Opens an existing file for reading; never creates one.
    bool Open(const LFile& file);
    virtual bool Open(const LString& path);
    virtual void Close();
    // True only when exactly count bytes arrived.
    virtual bool Read(std::size_t count, void* buffer);
    // Absolute position from the start of the file.
    virtual bool Seek(std::int64_t position);

protected:
    int m_fd;
};

class STYLESTEAD_API LTextFileReader : public LFileReader {
public:
    using LFileReader::Open;
    // Refuses (and closes) a file whose first code unit is not FEFF.
    bool Open(const LString& path) override;
    // Up to LF, NUL or the end, CR dropped; false for an empty line (also at
    // the end of the file) and when nothing is open (line untouched then).
    bool ReadLine(LString& line);
    // 0 at the end of the file or on error.
    char16_t ReadChar();
};

// path = the link file's folder + its first line, nothing trimmed or
// normalised. False with path untouched when the link file is missing or not
// a link file; false with path emptied when the first line is empty. The link
// file is only read: a missing one stays missing.
STYLESTEAD_API bool ReadLinkedFilePath(LString& path, const LString& linkPath);
STYLESTEAD_API bool ReadLinkedFilePath(LString& path, const LFile& link);

} // namespace Varnis::Stylestead

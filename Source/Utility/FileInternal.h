#pragma once
// Helpers shared by the file classes of this library; not exported.
#include <cstddef>
#include <cstdint>
#include <string>

#include "LString.h"

namespace Varnis::FileInternal {

// File names are bytes; undecodable ones travel through LString as
// surrogate escapes and come back unchanged.
inline std::string ToNative(const LString& path)
{
    return Utf16ToUtf8(path.str());
}
inline LString FromNative(const std::string& path)
{
    return LString(Utf8ToUtf16(path));
}

// Writes "<operation> to '<path>' failed. cause : <system text>\r\n" to the
// file-failure log for the error number err.
void LogFailure(const char16_t* operation, const LString& path, int err);

// "Delete file succeeded. (<path>)\n"
void LogDeleted(const LString& path);

// Removes one file; logs the result as a release of a flagged file does.
bool DeleteLogged(const LString& path);

// Lexically absolute form of a path against the current folder: "." and
// ".." resolved, repeated slashes folded; links are not resolved. Returns
// the path unchanged when the current folder cannot be read.
LString MakeAbsolute(const LString& path);

// "." or "..", the entries a folder listing passes over.
inline bool IsDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// True when the folder can be read and holds no entry but "." and "..".
bool FolderIsEmpty(const LString& path);

// The bytes that may still be written on the volume holding path; false
// when the volume cannot be asked.
bool AvailableBytes(const LString& path, std::uint64_t& bytes);

// The folder that holds the last component of a path: "." for a bare name,
// "/" for a name in the root.
LString FolderOf(const LString& path);

// Copies a file, failing when anything exists at the destination. A partial
// copy is removed. False with errno set.
bool CopyFileExclusive(const std::string& source, const std::string& destination);

// Copies a file in place of what stands at the destination: the copy is
// made beside it and renamed over it. When the destination is the source
// itself (same device and inode) nothing is touched. False with errno set;
// the destination is then as it was.
bool CopyFileReplacing(const std::string& source, const std::string& destination);

// Writes all of data, going on after interruptions. False with errno set
// (or nothing more could be written).
bool WriteAll(int fd, const char* data, size_t size);

// Makes reads and writes on fd wait again after a non-blocking open.
bool ClearNonBlocking(int fd);

// Lower-case and upper-case forms of the letters of Basic Latin, Latin-1,
// Greek and Cyrillic; other units are kept.
char16_t ToLower(char16_t unit);
char16_t ToUpper(char16_t unit);

} // namespace Varnis::FileInternal

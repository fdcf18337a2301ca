#pragma once
// The file side the capture writers share: numbered file names from a
// pattern, files created exclusively (and, where the file system takes it,
// written past the page cache), 32-bit millisecond ticks for the
// first-data events, and the payload of the file-done event that a host
// reads alike from every capture writer.
#include "MediaGraph/Strmif.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace Discaro::Capture {

// Ticks: 32-bit wrapping milliseconds of the process clock (timeGetTime),
// virtual when tests make it so.
std::uint32_t TickCount();

// A file-name pattern takes the file index as its one integer conversion
// (flags and width allowed: "%03d"); "%%" is a literal percent sign and any
// other '%' is refused, so the pattern can never read an argument that is
// not there. Required: exactly one conversion; Optional: at most one.
enum class IndexConversion { Optional, Required };
HRESULT CheckFileNamePattern(const std::string& utf8, IndexConversion conversion);
// The pattern (already checked) printed with the index.
std::string FormatFileName(const std::string& pattern, std::uint32_t index);
// A folder or file name made safe to stand in a pattern: '%' becomes "%%".
std::u16string EscapePercent(const std::u16string& text);

// Opens name for writing, creating it only when it does not exist (-1 and
// errno otherwise). With direct, the descriptor then bypasses the page
// cache where the file system allows it; *direct tells whether it does.
int CreateExclusive(const std::string& name, bool* direct);
// A capture file is written under its unfinished name (its name and
// ".part"), locked while it is open, and takes its name once it is closed
// whole: a capture that dies (killed, a crash, the power gone) leaves a
// file that says so, which the next start repairs.
std::string UnfinishedName(const std::string& name);
// CreateExclusive for name's unfinished file, which it locks; EEXIST also
// when name itself exists.
int CreateUnfinished(const std::string& name, bool* direct);
// The unfinished file of name (closed) takes name; false with errno, and
// EEXIST when name was taken meanwhile.
bool FinishFile(const std::string& name);
// How many leading bytes of a leftover are whole (frames, packets) and
// worth keeping; a negative answer leaves the file as it is (not the
// caller's kind).
using WholeBytes = std::function<long long(int fd, std::uint64_t size)>;
// Every unfinished file in folder that no writer holds: cut to its whole
// bytes and given its name, or removed when nothing of it is whole; one
// whose name was taken stays unfinished. The names of the files kept.
std::vector<std::string> RepairLeftovers(const std::string& folder, const WholeBytes& whole);
// A raw DV file's whole frames (by the system of its first frame), or an
// MPEG program stream's whole packs; -1 for anything else.
long long WholeDvOrMpegBytes(int fd, std::uint64_t size);

// The direct-I/O granule of the file system holding path (offsets and
// lengths of unbuffered writes are multiples of it); 4096 when unknown.
std::uint32_t DirectIoAlignment(const std::string& path);
// Writes all bytes; false with errno on failure.
bool WriteAll(int fd, const void* data, std::size_t length);

// Parameter 2 of the file-done event (0x8065): both it and parameter 1 (the
// UTF-16 file name) are CoTaskMem blocks the host frees, with the date.
struct FileDoneInfo {
    std::uint32_t fileIndex;
    struct tm* date; // CoTaskMem; null when the file's first frame had none
};

using EventSink = std::function<HRESULT(LONG code, LONG_PTR param1, LONG_PTR param2)>;
// Sends the file-done event for a closed file; takes date over. When the
// blocks cannot be made or nobody takes the event, everything is freed here.
void PostFileDone(const EventSink& sink, LONG code, const std::string& fileName, std::uint32_t index, struct tm* date);

} // namespace Discaro::Capture

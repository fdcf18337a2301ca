#pragma once
// WorkFile: the one file class of the bit generator, a thin layer over the
// system file calls. Text lines come in two encodings: 8-bit text in the
// system code page (UTF-8 here; undecodable bytes round-trip as U+DC80..
// U+DCFF) and UTF-16LE without a byte-order mark. No operation throws; every
// failing call keeps its errno in LastError().
//
// ReadLine works one code unit at a time in its rules (CR dropped, NUL ends
// the line, a byte-order mark kept as text) but reads the file through a
// buffer, which raw reads share; positions and seeks see the file as if it
// were read unit by unit, and a seek back into what was read ahead costs no
// system call. Writing first gives back what was read ahead.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/ReadBuffer.h"

namespace Vobsmith {

class WorkFile {
public:
    WorkFile() = default;
    virtual ~WorkFile();
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    // mode "w": create for writing, replacing the file; anything else: open an
    // existing file for reading. 1 on success, 0 on failure. An open object
    // is closed first.
    int Open(const std::string& path, const char* mode, int ansiText);
    void Close();
    int IsOpen() const { return fd_ >= 0 ? 1 : 0; }

    // One line of at most maxChars - 1 units, terminated; null at the end of
    // the file (nothing read, nothing stored).
    char16_t* ReadLine(char16_t* buffer, std::size_t maxChars);
    // The same into a string (the line's LF kept); false at the end.
    bool ReadLine(std::u16string& line, std::size_t maxChars);
    // An 8-bit line as its bytes, without conversion (same rules); for
    // UTF-16 files the units go to wide when given.
    bool ReadAnsiLine(std::string& bytes, std::size_t maxChars, std::u16string* wide = nullptr);

    // Bytes written, or -1.
    long WriteText(std::u16string_view text);
    long WriteAnsiText(std::string_view text);
    // printf into 512 units (longer output is cut), LF written as CR LF, as
    // UTF-16LE; returns twice the formatted length.
    long WriteFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // high * 2^32 + low in decimal; "Overflow" when high is above 3.
    void WriteDecimal64(std::uint32_t low, std::uint32_t high);

    // One read or write call; bytes moved, or -1.
    long ReadBytes(void* buffer, std::size_t count);
    long WriteRaw(const void* buffer, std::size_t count);

    enum Origin { Begin = 0, Current = 1, End = 2 };
    std::int64_t Seek(std::int64_t offset, Origin origin);
    void Rewind() { Seek(0, Begin); }
    std::int64_t Position();
    std::int64_t Size();
    int AtEnd() { return Position() == Size() ? 1 : 0; }
    int LastError() const { return lastError_; }
    std::string PathOf() const { return path_; }
    int IsAnsiText() const { return ansiText_; }

protected:
    int Fd() const { return fd_; }

private:
    // Gives the unread part of the read-ahead buffer back to the file.
    void DropReadAhead();
    // The next byte; 1 read, 0 end, -1 failure.
    int NextByte(unsigned char& byte);
    // Reads the next buffer's worth; 1 read, 0 end, -1 failure.
    int Fill();

    int fd_ = -1;
    int lastError_ = 0;
    int ansiText_ = 0;
    int forWriting_ = 0;
    std::string path_;
    Discaro::ReadBuffer readAhead_; // made on the first read
    std::int64_t bufferBase_ = 0; // file offset of readAhead_[0]
    std::size_t readPos_ = 0;
    std::size_t readEnd_ = 0;
};

} // namespace Vobsmith

#include "VobWriter.h"

#include <fcntl.h>
#include <strings.h>

#include <cstring>

namespace Vobsmith {

VobWriter::VobWriter() : cursor_(buffer_)
{
    std::memset(buffer_, 0, sizeof buffer_);
}

VobWriter::~VobWriter() = default;

void VobWriter::PutBytes(const void* source, std::size_t count)
{
    std::memcpy(cursor_, source, count);
    cursor_ += count;
}

void VobWriter::PutUInt16BE(unsigned value)
{
    PutByte(value >> 8);
    PutByte(value);
}

void VobWriter::PutUInt32BE(std::uint32_t value)
{
    PutByte(value >> 24);
    PutByte(value >> 16);
    PutByte(value >> 8);
    PutByte(value);
}

int VobWriter::SetOutputName(const std::string& path)
{
    requestedPath_ = path;
    const std::size_t slash = path.rfind('/');
    // Without a folder the name would land wherever the process happens to run.
    if (slash == std::string::npos) return 0;
    folder_ = path.substr(0, slash + 1);
    const std::string name = path.substr(slash + 1);
    if (name.size() > 12) return 0;
    auto is = [&](const char* text) { return ::strcasecmp(name.c_str(), text) == 0; };
    if (is("VIDEO_TS") || is("VIDEO_TS.VOB")) {
        outputPath_ = folder_ + "VIDEO_TS.VOB";
        splitMode_ = 1;
        return 1;
    }
    if (name.size() < 8 || ::strncasecmp(name.c_str(), "VTS_", 4) != 0) return 0;
    const std::string tail = name.substr(6);
    if (!(::strcasecmp(tail.c_str(), "_0") == 0 || ::strcasecmp(tail.c_str(), "_0.VOB") == 0 ||
          ::strcasecmp(tail.c_str(), "_1") == 0 || ::strcasecmp(tail.c_str(), "_1.VOB") == 0))
        return 0;
    const std::string nn = name.substr(4, 2);
    if (nn < "01" || nn > "99") return 0;
    outputPath_ = folder_ + "VTS_" + name.substr(4, 4) + ".VOB";
    splitMode_ = name[7] == '0' ? 1 : 2;
    return 1;
}

int VobWriter::Open()
{
    cursor_ = buffer_;
    packBytes_ = 0;
    writebackFrom_ = 0;
    return WorkFile::Open(outputPath_, "w", 0);
}

void VobWriter::StartWriteback(std::int64_t end)
{
    if (end - writebackFrom_ < static_cast<std::int64_t>(VOB_WRITEBACK_BYTES)) return;
    ::sync_file_range(Fd(), writebackFrom_, end - writebackFrom_, SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = end;
}

int VobWriter::WriteBytes(const void* data, std::size_t count)
{
    const std::int64_t p = Position();
    if (p < 0) return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (static_cast<std::uint64_t>(p) + count <= limit_) {
        if (WriteRaw(bytes, count) != static_cast<long>(count)) return 0;
        StartWriteback(p + static_cast<std::int64_t>(count));
        return 1;
    }
    const std::size_t first = static_cast<std::size_t>(limit_ - static_cast<std::uint64_t>(p));
    if (WriteRaw(bytes, first) != static_cast<long>(first)) return 0;
    if (Position() != static_cast<std::int64_t>(limit_) || splitMode_ == 1) return 0;
    const std::string current = OutputPath();
    // "VTS_nn_d.VOB": the digit sits four from the end.
    if (current.size() < 5) return 0;
    const char digit = current[current.size() - 5];
    if (digit < '1' || digit >= '9') return 0;
    outputPath_ = folder_ + current.substr(current.rfind('/') + 1, 7) + static_cast<char>(digit + 1) + ".VOB";
    WorkFile::Close();
    writebackFrom_ = 0;
    if (!WorkFile::Open(outputPath_, "w", 0)) return 0;
    const std::size_t rest = count - first;
    return WriteRaw(bytes + first, rest) == static_cast<long>(rest) ? 1 : 0;
}

int VobWriter::Flush()
{
    const std::size_t count = static_cast<std::size_t>(cursor_ - buffer_);
    const int ok = count == 0 ? 1 : WriteBytes(buffer_, count);
    cursor_ = buffer_;
    packBytes_ = 0;
    return ok;
}

} // namespace Vobsmith

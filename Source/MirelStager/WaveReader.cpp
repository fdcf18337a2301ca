/*
 * Walks the chunks of a WAVE file from its front and keeps the sample format, the place of the
 * sample bytes and an open descriptor. Open works on a local descriptor and local values, and sets
 * the object's fields only once the header checks have passed, so a file they refuse leaves an
 * earlier clip as it was. Le16 and Le32 decode the header fields, and ReadAll turns a file that
 * ends too soon into a refusal.
 */
#include "WaveReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace MirelStager {

namespace {

// The top byte is widened before its shift, since 0x80 << 24 does not fit a signed int. Bytes 44
// AC 00 00 give 0xAC44, or 44100.
std::uint32_t Le32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// One read may return fewer bytes than asked, so this goes on until size is reached; end of file
// and error both give false.
bool ReadAll(int fd, void* data, std::size_t size)
{
    auto* out = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

CWaveReader::~CWaveReader()
{
    if (fd_ >= 0) ::close(fd_);
}

bool CWaveReader::Open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct Guard {
        int fd;
        bool keep = false;
        ~Guard()
        {
            if (!keep) ::close(fd);
        }
    } guard{fd};
    struct stat st { };
    if (::fstat(fd, &st) != 0 || st.st_size >= (std::int64_t(1) << 31) || st.st_size < 12) return false;
    const std::int64_t fileSize = st.st_size;
    std::uint8_t head[12];
    if (!ReadAll(fd, head, sizeof head)) return false;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    const std::uint32_t riffSize = Le32(head + 4);
    // A RIFF size below the file's is accepted, so bytes may trail; one reaching past the end is
    // not.
    if (riffSize >= 0x80000000u || riffSize > fileSize - 8) return false;
    std::int64_t remaining = fileSize - 12;
    bool format = false, data = false;
    std::int32_t tag = 0, channels = 0, rate = 0, align = 0, bits = 0;
    std::uint64_t dataOffset = 0, dataSize = 0;
    while (!(format && data) && remaining > 0) {
        std::uint8_t chunk[8];
        if (!ReadAll(fd, chunk, sizeof chunk)) return false;
        remaining -= 8;
        const std::uint32_t size = Le32(chunk + 4);
        if (size >= 0x80000000u || size > remaining) return false;
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) return false;
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            if (at < 0) return false;
            dataOffset = static_cast<std::uint64_t>(at);
            dataSize = size;
            data = true;
            continue;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            std::uint8_t fields[18];
            if (!ReadAll(fd, fields, sizeof fields)) return false;
            tag = Le16(fields);
            channels = Le16(fields + 2);
            rate = static_cast<std::int32_t>(Le32(fields + 4));
            align = Le16(fields + 12);
            bits = Le16(fields + 14);
            std::uint32_t taken = 18;
            if (tag == 0xFFFE) {
                // The extensible form (what sox and others write for 24-bit
                // or multichannel PCM): integer PCM when its sub-format says so.
                static constexpr std::uint8_t kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
                // 18 + 22 = 40 bytes; the sub-format starts at byte 24 of the chunk, which is 6
                // into this part.
                std::uint8_t extension[22];
                if (size < 40 || !ReadAll(fd, extension, sizeof extension)) return false;
                if (std::memcmp(extension + 6, kPcm, sizeof kPcm) != 0) return false;
                taken = 40;
                tag = 1;
            }
            // Whole bytes for one sample of all channels: two channels of 24 bits need (48 + 7) /
            // 8 = 6.
            if (tag != 1 || align != (channels * bits + 7) / 8) return false;
            // Back to the chunk's end: the 18-byte read ran 2 bytes into the
            // next header of a 16-byte chunk.
            if (::lseek(fd, static_cast<off_t>(size) - static_cast<off_t>(taken), SEEK_CUR) < 0) return false;
            remaining -= size;
            format = true;
        } else {
            if (::lseek(fd, size, SEEK_CUR) < 0) return false;
            remaining -= size;
        }
        // size leaves the pad out: a 5-byte chunk takes 6 bytes after its header.
        if (size % 2 != 0) {
            if (::lseek(fd, 1, SEEK_CUR) < 0) return false;
            remaining -= 1;
        }
    }
    if (!format || !data || align == 0) return false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    // fd_ owns the descriptor from here, so the guard must not close it.
    guard.keep = true;
    formatTag_ = tag;
    channels_ = channels;
    sampleRate_ = rate;
    blockAlign_ = align;
    bitsPerSample_ = bits;
    dataOffset_ = dataOffset;
    dataSize_ = dataSize;
    return ::lseek(fd_, static_cast<off_t>(dataOffset_), SEEK_SET) >= 0;
}

} // namespace MirelStager

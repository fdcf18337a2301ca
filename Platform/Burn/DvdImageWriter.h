#pragma once
// The DVD-Video bridge image: one tree seen through ISO 9660 (level 1) and
// UDF 1.02 at once, both naming the same single extent of every file, so a
// player's UDF reader and an old ISO reader find the same bytes. The files of
// VIDEO_TS come first on the disc and back to back in DVD order, which puts
// each title set where the video manager's IFO says it is.
//
// Use: AddFolder/AddFile (or AddTree for a whole folder), Layout, then Read
// sequentially (or WriteTo). Only the descriptors are kept in memory; file
// bytes are read from their sources while the image streams, so memory does
// not grow with the image. A source that can no longer be read, or that has
// shrunk since it was added, fails the stream with ImageError: a short or
// zero-filled disc would look fine until it is played.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/DvdNumbers.h"

namespace Discaro::Burn {

class __attribute__((visibility("default"))) ImageError : public std::runtime_error {
public:
    explicit ImageError(const std::string& what);
    ~ImageError() override;
};

class __attribute__((visibility("default"))) DvdImageWriter {
public:
    static constexpr std::uint32_t SECTOR = Discaro::Dvd::SECTOR_SIZE;
    // The largest file one UDF extent can describe (30-bit length, whole
    // sectors); a DVD-Video file part is below it by design.
    static constexpr std::uint64_t MAX_FILE_BYTES = 0x3FFFF800;

    // The label is UTF-8; ISO 9660 gets its d-character form, UDF the text.
    explicit DvdImageWriter(const std::string& volumeLabel);
    ~DvdImageWriter();
    DvdImageWriter(const DvdImageWriter&) = delete;
    DvdImageWriter& operator=(const DvdImageWriter&) = delete;

    // Disc paths are absolute, '/'-separated ("/VIDEO_TS"); a folder's
    // parent must exist already. Times and sizes are taken from the source
    // (a folder's source may be empty: then it gets the newest file time).
    // Throws ImageError for a bad path, a duplicate name, a source that is
    // not a regular readable file, or a file too large for one extent.
    void AddFolder(const std::string& discPath, const std::string& source = std::string());
    void AddFile(const std::string& discPath, const std::string& source);
    // Adds the content of a folder under the disc root, never following
    // symbolic links; anything but folders and regular files is left out.
    void AddTree(const std::string& folder);

    // Fixes every sector. After it no more entries can be added.
    void Layout();
    std::uint32_t SectorCount() const;
    std::uint64_t ByteSize() const { return std::uint64_t(SectorCount()) * SECTOR; }

    // The next bytes of the image; 0 at its end. Throws ImageError.
    std::size_t Read(void* buffer, std::size_t size);
    // Streams the whole (rest of the) image to a descriptor.
    void WriteTo(int fd);

    // Where a disc path landed (first sector, byte length); for tests and
    // tools. Throws ImageError for an unknown path.
    std::pair<std::uint32_t, std::uint64_t> ExtentOf(const std::string& discPath) const;

private:
    struct State;
    std::unique_ptr<State> s;
};

} // namespace Discaro::Burn

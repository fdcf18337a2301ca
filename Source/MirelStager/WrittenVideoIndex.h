#pragma once
// The index and pack plan of an MPEG video stream, made from its bytes as
// another program writes the stream (a converter copying it out of a
// program stream), so that the analysis finds them made and need not read
// the stream once more. The bytes go through the analysis's own pass (its
// first piece whole, as the analysis tells MPEG-1 by it; the scan after it
// is the same whatever the pieces), so the two files are those the analysis
// of the finished stream writes.
//
// Write scans the bytes on the writer's thread, while they are still in its
// cache: no copy, no thread, and what it costs is the scan the analysis
// would make later. Nothing is written but by Commit, once the stream is
// whole and closed, and only when every byte of it was seen in order and
// scanned without a refusal: a writer that fails or is stopped destroys the
// object uncommitted and leaves no index, and a commit interrupted midway
// leaves none that the analysis takes for whole (each file appears by a
// rename, the index last). One thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "VideoIndex.h"

namespace MirelStager {

class WrittenVideoIndex {
public:
    WrittenVideoIndex();
    // Writes nothing.
    ~WrittenVideoIndex();
    WrittenVideoIndex(const WrittenVideoIndex&) = delete;
    WrittenVideoIndex& operator=(const WrittenVideoIndex&) = delete;

    // The stream about to be written. False when its name is not one of an
    // MPEG video stream the analysis indexes, or after a Begin already.
    bool Begin(const std::string& clipPath);
    // The next bytes written, at their offset in the file: a write that does
    // not follow on from the last, or bytes the analysis refuses, give the
    // index up.
    void Write(std::uint64_t position, const std::uint8_t* bytes, std::size_t length);
    // The stream complete and closed: writes the pack plan, then the index.
    // False, with no index written, when the stream on disc is not the
    // bytes seen (its length differs), was given up, or a file could not be
    // written.
    bool Commit();

private:
    void Scan(const std::uint8_t* bytes, std::size_t length);

    CVideoIPF index_;
    std::string clip_;
    std::uint64_t seen_ = 0; // bytes written so far, in order
    bool begun_ = false;
    bool givenUp_ = false;
    std::vector<std::uint8_t> first_; // the first piece, until it is whole
    bool firstScanned_ = false;
};

} // namespace MirelStager

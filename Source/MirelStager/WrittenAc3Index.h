#pragma once
// The index and pack plan of an AC-3 stream, made from its bytes as another
// program writes the stream (a converter encoding a movie's sound), so that
// the analysis finds them made and need not read the stream once more. The
// bytes go through the analysis's own syncframe scanner, byte for byte as
// its reading loop hands them over, and the files are written by the
// analysis's own steps: they are those the analysis of the finished stream
// writes.
//
// As WrittenVideoIndex: Write scans on the writer's thread, nothing is
// written but by Commit, once the stream is whole and closed, and only when
// every byte of it was seen in order and scanned without a refusal (a
// stream the analysis would refuse is left to the analysis, which tells
// why). One thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "AudioIndex.h"

namespace MirelStager {

class Ac3SyncframeScanner;

class WrittenAc3Index {
public:
    WrittenAc3Index();
    // Writes nothing.
    ~WrittenAc3Index();
    WrittenAc3Index(const WrittenAc3Index&) = delete;
    WrittenAc3Index& operator=(const WrittenAc3Index&) = delete;

    // The stream about to be written. False when its name is not one of an
    // AC-3 stream the analysis indexes, or after a Begin already.
    bool Begin(const std::string& clipPath);
    // The next bytes written, at their offset in the file: a write that does
    // not follow on from the last, or bytes the scanner refuses, give the
    // index up.
    void Write(std::uint64_t position, const std::uint8_t* bytes, std::size_t length);
    // The stream complete and closed: writes the pack plan, then the index.
    // False, with no index written, when the stream on disc is not the
    // bytes seen (its length differs), was given up, would be refused, or
    // a file could not be written.
    bool Commit();

private:
    CAudioIPF index_;
    std::unique_ptr<Ac3SyncframeScanner> scanner_;
    std::string clip_;
    std::uint64_t seen_ = 0; // bytes written so far, in order
    std::int32_t skipped_ = 0; // bytes passed over before the next one scanned
    std::uint64_t owed_ = 0; // bytes the scanner lets pass, not yet written
    bool begun_ = false;
    bool givenUp_ = false;
};

} // namespace MirelStager

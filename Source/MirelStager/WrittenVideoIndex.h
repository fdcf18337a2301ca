#pragma once
// The index and pack plan of an MPEG video stream, made from its bytes as
// another program writes the stream (a converter copying it out of a
// program stream), so that the analysis finds them made and need not read
// the stream once more. The bytes go through the analysis's own pass in the
// very pieces its read of the file gives, so the two files are those the
// analysis of the finished stream writes.
//
// Write copies the bytes and returns; the scan runs on a thread of the
// object's own, a bounded number of pieces behind. Nothing is written but by
// Commit, once the stream is whole and closed, and only when every byte of
// it was seen in order and scanned without a refusal: a writer that fails
// or is stopped destroys the object uncommitted and leaves no index, and a
// commit interrupted midway leaves none that the analysis takes for whole
// (each file appears by a rename, the index last).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VideoIndex.h"

namespace MirelStager {

class WrittenVideoIndex {
public:
    WrittenVideoIndex();
    // Stops the scan; writes nothing.
    ~WrittenVideoIndex();
    WrittenVideoIndex(const WrittenVideoIndex&) = delete;
    WrittenVideoIndex& operator=(const WrittenVideoIndex&) = delete;

    // The stream about to be written. False when its name is not one of an
    // MPEG video stream the analysis indexes, or after a Begin already.
    bool Begin(const std::string& clipPath);
    // The next bytes written, at their offset in the file: a write that does
    // not follow on from the last gives the index up.
    void Write(std::uint64_t position, const std::uint8_t* bytes, std::size_t length);
    // The stream complete and closed: scans what is left and writes the pack
    // plan, then the index. False, with no index written, when the stream
    // on disc is not the bytes seen (its length differs), was not indexable,
    // or a file could not be written.
    bool Commit();

private:
    using Piece = std::vector<std::uint8_t>;
    void Hand(bool last);
    void Scan();

    CVideoIPF index_;
    std::string clip_;
    std::uint64_t seen_ = 0; // bytes written so far, in order
    bool begun_ = false;
    bool givenUp_ = false; // the writer's side only
    Piece filling_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> full_; // handed to the scan, in order
    std::vector<Piece> spare_;
    bool ended_ = false; // the last piece is handed over
    bool stop_ = false;
    bool failed_ = false; // the scan refused the stream
    bool scanned_ = false; // the last piece is scanned
    std::thread thread_;
};

} // namespace MirelStager

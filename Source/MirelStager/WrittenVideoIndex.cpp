#include "WrittenVideoIndex.h"

#include <sys/stat.h>

#include <algorithm>

#include "IndexFileNames.h"
#include "MediaTypeTable.h"

namespace MirelStager {

WrittenVideoIndex::WrittenVideoIndex() = default;
WrittenVideoIndex::~WrittenVideoIndex() = default;

bool WrittenVideoIndex::Begin(const std::string& clipPath)
{
    if (begun_) return false;
    // The analysis tells a stream's kind by its name alone.
    if (StreamKindOfName(clipPath) != StreamKind::MpegVideo) return false;
    clip_ = clipPath;
    try {
        index_.BeginScan(clip_, IndexFilePath(clip_, IndexFileKind::PackPlan));
        first_.reserve(CVideoIPF::kScanPiece);
    } catch (...) {
        return false;
    }
    begun_ = true;
    return true;
}

void WrittenVideoIndex::Scan(const std::uint8_t* bytes, std::size_t length)
{
    try {
        index_.ScanPiece(bytes, length);
    } catch (...) {
        givenUp_ = true;
    }
}

void WrittenVideoIndex::Write(std::uint64_t position, const std::uint8_t* bytes, std::size_t length)
{
    if (!begun_ || givenUp_) return;
    if (position != seen_) {
        givenUp_ = true;
        return;
    }
    seen_ += length;
    if (!firstScanned_) {
        const std::size_t take = std::min(length, CVideoIPF::kScanPiece - first_.size());
        try {
            first_.insert(first_.end(), bytes, bytes + take);
        } catch (...) {
            givenUp_ = true;
            return;
        }
        bytes += take;
        length -= take;
        if (first_.size() < CVideoIPF::kScanPiece) return;
        firstScanned_ = true;
        Scan(first_.data(), first_.size());
        first_ = {};
        if (givenUp_) return;
    }
    if (length > 0) Scan(bytes, length);
}

bool WrittenVideoIndex::Commit()
{
    if (!begun_ || givenUp_ || seen_ == 0) return false;
    // The stream on disc must be the bytes seen: the analysis checks the
    // index against the stream's length and date, not its bytes.
    struct stat st { };
    if (::stat(clip_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != seen_)
        return false;
    // A stream shorter than one piece is that piece.
    if (!firstScanned_) {
        firstScanned_ = true;
        Scan(first_.data(), first_.size());
        if (givenUp_) return false;
    }
    givenUp_ = true; // once only
    // The stream is not flushed either: after a crash the analysis tells a
    // lost stream by its length, and an index or pack plan cut short by
    // their own (the engine's IsPrePacked), and makes them again.
    try {
        index_.EndScan(seen_, IndexFilePath(clip_, IndexFileKind::PackPlan), nullptr, IndexFile::Durability::WriteBack);
        index_.SaveIndex(IndexFilePath(clip_, IndexFileKind::Index), IndexFile::Durability::WriteBack);
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace MirelStager

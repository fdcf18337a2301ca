#include "WrittenVideoIndex.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "IndexFileNames.h"
#include "MediaTypeTable.h"

namespace MirelStager {

namespace {

// Pieces that may wait for the scan: 4 MiB. A writer that gets this far
// ahead waits, so the copy's memory stays bounded whatever the stream's
// length.
constexpr std::size_t kDepth = 64;

} // namespace

WrittenVideoIndex::WrittenVideoIndex() = default;

WrittenVideoIndex::~WrittenVideoIndex()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool WrittenVideoIndex::Begin(const std::string& clipPath)
{
    if (begun_) return false;
    // The analysis tells a stream's kind by its name alone.
    const std::size_t dot = clipPath.find_last_of('.');
    if (dot == std::string::npos) return false;
    const auto row = FindMediaTypeRow(std::string_view(clipPath).substr(dot + 1));
    if (!row || MediaTypeRows()[*row].kind != StreamKind::MpegVideo) return false;
    clip_ = clipPath;
    try {
        index_.BeginScan(clip_, IndexFilePath(clip_, IndexFileKind::PackPlan));
        filling_.reserve(CVideoIPF::kScanPiece);
        thread_ = std::thread([this] { Scan(); });
    } catch (...) {
        return false;
    }
    begun_ = true;
    return true;
}

void WrittenVideoIndex::Write(std::uint64_t position, const std::uint8_t* bytes, std::size_t length)
{
    if (!begun_ || givenUp_) return;
    if (position != seen_) {
        givenUp_ = true;
        return;
    }
    seen_ += length;
    while (length > 0) {
        const std::size_t take = std::min(length, CVideoIPF::kScanPiece - filling_.size());
        filling_.insert(filling_.end(), bytes, bytes + take);
        bytes += take;
        length -= take;
        if (filling_.size() == CVideoIPF::kScanPiece) {
            Hand(false);
            if (givenUp_) return;
        }
    }
}

void WrittenVideoIndex::Hand(bool last)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return full_.size() < kDepth || failed_; });
    if (failed_) {
        // The scan refused the stream: the rest need not be copied.
        givenUp_ = true;
        return;
    }
    full_.push_back(std::move(filling_));
    if (!spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        filling_ = Piece();
        filling_.reserve(CVideoIPF::kScanPiece);
    }
    filling_.clear();
    if (last) ended_ = true;
    lock.unlock();
    changed_.notify_all();
}

void WrittenVideoIndex::Scan()
{
    for (;;) {
        Piece piece;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !full_.empty() || ended_; });
            if (stop_) return;
            if (full_.empty()) {
                scanned_ = true;
                lock.unlock();
                changed_.notify_all();
                return;
            }
            piece = std::move(full_.front());
            full_.pop_front();
        }
        bool refused = false;
        try {
            index_.ScanPiece(piece.data(), piece.size());
        } catch (...) {
            refused = true;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (refused) {
                failed_ = true;
                full_.clear();
            } else {
                spare_.push_back(std::move(piece));
            }
        }
        changed_.notify_all();
        if (refused) return;
    }
}

bool WrittenVideoIndex::Commit()
{
    if (!begun_ || givenUp_ || seen_ == 0) return false;
    // The stream on disc must be the bytes seen: the analysis checks the
    // index against the stream's length and date, not its bytes.
    struct stat st { };
    if (::stat(clip_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != seen_)
        return false;
    Hand(true);
    if (givenUp_) return false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return scanned_ || failed_; });
        if (failed_) return false;
    }
    thread_.join();
    try {
        index_.EndScan(seen_, IndexFilePath(clip_, IndexFileKind::PackPlan), nullptr);
        index_.SaveIndex(IndexFilePath(clip_, IndexFileKind::Index));
    } catch (...) {
        return false;
    }
    givenUp_ = true; // once only
    return true;
}

} // namespace MirelStager

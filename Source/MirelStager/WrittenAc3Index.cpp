#include "WrittenAc3Index.h"

#include <sys/stat.h>

#include <algorithm>

#include "Ac3Scanner.h"
#include "IndexFile.h"
#include "IndexFileNames.h"
#include "MediaTypeTable.h"

namespace MirelStager {

WrittenAc3Index::WrittenAc3Index() = default;
WrittenAc3Index::~WrittenAc3Index() = default;

bool WrittenAc3Index::Begin(const std::string& clipPath)
{
    if (begun_) return false;
    // The analysis tells a stream's kind by its name alone.
    if (StreamKindOfName(clipPath) != StreamKind::AC3) return false;
    try {
        clip_ = clipPath;
        index_.StartAC3(clip_, IndexFilePath(clip_, IndexFileKind::PackPlan));
        scanner_ = std::make_unique<Ac3SyncframeScanner>(index_);
    } catch (...) {
        return false;
    }
    begun_ = true;
    return true;
}

void WrittenAc3Index::Write(std::uint64_t position, const std::uint8_t* bytes, std::size_t length)
{
    if (!begun_ || givenUp_) return;
    if (position != seen_) {
        givenUp_ = true;
        return;
    }
    seen_ += length;
    // The analysis's reading loop: every byte the scanner asks for, with the
    // count of those it let pass before it (here also across writes).
    std::size_t i = 0;
    try {
        while (i < length) {
            if (owed_ > 0) {
                const std::size_t pass = static_cast<std::size_t>(std::min<std::uint64_t>(owed_, length - i));
                i += pass;
                owed_ -= pass;
                skipped_ += static_cast<std::int32_t>(pass);
                continue;
            }
            const std::int32_t want = scanner_->Feed(bytes[i], skipped_);
            ++i;
            skipped_ = 0;
            owed_ = want > 0 ? static_cast<std::uint64_t>(want) : 0;
        }
    } catch (...) {
        givenUp_ = true;
    }
}

bool WrittenAc3Index::Commit()
{
    if (!begun_ || givenUp_ || seen_ == 0) return false;
    givenUp_ = true; // once only
    // The stream on disc must be the bytes seen: the analysis checks the
    // index against the stream's date, not its bytes.
    struct stat st { };
    if (::stat(clip_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != seen_)
        return false;
    // Left to the write-back like the stream: what a crash leaves of them
    // the analysis tells (CAudioIPF::CheckFiles) and makes again.
    try {
        index_.EndAC3(seen_, IndexFilePath(clip_, IndexFileKind::PackPlan));
        index_.SaveIndex(IndexFilePath(clip_, IndexFileKind::Index));
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace MirelStager

#include "PrePackEngine.h"

#include <sys/stat.h>

#include <cerrno>

#include "Base/WinError.h"
#include "IndexFileNames.h"
#include "PrePackException.h"

namespace MirelStager {

namespace {

// The Windows error a missing or unreachable file reports: the system's own
// reason when it says why the file cannot be reached, else "not found".
HRESULT ResultForMissingFile(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ENAMETOOLONG: return Discaro::HresultFromErrno(error);
    default: return Discaro::HresultFromErrno(ENOENT);
    }
}

bool Stat(const std::string& path, struct stat& st)
{
    return ::stat(path.c_str(), &st) == 0;
}

bool NotOlder(const struct stat& a, const struct stat& b)
{
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec;
}

} // namespace

CPrePackEngine::CPrePackEngine() = default;
CPrePackEngine::~CPrePackEngine() = default;

void CPrePackEngine::SetFile(const std::string& path)
{
    clipPath_ = path;
    kind_ = StreamKind::None;
    row_ = -1;
    clipDone_ = false;
    struct stat st { };
    if (path.empty()) ThrowPrepackResult(ResultForMissingFile(ENOENT), "%s", kFileNotFound);
    if (!Stat(path, st)) ThrowPrepackResult(ResultForMissingFile(errno), "%s", kFileNotFound);
}

void CPrePackEngine::Identify(IdentifyResult* result)
{
    kind_ = StreamKind::None;
    row_ = -1;
    const std::size_t dot = clipPath_.find_last_of('.');
    if (dot == std::string::npos) ThrowPrepack("%s", kUnsupportedFormat);
    const auto found = FindMediaTypeRow(std::string_view(clipPath_).substr(dot + 1));
    if (!found) ThrowPrepack("Unrecognised File Extension %s", clipPath_.c_str());
    const MediaTypeRow& row = MediaTypeRows()[*found];
    kind_ = row.kind;
    row_ = static_cast<std::int32_t>(*found);
    // A raw PCM file takes 48 kHz, 16 bits, stereo unless the caller chose
    // its format for this analysis; an earlier analysis's format never
    // carries over to another file.
    if (kind_ == StreamKind::LPCM) {
        audio_.SetAudioType(AudioType::LPCM);
        if (lpcmChosen_) {
            audio_.SetLpcmFormat(lpcmFormat_);
        } else {
            audio_.SetSampleRateCode(2);
            audio_.SetSampleQuantisationCode(2);
            audio_.SetNumberChannels(2);
        }
    }
    indexPath_ = IndexFilePath(clipPath_, IndexFileKind::Index);
    pvfPath_ = IndexFilePath(clipPath_, IndexFileKind::PackPlan);
    if (result) {
        result->mediaType = row.mediaType;
        result->subType = row.subType;
        result->typeName = row.typeName;
        result->rawData = row.rawData;
        result->dvdmlCompatible = row.dvdmlCompatible;
        result->canPrePack = row.kind != StreamKind::None;
    }
}

bool CPrePackEngine::IsAudio() const
{
    return kind_ == StreamKind::AC3 || kind_ == StreamKind::DTS || kind_ == StreamKind::LPCM ||
        kind_ == StreamKind::MpegAudio;
}

void CPrePackEngine::RequireKnownKind() const
{
    if (kind_ != StreamKind::MpegVideo && !IsAudio()) ThrowPrepack("%s", kUnrecognisedFormat);
}

bool CPrePackEngine::IsPrePacked(const std::string& path)
{
    SetFile(path);
    Identify();
    struct stat stream {
    }, index{}, pvf{};
    if (!Stat(clipPath_, stream) || !Stat(indexPath_, index)) return false;
    RequireKnownKind();
    // An index made before the stream last changed describes another stream;
    // without its pack plan the clip cannot be multiplexed either.
    if (!Stat(pvfPath_, pvf) || !NotOlder(index, stream)) return false;
    if (kind_ == StreamKind::MpegVideo) {
        std::uint64_t rawSize = 0;
        // An index written as its stream was, and its pack plan, are left to
        // the write-back like the stream: a crash can leave either cut short,
        // so the index must read to its end and the plan have every record
        // the index counts. The index read is the one LoadPrePack uses.
        try {
            if (!video_.CheckIndex(indexPath_, &rawSize) || rawSize != static_cast<std::uint64_t>(stream.st_size))
                return false;
            video_.LoadIndex(indexPath_);
        } catch (...) {
            video_.Clear();
            return false;
        }
        if (video_.PackPlanBytes() == static_cast<std::uint64_t>(pvf.st_size)) return true;
        video_.Clear();
        return false;
    }
    // A sound's index and pack plan are left to the write-back too.
    return CAudioIPF::CheckFiles(indexPath_, pvfPath_);
}

void CPrePackEngine::LoadPrePack(const std::string& path)
{
    SetFile(path);
    Identify();
    if (!IsPrePacked(clipPath_)) ThrowPrepack("Load PrePack failed checks for file %s", clipPath_.c_str());
    // A video index was loaded by the check.
    if (kind_ != StreamKind::MpegVideo) {
        if (!IsAudio()) ThrowPrepack("%s", kUnrecognisedFormat);
        audio_.LoadIndex(indexPath_);
    }
    FinishClip();
}

void CPrePackEngine::FinishClip()
{
    lpcmChosen_ = false;
    clipDone_ = true;
}

void CPrePackEngine::PrePack(ProgressReporter* reporter)
{
    // Whatever the analysis ends in, a chosen PCM format served this file only.
    struct ClipFinished {
        CPrePackEngine& engine;
        ~ClipFinished() { engine.FinishClip(); }
    } finished{*this};
    // Every analysis starts from nothing: an earlier clip's bit rate, frame
    // figures or pack table would be taken for this one's (an AC-3 at 192
    // kbit/s after one at 448 was refused as a variable rate).
    if (IsAudio()) audio_.Clear(kind_ == StreamKind::LPCM);
    switch (kind_) {
    case StreamKind::AC3: audio_.SetAudioType(AudioType::AC3); break;
    case StreamKind::DTS: audio_.SetAudioType(AudioType::DTS); break;
    case StreamKind::LPCM: audio_.SetAudioType(AudioType::LPCM); break;
    case StreamKind::MpegAudio: audio_.SetAudioType(AudioType::MpegAudio); break;
    case StreamKind::MpegVideo:
        video_.PrePack(clipPath_, pvfPath_, reporter);
        video_.SaveIndex(indexPath_);
        return;
    default: ThrowPrepack("%s", kUnrecognisedFormat);
    }
    audio_.PrePack(clipPath_, pvfPath_, reporter);
    audio_.SaveIndex(indexPath_);
}

void CPrePackEngine::SetLPCMParameters(std::int32_t rate, std::int32_t quantisation, std::int32_t channels, bool force)
{
    if (kind_ != StreamKind::LPCM && kind_ != StreamKind::None) {
        if (!clipDone_) ThrowPrepack("SetLPCMParameters on non-LPCM file");
        // An object reused after a clip of another kind: the format is the
        // next clip's, checked as it will be applied, and the finished
        // clip's answers stay as they are.
        CAudioIPF next;
        next.SetAudioType(AudioType::LPCM);
        next.SetSampleRateCode(rate);
        next.SetSampleQuantisationCode(quantisation);
        next.SetNumberChannels(channels);
        lpcmFormat_ = next.GetLpcmFormat();
        lpcmChosen_ = true;
        return;
    }
    kind_ = StreamKind::LPCM;
    audio_.SetAudioType(AudioType::LPCM);
    if (audio_.GetSampleQuantisation() != 0 && !force) return;
    audio_.SetSampleRateCode(rate);
    audio_.SetSampleQuantisationCode(quantisation);
    audio_.SetNumberChannels(channels);
    lpcmFormat_ = audio_.GetLpcmFormat();
    lpcmChosen_ = true;
}

CVideoIPF& CPrePackEngine::VideoFor(QueryClass query)
{
    RequireKnownKind();
    if (kind_ == StreamKind::MpegVideo && query != QueryClass::Audio) return video_;
    if (query == QueryClass::VideoOnly) ThrowPrepack("%s", kUnrecognisedFormat);
    ThrowPrepack("%s", kUnsupportedFormat);
}

CAudioIPF& CPrePackEngine::AudioFor(QueryClass query)
{
    RequireKnownKind();
    if (IsAudio() && query != QueryClass::Video && query != QueryClass::VideoOnly) return audio_;
    ThrowPrepack("%s", kUnsupportedFormat);
}

std::int32_t CPrePackEngine::GetDuration()
{
    RequireKnownKind();
    if (IsAudio()) return static_cast<std::int32_t>(audio_.Header().frameCount.value);
    const std::uint32_t fields = video_.TotalFields();
    if (fields % 2 != 0) ThrowUndefined();
    return static_cast<std::int32_t>(fields / 2);
}

std::int32_t CPrePackEngine::GetMaxBitRate()
{
    RequireKnownKind();
    if (IsAudio()) return static_cast<std::int32_t>(audio_.Header().bitRate.value) * 1000;
    const std::int32_t rate = video_.Header().bitRate.value & 0x7FFF;
    return rate * (video_.GetVideoType() == 2 ? 1000 : 100000);
}

std::int64_t CPrePackEngine::GetTotalRawSize()
{
    RequireKnownKind();
    const std::uint64_t size = IsAudio() ? audio_.Header().totalRawSize.value : video_.Header().totalRawSize.value;
    return static_cast<std::int64_t>(size);
}

void CPrePackEngine::GetTimecodeSMPTE(std::uint32_t& bcd)
{
    RequireKnownKind();
    if (kind_ == StreamKind::MpegVideo) bcd = video_.Header().timeCode.value;
}

} // namespace MirelStager

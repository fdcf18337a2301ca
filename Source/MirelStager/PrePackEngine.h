#pragma once
// The per-clip engine behind one prepacker object: it knows the clip's path,
// the paths of its two index files, the stream kind and the two index
// objects, answers whether the clip is prepacked, loads its index, runs the
// analysis and routes every query to the index object of the clip's kind.
// Every operation raises CPrePackException on failure.
#include <cstdint>
#include <string>

#include "AudioIndex.h"
#include "MediaTypeTable.h"
#include "VideoIndex.h"

namespace MirelStager {

// What IdentifyMediaAsset hands back.
struct IdentifyResult {
    PrepackGuid mediaType{};
    PrepackGuid subType{};
    std::string typeName;
    bool rawData = false;
    bool dvdmlCompatible = false;
    bool canPrePack = false;
};

// The query classes of the routing table: which index answers, and what a
// clip of the other kind is told.
enum class QueryClass {
    Video, // video index; audio clips: "Unsuported ..."
    VideoOnly, // video index; audio clips: "Unrecognised ..."
    Audio, // audio index; video clips: "Unsuported ..."
    Either, // whichever index the kind has
};

class CPrePackEngine {
public:
    CPrePackEngine();
    ~CPrePackEngine();
    CPrePackEngine(const CPrePackEngine&) = delete;
    CPrePackEngine& operator=(const CPrePackEngine&) = delete;

    // A new clip: kind and row forgotten; the file must exist.
    void SetFile(const std::string& path);
    void Identify(IdentifyResult* result = nullptr);
    // The clip exists, is known, and a valid index lies beside it that is
    // not older than the stream (and, for video, describes a stream of the
    // stream's size); the .pvf must be there too.
    bool IsPrePacked(const std::string& path);
    void LoadPrePack(const std::string& path);
    // The analysis of the identified clip, then its index file.
    void PrePack(ProgressReporter* reporter);
    void SetLPCMParameters(std::int32_t rate, std::int32_t quantisation, std::int32_t channels, bool force);

    // Query routing: the index object that answers a query of this class,
    // or the error the clip's kind gets.
    CVideoIPF& VideoFor(QueryClass query);
    CAudioIPF& AudioFor(QueryClass query);

    // Queries whose answers are the engine's own.
    std::int32_t GetDuration();
    std::int32_t GetMaxBitRate();
    std::int64_t GetTotalRawSize();
    // Audio clips leave the value as it was.
    void GetTimecodeSMPTE(std::uint32_t& bcd);

    StreamKind Kind() const { return kind_; }
    std::int32_t Row() const { return row_; }
    const std::string& ClipPath() const { return clipPath_; }
    const std::string& IndexPath() const { return indexPath_; }
    const std::string& PvfPath() const { return pvfPath_; }
    CVideoIPF& Video() { return video_; }
    CAudioIPF& Audio() { return audio_; }

private:
    bool IsAudio() const;
    void RequireKnownKind() const;

    std::string clipPath_;
    std::string indexPath_;
    std::string pvfPath_;
    StreamKind kind_ = StreamKind::None;
    std::int32_t row_ = -1;
    // The end of a prepack or load: the clip's work is over, and a PCM
    // format chosen for it is spent.
    void FinishClip();

    // The caller set a PCM format since the last analysis, and its bits.
    bool lpcmChosen_ = false;
    std::uint16_t lpcmFormat_ = 0;
    // The clip's prepack or load is over: a PCM format chosen now is the
    // next clip's, whatever kind this one was.
    bool clipDone_ = false;
    CVideoIPF video_;
    CAudioIPF audio_;
};

} // namespace MirelStager

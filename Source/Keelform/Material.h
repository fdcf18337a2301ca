#pragma once
// The analysis results of source files as the disc model sees them. The
// media-materials package derives its cached materials from these classes
// and hands them out through MaterialStocker; the model only reads the
// values below, swaps the source file when it takes over a converted one,
// and holds one reference while it points to a material.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "KeelformExport.h"
#include "Utility/LFile.h"
#include "VarnisKit/LQltUtility.h"

class TImage;

namespace Varnis {

class KEELFORM_API Material {
public:
    Material() = default;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // The caller holds one more reference.
    virtual void AddReference() = 0;
    // Drops one reference; the last one takes the material out of the cache
    // and deletes it.
    virtual void Release() = 0;
    // The file the material stands for: the source, or the converted file
    // that a glyph has put in its place.
    virtual const LFile& GetFile() const = 0;
    virtual void SetFile(const LFile& file) = 0;

protected:
    // Only Release deletes a material.
    virtual ~Material();
};

class KEELFORM_API MaterialVideo : public Material {
public:
    // Analyses the file into a new material with one reference. With
    // validate set, the file must suit a DVD of the required system (0 NTSC,
    // 1 PAL, other values any) and aspect (0 4:3, 1 16:9, 2 either, other
    // values none); else the exceptions below, each with the full path.
    // UnsupportedVideoFileException also for a file the media-object
    // library cannot open.
    static MaterialVideo* Create(const LFile& file, int system, int aspect, bool validate);
    // Releases the media objects kept open for snapshots.
    static void ClearMediaObjectCache();

    // Seconds since 1970: the recording date of the footage, else the
    // file's creation time.
    virtual std::int32_t GetRecordingTime() const = 0;
    // The media object's audio flag: the sound is two independent mono
    // channels (IsBilingual says the same).
    virtual bool GetAudioFlag() const = 0;
    // The file is an MPEG stream with AC-3 sound.
    virtual bool HasAc3Audio() = 0;
    // Length of one frame in units of 100 ns: 333667 NTSC, 400000 PAL,
    // 0 when the system is neither.
    virtual std::uint32_t GetFrameDuration() const = 0;
    virtual std::uint32_t GetDuration() const = 0; // ms
    virtual std::uint32_t GetFrameCount() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Bits per second, as the media library reports the file.
    virtual std::uint32_t GetBitRate() const = 0;
    // Bits per second of the video stream alone.
    virtual std::uint32_t GetVideoStreamBitRate() const = 0;
    virtual LVideoFormat GetVideoFormat() const = 0;
    virtual bool IsBilingual() const = 0;
    // The source needs MPEG regulation before it can go on a disc.
    virtual bool IsRegulationRequired() const = 0;
    // Its video says what DVD-Video does not allow (an aspect ratio code or
    // video format): it goes on a disc only re-encoded.
    virtual bool IsReencodingRequired() const = 0;
    virtual bool IsNormalAspect() const = 0; // 4:3
    virtual bool IsWideAspect() const = 0; // 16:9
    virtual bool IsNtsc() const = 0;
    virtual bool IsPal() const = 0;
    // A new picture owned by the caller, or null when the frame cannot be
    // read; a frame past the frame count is read as the frame count.
    virtual TImage* GetSnapshotImage(std::uint32_t frame, int width, int height) = 0;
    virtual bool FindConvertedFile(LVideoFormat kind, LFile& file) = 0;
    virtual void AddConvertedFile(LVideoFormat kind, const LFile& file) = 0;
    virtual void RemoveConvertedFile(LVideoFormat kind) = 0;
    virtual void ClearConvertedFiles() = 0;

protected:
    ~MaterialVideo() override;
};

class KEELFORM_API MaterialAudio : public Material {
public:
    // Analyses the file into a new material with one reference; null when
    // no analyser accepts it, UnsupportedAudioFileException (the file's
    // name) when the accepted analysis has no format or no duration.
    static MaterialAudio* Create(const LFile& file);

    virtual std::uint32_t GetDuration() const = 0; // ms
    virtual std::uint32_t GetSamplingRate() const = 0; // Hz
    virtual LAudioFormat GetAudioFormat() const = 0;
    virtual bool FindConvertedFile(LAudioFormat kind, LFile& file) = 0;
    virtual void AddConvertedFile(LAudioFormat kind, const LFile& file) = 0;
    virtual void ClearConvertedFiles() = 0;

protected:
    ~MaterialAudio() override;
};

class KEELFORM_API MaterialPicture : public Material {
public:
    // Reads the picture and makes its thumbnail (at most 80 x 80, its
    // proportions kept); null when either fails.
    static MaterialPicture* Create(const LFile& file);
    // Of a file whose picture is known to read whole to width x height: the
    // picture is read, and the thumbnail made, when the thumbnail is first
    // asked for.
    static MaterialPicture* CreateOfSize(const LFile& file, int width, int height);

    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // The material's own small picture; NullPointerException
    // "MaterialPicture::GetThumbnailImage" when it has none.
    virtual TImage& GetThumbnailImage() = 0;
    // Throws as GetThumbnailImage does when the material has no thumbnail
    // and will have none; one whose thumbnail is made when first asked for
    // is not read here, and does not throw.
    virtual void RequireThumbnailImage();
    // A new full-size picture read from the file, owned by the caller; null
    // when the file cannot be read.
    virtual TImage* LoadImage() = 0;

protected:
    ~MaterialPicture() override;
};

// Why a file cannot serve as a video material. The analysis throws them
// together with FileOpenErrorException; the cut manager turns each into its
// own error code.
#define KEELFORM_MATERIAL_EXCEPTION(Name)                                                                              \
    class __attribute__((visibility("default"))) Name : public std::runtime_error {                                    \
    public:                                                                                                            \
        explicit Name(const std::string& text) : std::runtime_error(text) { }                                          \
        Name(const char* text) : std::runtime_error(text) { }                                                          \
        Name(const Name&) = default;                                                                                   \
        Name& operator=(const Name&) = default;                                                                        \
        ~Name() override = default;                                                                                    \
    };

KEELFORM_MATERIAL_EXCEPTION(UnsupportedAudioFileException)
KEELFORM_MATERIAL_EXCEPTION(UnsupportedVideoFileException)
KEELFORM_MATERIAL_EXCEPTION(TooShortMediaDurationException)
KEELFORM_MATERIAL_EXCEPTION(IllegalVideoSystemException)
KEELFORM_MATERIAL_EXCEPTION(IllegalVideoAspectException)

#undef KEELFORM_MATERIAL_EXCEPTION

} // namespace Varnis

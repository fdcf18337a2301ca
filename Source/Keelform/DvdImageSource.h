#pragma once
// The converted stream files a disc is built from, one set per movie, and
// the creator that converts the story board's movies into them. Both are
// provided by the media-materials package; the model owns the sources of
// its movies and only asks their files for sizes.
#include "ILGlyphFwd.h"
#include "KeelformExport.h"
#include <cstdint>

#include "Utility/LFile.h"
#include "Utility/LFrame.h"

namespace Varnis {

class GlyphCutList;

class KEELFORM_API DvdImageSource {
public:
    DvdImageSource() = default;
    DvdImageSource(const DvdImageSource&) = delete;
    DvdImageSource& operator=(const DvdImageSource&) = delete;
    virtual ~DvdImageSource();

    // The movie's audio as the disc carries it (both channels of a
    // two-track recording).
    virtual LFile GetAudioFile() = 0;
    // The two sound tracks of a bilingual movie; for a movie with one track
    // both are the audio file.
    virtual LFile GetBilingualFirstFile() = 0;
    virtual LFile GetBilingualSecondFile() = 0;
    virtual LFile GetVideoFile() = 0;
    // The movie's frames within the video file.
    virtual LFrame GetFrame() = 0;
    // The audio files' format: 7 PCM, 8 AC-3.
    virtual std::int32_t GetAudioFormat() = 0;
};

class KEELFORM_API DvdImageSourcesCreator {
public:
    using Factory = DvdImageSourcesCreator* (*)(ILDvdStructManager& manager, GlyphCutList& storyBoard);

    DvdImageSourcesCreator() = default;
    DvdImageSourcesCreator(const DvdImageSourcesCreator&) = delete;
    DvdImageSourcesCreator& operator=(const DvdImageSourcesCreator&) = delete;
    virtual ~DvdImageSourcesCreator();

    // A new creator for the story board, owned by the caller; null without
    // an installed factory. It notifies the manager's observers from the
    // conversion workers.
    static DvdImageSourcesCreator* Create(ILDvdStructManager& manager, GlyphCutList& storyBoard);
    // Installs the factory and answers the one installed before.
    static Factory SetFactory(Factory factory);

    // The number of conversion tasks prepared for the movies that lack a
    // source; 0 when none (or while a conversion runs).
    virtual int Prepare() = 0;
    // False while a conversion runs or when it cannot be started.
    virtual bool Start() = 0;
    virtual void Abort() = 0;
    // Waits for the running conversion and releases it.
    virtual int End() = 0;
};

} // namespace Varnis

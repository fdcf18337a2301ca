#pragma once
// One clip of a source audio stream (see ILGlyphAudio), the background
// music that owns one, and the visitor that moves the clips of a reopened
// project onto their converted files.
#include <cstdint>

#include "GlyphMaterial.h"
#include "ILGlyphAudio.h"
#include "ILGlyphBgm.h"
#include "ILGlyphVisitor.h"
#include "Utility/LFileList.h"

namespace Varnis {

class KEELFORM_API GlyphAudio : public GlyphMaterial, public virtual ILGlyphAudio {
public:
    // IllegalArgumentException "LSegment::setupSegment" when out < in.
    GlyphAudio(MaterialAudio* material, std::uint32_t in, std::uint32_t out);
    GlyphAudio(const GlyphAudio& other);
    GlyphAudio& operator=(const GlyphAudio& other);
    ~GlyphAudio() override;

    // ILGlyph
    void Accept(ILGlyphVisitor& visitor) override;
    // ILGlyphMaterial
    const LFile& GetFile() override;
    // ILGlyphAudio
    LSegment& GetSegment() override;
    std::uint32_t GetInPoint() override;
    std::uint32_t GetOutPoint() override;
    std::uint32_t GetDuration() override;
    LAudioFormat GetAudioFormat() override;
    std::uint32_t GetSamplingRate() override;
    // GlyphMaterial
    bool IsVideo() const override;

    // std::bad_cast when the material is not an audio material.
    MaterialAudio& GetMaterialAudio() const;
    std::uint32_t GetMaterialDuration() const;
    // Both throw IllegalArgumentException "LSegment::setupSegment" for a
    // range whose out point lies before its in point, and keep the range.
    void SetInPoint(std::uint32_t time);
    void SetOutPoint(std::uint32_t time);

    void Convert(LAudioFormat kind, bool addCompletionTask);
    // Called by the conversion task on the queue thread.
    void SetConvertedFile(LAudioFormat kind, const LFile& file);
    void ReplaceByConvertedFile(const LFile& file);
    void AttachIfConvertedFileExist(LPairFileList& list);

private:
    LFile m_currentFile;
    LSegment m_range;
    LAudioFormat m_currentKind;
};

class KEELFORM_API GlyphBgm : public Glyph, public virtual ILGlyphBgm {
public:
    GlyphBgm();
    ~GlyphBgm() override;

    // ILGlyphBgm
    std::uint32_t GetInPoint() override;
    std::uint32_t GetOutPoint() override;
    std::uint32_t GetDuration() override;
    void SetInPoint(std::uint32_t time) override;
    void SetOutPoint(std::uint32_t time) override;
    ILGlyphAudio* GetAudio() override;

    // False, with nothing changed, for a file that cannot be music;
    // otherwise whether an audio clip of the whole file could be made. kind
    // is what the music is to be converted to.
    bool SetFile(const LFile& file, LAudioFormat kind);
    const LFile& GetFile() const { return m_musicFile; }
    GlyphAudio* GetGlyphAudio() const { return m_audio; }
    LAudioFormat GetConversionKind() const { return m_conversionKind; }
    void StartConverting();
    // Aborts whatever task the conversion queue is running.
    void AbortConverting();

private:
    LFile m_musicFile;
    GlyphAudio* m_audio = nullptr; // owned
    LAudioFormat m_conversionKind = AUDIO_FORMAT_UNKNOWN;
};

class KEELFORM_API GlyphMaterialPermutationVisitor : public ILGlyphVisitor {
public:
    explicit GlyphMaterialPermutationVisitor(LPairFileList* list);
    ~GlyphMaterialPermutationVisitor() override;

    void VisitVideo(ILGlyphVideo* video) override;
    void VisitAudio(ILGlyphAudio* audio) override;

private:
    LPairFileList* m_list; // not owned
};

} // namespace Varnis

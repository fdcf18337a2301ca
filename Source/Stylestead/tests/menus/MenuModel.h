/*
 * Provides an in-memory disc project that a menu generator can read and build into. Tests fill it
 * with AddCuts and AddStills, which append to the story board and the still list and also record
 * plain pointers in cuts and stillGlyphs for later comparison. The generator reaches the same
 * objects through the overridden getters, and the Will... answers combine a switch with whether
 * there is content. Menus end up in dvd, and startUpdates counts the calls that report a finished
 * build.
 */
#pragma once
// A disc model for menu building: the model's own disc root and story
// board over fake materials, and stills, still list and slide show of our
// own (the media package's are not needed to build menus). The project
// flags are plain switches.
#include <memory>
#include <string>
#include <vector>

#include "Keelform/GlyphComposite.h"
#include "Keelform/GlyphCutList.h"
#include "Keelform/GlyphDvd.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphPicture.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/NullDvdStructManager.h"
#include "Keelform/StillGlyphs.h"
#include "Keelform/testing/CutStoryBoard.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/testing/NullSlideShow.h"

namespace MenuModel {

using namespace Varnis;

class Still : public GlyphStill, public virtual ILGlyphStill {
public:
    Still(bool chapter, const LString& caption) : m_chapter(chapter), m_caption(caption) { }
    void Accept(ILGlyphVisitor&) override { }
    // A still whose conversion is under way: its normal picture, made from
    // `picture`, exists once WaitForConversion has waited for it.
    void ConvertLater(const LFile& picture) { m_pending = picture; }
    void StartConversion() override { }
    bool EncodeToMpeg(std::int32_t) override { return false; }
    void WaitForConversion() override
    {
        // Makes the picture at most once and does nothing when ConvertLater was not called, in
        // which case GetNormalPicture stays null.
        if (!m_normal && !m_pending.GetPathName().IsEmpty()) m_normal.reset(CreateGlyphPicture(0, 0, 0, 0, 0, m_pending));
    }
    std::int32_t GetPhotoDateTime() override { return 0; }
    void SetPhotoDateTime(std::int32_t) override { }
    int GetPixelWidth() override { return 640; }
    int GetPixelHeight() override { return 480; }
    // Returns the caption itself, so SetCaptionTitle changes this as well.
    const LString& GetOriginalSource() override { return m_caption; }
    std::uint64_t GetOriginalSourceSize() override { return 0; }
    // The same object as GetMpegFile returns, so a change made through that reference shows here
    // too.
    const LFile& GetCopyFile() override { return m_file; }
    ILGlyphPicture* GetContentPicture() override { return nullptr; }
    ILGlyphPicture* GetNormalPicture() override { return m_normal.get(); }
    TImage* GetThumbnailImage() override { return nullptr; }
    bool IsChapter() override { return m_chapter; }
    const LString& GetCaptionTitle() override { return m_caption; }
    void SetCaptionTitle(const LString& text) override { m_caption = text; }
    void SetChapter(bool on) override { m_chapter = on; }
    LFile& GetMpegFile() override { return m_file; }
    void SetDvdmlId(DvdmlId) override { }
    DvdmlId GetDvdmlId() const override { return 0; }
    void AddCommandTag(ILCommandTag*) override { }
    void AddButtonInformation(ILButtonInformation*, int) override { }
    void ClearCommandTags() override { }

private:
    bool m_chapter;
    LString m_caption;
    LFile m_file;
    // An empty path means that no conversion is pending.
    LFile m_pending;
    std::unique_ptr<GlyphPicture> m_normal;
};

// The model's still list with nothing to encode.
class StillList : public GlyphStillList {
public:
    FileConversionTask* EncodeToMpeg() override { return nullptr; }
};

class SlideShow : public NullSlideShow {
public:
    void Accept(ILGlyphVisitor&) override { }
};

// The reverse of reading a string with GetMBCSString. The text ends at the first NUL, because it
// is passed as a C string.
inline LString Text(const std::string& utf8)
{
    LString s;
    s.SetMBCSString(utf8.c_str());
    return s;
}

class Model : public NullDvdStructManager {
public:
    Model() : board(CreateGlyphCutList()) { }

    // count cuts; those for which chapter(i) holds are chapters, captioned
    // "Cut i".
    template <typename Chapter>
    void AddCuts(int count, Chapter chapter)
    {
        for (int i = 0; i < count; ++i) {
            // The file name uses the board's child count, so it stays unique when AddCuts is
            // called more than once; the caption uses i and starts again at 0 with each call.
            auto cut = KeelformFakes::MakeCut(scope, "cut" + std::to_string(board->GetChildCount()) + ".mpg",
                                              KeelformFakes::Clip(1000));
            cut->SetChapter(chapter(i));
            // A cut that is no chapter keeps the caption it was made with, whereas AddStills
            // captions all its stills.
            if (chapter(i)) cut->SetCaptionTitle(Text("Cut " + std::to_string(i)));
            // The pointer is recorded before release empties the unique_ptr. From then on the
            // board holds the cut, and cuts merely refers to it.
            cuts.push_back(cut.get());
            board->AddLastChild(cut.release());
        }
    }
    template <typename Chapter>
    void AddStills(int count, Chapter chapter)
    {
        for (int i = 0; i < count; ++i) {
            auto* still = new Still(chapter(i), Text("Still " + std::to_string(i)));
            stillGlyphs.push_back(still);
            stills.AddLastChild(still);
        }
    }

    ILGlyphDvd* GetGlyphDvd() override { return hasDvd ? &dvd : nullptr; }
    ILGlyphCutList* GetStoryBoard() override { return board.get(); }
    ILGlyphStillList* GetGlyphStillList() override { return &stills; }
    ILGlyphSlideShow* GetGlyphSlideShow() override { return &slideShow; }
    // The switch alone is not enough: a board without cuts gives no movie title even though
    // movieTitle is on by default.
    bool WillCreateMovieTitle() override { return movieTitle && board->GetChildCount() > 0; }
    bool WillCreateSlideShow() override { return slideShowTitle && stills.GetChildCount() > 0; }
    bool WillCreateStillTitle() override { return stillTitle && stills.GetChildCount() > 0; }
    void UpdateStartGlyph() override { ++startUpdates; }

    // Declared first so that it is destroyed last, after the board with the cuts that were made
    // from it.
    KeelformFakes::FakeMaterialsScope scope;
    GlyphDvd dvd;
    std::unique_ptr<GlyphCutList> board;
    StillList stills;
    SlideShow slideShow;
    std::vector<ILGlyphCut*> cuts;
    std::vector<ILGlyphStill*> stillGlyphs;
    bool hasDvd = true;
    bool movieTitle = true;
    // Off by default, so a test that wants a slide show button must switch it on before the build,
    // and must add stills.
    bool slideShowTitle = false;
    bool stillTitle = true;
    int startUpdates = 0;
};

} // namespace MenuModel

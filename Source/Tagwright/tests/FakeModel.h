/*
 * Stands in for the disc model so that a test can set up a project by filling in public fields.
 * The getters of the glyph fakes read those fields, and Accept walks from disc to groups, menus
 * and buttons, or from a list to its items, calling Visit before the children and Leave after
 * them. FakeManager is the entry point that hands out the disc, the lists and the title flags.
 * Glyphs refer to each other by raw pointers that own nothing, so the test must keep them alive;
 * only image sources and slide units are owned by their holder. Several getters throw for absent
 * data, and tests can rely on that.
 */
#pragma once
// A disc model in memory that answers exactly what the generator asks: a
// disc with menu groups, pages and buttons, a story board of cuts with
// converted streams, a still list and the manager's flags. The glyphs keep
// their DVDML ids through the model's own DvdmlTagMixin, so binding and
// clearing are the model's. Media files are empty files of a test folder.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Keelform/DvdImageSource.h"
#include "Keelform/ILGlyphVisitor.h"
#include "Keelform/LResolution.h"
#include "Keelform/ILSlideCell.h"
#include "Keelform/NullDvdStructManager.h"
#include "Tagwright/testing/ModelStubs.h"
#include "Utility/Exceptions.h"

namespace TagwrightFakes {

// A button that also keeps the requests of its neighbours, who need this button's id once it is
// known.
class FakeButton : public StubButton {
public:
    ILGlyph* GetJumpTarget() override { return target; }
    ILGlyphButton* GetAdjoinButton(int direction) override
    {
        // A direction outside 0 to 3 gives null, the same answer as a side without a neighbour.
        return direction >= 0 && direction < 4 ? adjoin[direction] : nullptr;
    }
    LGlyphCoordinate& GetFrameCoordinate() override
    {
        // Clearing hasFrame lets a test play a button without a frame; the caller gets an
        // exception, not an empty coordinate.
        if (!hasFrame) throw NoSuchElementException("GlyphButton::GetFrameCoordinate");
        return frame;
    }
    void Accept(ILGlyphVisitor& visitor) override
    {
        visitor.VisitButton(this);
        visitor.LeaveButton(this);
    }
    // DvdmlTagMixin keeps neighbour requests only on buttons: these are.
    void AddButtonInformation(ILButtonInformation* information, int direction) override
    {
        requests.push_back({information, direction});
    }
    // Binds the button itself first, then passes the id on to each stored request through a
    // temporary record made from the information pointer and its direction.
    void SetDvdmlId(DvdmlId id) override
    {
        DvdmlTagMixin::SetDvdmlId(id);
        for (auto& request : requests) ButtonInformationRecord(request.first, request.second).SetDvdmlId(id);
    }
    // Has to empty both stores: the requests hold raw pointers, and one left behind would be
    // written to at the next SetDvdmlId.
    void ClearCommandTags() override
    {
        DvdmlTagMixin::ClearCommandTags();
        requests.clear();
    }

    ILGlyph* target = nullptr;
    // Indexed by direction; null where there is no neighbour.
    ILGlyphButton* adjoin[4] = {nullptr, nullptr, nullptr, nullptr};
    LGlyphCoordinate frame;
    bool hasFrame = true;
    std::vector<std::pair<ILButtonInformation*, int>> requests;
};

class FakeAudio : public StubAudio {
public:
    const LFile& GetFile() override { return file; }
    LAudioFormat GetAudioFormat() override { return format; }
    std::uint32_t GetSamplingRate() override { return rate; }

    LFile file;
    LAudioFormat format = AUDIO_FORMAT_AC3;
    std::uint32_t rate = 48000;
};

class FakeBgm : public StubBgm {
public:
    ILGlyphAudio* GetAudio() override { return audio; }
    ILGlyphAudio* audio = nullptr;
};

class FakeVideo : public StubVideo {
public:
    // NTSC unless a test replaces the frame, which GetFrame returns by reference.
    FakeVideo() : frame(LFrame::NTSC_FRAME) { }
    const LFile& GetFile() override { return file; }
    LFrame& GetFrame() override { return frame; }

    LFile file;
    LFrame frame;
};

class FakeAttack : public StubAttack {
public:
    ILGlyphVideo* GetVideo() override { return video; }
    ILGlyphBgm* GetBgm() override { return bgm; }
    ILGlyphVideo* video = nullptr;
    ILGlyphBgm* bgm = nullptr;
};

class FakeMenuGroup;

// A menu page with its ordinary buttons in a list and up to three navigation buttons apart from
// it. GetButtonCount and GetButton cover the list only.
class FakeMenu : public StubMenu {
public:
    FakeMenu()
    {
        // Fills three groups of 16 values, with group and value at index 16 * group + value. Odd
        // values get 15 and even ones 0: value 5 of group 2 is index 37 and holds 15.
        for (int group = 0; group < 3; ++group)
            for (int value = 0; value < 16; ++value) buttonColors[16 * group + value] = (value % 2) ? 15 : 0;
        // The same alternation for the eight sub-picture values: 0, 15, 0, 15 and so on.
        for (int value = 0; value < 8; ++value) subPictureColors[value] = (value % 2) ? 15 : 0;
    }
    ILGlyph* GetParent() const override { return parent; }
    ILGlyphBgm* GetBgm() override { return bgm; }
    const LString& GetMenuSubPicturePath() override
    {
        // An empty path means that the page has no sub-picture, which is reported by an exception
        // and not by an empty string.
        if (subPicturePath.IsEmpty()) throw NullPointerException("GlyphMenu::GetMenuSubPicturePath");
        return subPicturePath;
    }
    const LFile& GetMenuImageFile() override { return image; }
    std::uint32_t GetMenuImageDuration() override { return duration; }
    void GetSubPictureRect(RECT& rect) override { rect = subPictureRect; }
    std::uint32_t GetButtonCount() override { return static_cast<std::uint32_t>(buttons.size()); }
    ILGlyphButton* GetButton(std::uint32_t index) override
    {
        if (index >= buttons.size()) throw ArrayIndexOutOfBoundsException("GlyphMenu::GetButton");
        return buttons[index];
    }
    // Returns the bare array without its length; callers must know that it holds 48 values, and
    // the sub-picture one 8.
    const std::uint32_t* GetButtonColorInformation() override { return buttonColors; }
    const std::uint32_t* GetSubPictureColorInformation() override { return subPictureColors; }
    int GetButtonColorIndex() override { return buttonColorIndex; }
    int GetNaviButtonColorIndex() override { return naviColorIndex; }
    ILGlyphButton* GetPreviousPageButton() override { return previous; }
    ILGlyphButton* GetReturnButton() override { return top; }
    ILGlyphButton* GetNextPageButton() override { return next; }
    void Accept(ILGlyphVisitor& visitor) override
    {
        visitor.VisitMenu(this);
        // Entries of buttons must not be null, because they are visited unchecked. The navigation
        // buttons follow in the fixed order previous, return, next, and those that are null are
        // skipped.
        for (ILGlyphButton* button : buttons) button->Accept(visitor);
        for (ILGlyphButton* button : {previous, top, next})
            if (button) button->Accept(visitor);
        visitor.LeaveMenu(this);
    }

    ILGlyph* parent = nullptr;
    ILGlyphBgm* bgm = nullptr;
    LString subPicturePath;
    LFile image;
    std::uint32_t duration = 15033;
    // Covers a whole 720 by 480 picture by default.
    RECT subPictureRect{0, 0, 720, 480};
    std::vector<ILGlyphButton*> buttons;
    std::uint32_t buttonColors[48];
    std::uint32_t subPictureColors[8];
    int buttonColorIndex = 0;
    int naviColorIndex = 1;
    ILGlyphButton* previous = nullptr;
    // The button that GetReturnButton answers with.
    ILGlyphButton* top = nullptr;
    ILGlyphButton* next = nullptr;
};

class FakeMenuGroup : public StubMenuGroup {
public:
    FakeMenuGroup()
    {
        // Repeats the entry number in three bytes, so entry 10 becomes 0x0A0A0A. All 16 colours
        // differ, which makes a lookup with the wrong index visible.
        for (std::uint32_t entry = 0; entry < 16; ++entry) colors[entry] = entry * 0x010101;
    }
    std::uint32_t GetColorMap(std::uint32_t index) override
    {
        if (index >= 16) throw ArrayIndexOutOfBoundsException("GlyphMenuGroup::GetColorMap");
        return colors[index];
    }
    ILGlyphAttack* GetAttack() override { return attack; }
    bool IsUseBgm() override { return useBgm; }
    // Use this instead of pushing onto menus directly: it also sets the page's parent, which would
    // otherwise stay null. The group keeps only the address, so the page must outlive its use.
    void Add(FakeMenu& menu)
    {
        menu.parent = this;
        menus.push_back(&menu);
    }
    void Accept(ILGlyphVisitor& visitor) override
    {
        visitor.VisitMenuGroup(this);
        for (FakeMenu* menu : menus) menu->Accept(visitor);
        visitor.LeaveMenuGroup(this);
    }

    std::uint32_t colors[16];
    ILGlyphAttack* attack = nullptr;
    bool useBgm = true;
    std::vector<FakeMenu*> menus;
};

class FakeDvd : public StubDvd {
public:
    int GetMenuAspect() const override { return aspect; }
    int GetVideoCodec() override { return codec; }
    int GetSystemInformation() override { return system; }
    ILGlyphMenuGroup* GetTopMenuGroup() override { return topGroup; }
    int GetLanguageCode() override { return language; }
    ILGlyph* GetStartGlyph() override { return startGlyph; }
    int GetMenuAspectMode() override { return aspectMode; }
    // Counts the calls so that a test can tell whether and how often the file was asked for. The
    // result points at a member, so the caller must not delete it.
    LFile* RecreateJumpRoot() override
    {
        ++jumpRoots;
        return &jumpRoot;
    }
    void Accept(ILGlyphVisitor& visitor) override
    {
        visitor.VisitDvd(this);
        // Only groups in this list are walked. Setting topGroup or startGlyph alone doesn't make a
        // visitor reach that glyph.
        for (FakeMenuGroup* group : groups) group->Accept(visitor);
        visitor.LeaveDvd(this);
    }

    int aspect = 0;
    int codec = 1;
    int system = 0;
    int language = 1;
    int aspectMode = 0;
    ILGlyphMenuGroup* topGroup = nullptr;
    ILGlyph* startGlyph = nullptr;
    LFile jumpRoot;
    int jumpRoots = 0;
    std::vector<FakeMenuGroup*> groups;
};

class FakeImageSource : public DvdImageSource {
public:
    FakeImageSource() : frame(LFrame::NTSC_FRAME) { }
    LFile GetAudioFile() override { return audio; }
    LFile GetBilingualFirstFile() override { return first; }
    LFile GetBilingualSecondFile() override { return second; }
    LFile GetVideoFile() override { return video; }
    LFrame GetFrame() override { return frame; }
    std::int32_t GetAudioFormat() override { return format; }

    LFile audio, first, second, video;
    LFrame frame;
    std::int32_t format = 8;
};

class FakeCut : public StubCut {
public:
    std::uint32_t GetChildCount() const override { return static_cast<std::uint32_t>(movies.size()); }
    // Tells two failures apart: an index past the end, and a null slot that stands for a movie
    // without an image source. Null slots still count in GetChildCount.
    DvdImageSource* GetDvdImageSource(std::uint32_t movie) override
    {
        if (movie >= movies.size()) throw ArrayIndexOutOfBoundsException("GlyphComposite::GetChildGlyph");
        if (!movies[movie]) throw NullPointerException("GlyphMovie::GetDvdImageSource");
        return movies[movie].get();
    }
    // The cut's movies are not visited; they are reached by index through GetDvdImageSource.
    void Accept(ILGlyphVisitor& visitor) override
    {
        visitor.VisitCut(this);
        visitor.LeaveCut(this);
    }
    // Counts each registration before passing it to the real mixin, so waiting shows from outside
    // whether a cut still has commands attached.
    void AddCommandTag(ILCommandTag* tag) override
    {
        ++waiting;
        DvdmlTagMixin::AddCommandTag(tag);
    }
    void ClearCommandTags() override
    {
        waiting = 0;
        DvdmlTagMixin::ClearCommandTags();
    }

    std::vector<std::unique_ptr<FakeImageSource>> movies;
    int waiting = 0; // commands registered and not cleared
};

class FakeCutList : public StubCutList {
public:
    std::uint32_t GetChildCount() const override { return static_cast<std::uint32_t>(cuts.size()); }
    // A bad index throws std::out_of_range here, not one of the model's own exceptions.
    ILGlyphCut* GetCut(std::uint32_t index) override { return cuts.at(index); }
    // An empty list answers 0 whatever videoFormat holds.
    std::int32_t GetVideoFormat() override { return cuts.empty() ? 0 : videoFormat; }
    bool HasBilingualMovie() override { return bilingual; }
    LResolution GetLargestResolution() override { return resolution; }
    void Accept(ILGlyphVisitor& visitor) override
    {
        visitor.VisitCutList(this);
        // A null entry is allowed: the walk skips it, but it still counts as a child and GetCut
        // returns it as null.
        for (ILGlyphCut* cut : cuts)
            if (cut) cut->Accept(visitor);
        visitor.LeaveCutList(this);
    }

    std::vector<ILGlyphCut*> cuts;
    std::int32_t videoFormat = 6;
    bool bilingual = false;
    LResolution resolution{720, 480};
};

class FakeStill : public StubStill {
public:
    LFile& GetMpegFile() override { return mpeg; }
    void Accept(ILGlyphVisitor& visitor) override
    {
        visitor.VisitStill(this);
        visitor.LeaveStill(this);
    }
    LFile mpeg;
};

class FakeStillList : public StubStillList {
public:
    std::uint32_t GetChildCount() const override { return static_cast<std::uint32_t>(stills.size()); }
    ILGlyphStill* GetStillAt(std::uint32_t index) override { return stills.at(index); }
    void Accept(ILGlyphVisitor& visitor) override
    {
        visitor.VisitStillList(this);
        // Unlike the cut list, this one has no null check, so each entry must be a real still.
        for (ILGlyphStill* still : stills) still->Accept(visitor);
        visitor.LeaveStillList(this);
    }
    std::vector<ILGlyphStill*> stills;
};

class FakeSlideUnit : public ILSlideUnit {
public:
    FakeSlideUnit(const LFile& unitFile, std::uint32_t in, std::uint32_t out) : file(unitFile), segment(in, out) { }
    LFile& GetFile() override { return file; }
    LSegment& GetSegment() override { return segment; }

    LFile file;
    LSegment segment;
};

// A slide with one video unit and any number of music units. Both are owned here, and the getters
// give out plain pointers that stay valid only as long as the cell keeps the unit.
class FakeSlideCell : public ILSlideCellWithOneCellOneVU {
public:
    ILSlideUnit* GetSlideUnit() override { return video.get(); }
    std::uint32_t GetSlideBgmCount() override { return static_cast<std::uint32_t>(music.size()); }
    ILSlideUnit* GetSlideBgm(std::int32_t index) override
    {
        // With no music at all the request is an illegal state, whatever the index. With music, a
        // bad index throws std::out_of_range instead; a negative one does too, since the cast
        // turns -1 into a huge value.
        if (music.empty()) throw IllegalStateException("SlideCell::GetSlideBgm");
        return music.at(static_cast<std::size_t>(index)).get();
    }
    std::int32_t GetAudioFormat() override
    {
        // The format has a meaning only with music present, so callers must check GetSlideBgmCount
        // first.
        if (music.empty()) throw IllegalStateException("SlideCell::GetAudioFormat");
        return format;
    }

    std::unique_ptr<FakeSlideUnit> video;
    std::vector<std::unique_ptr<FakeSlideUnit>> music;
    std::int32_t format = 7;
};

class FakeSlideShow : public StubSlideShow {
public:
    std::uint32_t GetSlideCellCount() override { return static_cast<std::uint32_t>(cells.size()); }
    ILSlideCellWithOneCellOneVU* GetSlideCellAt(std::uint32_t index) override { return cells.at(index); }
    // The cells are not walked; a visitor has to fetch them by index and be ready for null.
    void Accept(ILGlyphVisitor& visitor) override
    {
        visitor.VisitSlideShow(this);
        visitor.LeaveSlideShow(this);
    }
    // Null stands for a transition cell whose movie is not attached yet.
    std::vector<ILSlideCellWithOneCellOneVU*> cells;
};

// The root of a fake project. The flags start true while the pointers start null, so a flag
// doesn't promise that its list exists; a test attaches the parts it needs and turns off the
// titles it doesn't want.
class FakeManager : public NullDvdStructManager {
public:
    ILGlyphDvd* GetGlyphDvd() override { return disc; }
    ILGlyphStillList* GetGlyphStillList() override { return stills; }
    ILGlyphCutList* GetStoryBoard() override { return storyBoard; }
    ILGlyphSlideShow* GetGlyphSlideShow() override { return slideShow; }
    bool ShouldCreateMovieTitle() override { return movieTitle; }
    bool ShouldCreateStillTitle() override { return stillTitle; }
    bool ShouldCreateSlideShow() override { return slideShowTitle; }
    bool ShouldUsePhotoContent() override { return photoContent; }

    ILGlyphDvd* disc = nullptr;
    ILGlyphStillList* stills = nullptr;
    ILGlyphCutList* storyBoard = nullptr;
    ILGlyphSlideShow* slideShow = nullptr;
    bool movieTitle = true;
    bool stillTitle = true;
    bool slideShowTitle = true;
    bool photoContent = true;
};

} // namespace TagwrightFakes

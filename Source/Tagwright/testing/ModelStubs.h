/*
 * Do-nothing concrete bases for the glyph interfaces. StubGlyph answers for geometry, parent and
 * selection, StubComposite adds the children, and the other classes build on one of the two,
 * except StubAttack, which stands alone. No stub calls another and setters drop their arguments,
 * so a getter gives the same answer before and after its setter. An operation that returns a
 * reference needs an object that outlives the call, so it hands out a function-local static, which
 * the instances of that class share. A fake has to override such an operation with a member of its
 * own before two objects can differ in it.
 */
#pragma once
// Generated once from the model's interfaces: every operation answers
// nothing (0, false, null, an empty value). The fakes of FakeModel.h derive
// from these and answer what the generator asks.
#include "Keelform/DvdmlTagMixin.h"
#include "Keelform/ILGlyph.h"
#include "Keelform/ILGlyphAttack.h"
#include "Keelform/ILGlyphAudio.h"
#include "Keelform/ILGlyphBgm.h"
#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphComposite.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/ILGlyphVideo.h"
#include "Keelform/ILPlayable.h"
#include "Keelform/LGlyphCoordinate.h"
#include "Utility/LFrame.h"

namespace TagwrightFakes {

using namespace Varnis;

// ILGlyph is a virtual base so that a class reaching it both through StubGlyph and through its own
// interface can hold a single ILGlyph, provided that interface inherits it virtually too. The
// overrides here then serve both paths, which is why the derived stubs do not repeat them. With
// two separate ILGlyph bases, converting a button or cut to ILGlyph* would be ambiguous.
class StubGlyph : public virtual ILGlyph {
public:
    // The visitor is not called back, so double dispatch ends here. A fake that is to be visited
    // must override Accept and call the visitor itself.
    void Accept(ILGlyphVisitor&) override { }
    void SetPositionX(int) override { }
    void SetPositionY(int) override { }
    void SetWidth(int) override { }
    void SetHeight(int) override { }
    void SetAngle(int) override { }
    void SetSelected(bool) override { }
    // Null reads as "no parent", so a walk up the tree stops at its first step.
    ILGlyph* GetParent() const override { return nullptr; }
    // Empty braces value-initialise whatever the return type is, which gives 0 for an int. The
    // same spelling serves the integer, format and resolution results further down.
    int GetPositionX() const override { return {}; }
    int GetPositionY() const override { return {}; }
    int GetWidth() const override { return {}; }
    int GetHeight() const override { return {}; }
    int GetAngle() const override { return {}; }
    bool IsSelected() const override { return false; }
    // False for any point, including (0, 0), although position and size also read 0.
    bool IsInside(const POINT&) override { return false; }
};

// A composite without children: the count is 0 and the accessors give null. Override the two
// together, because a fake that answers a count of 2 but keeps GetChildAt hands a counting loop
// two null pointers.
class StubComposite : public virtual ILGlyphComposite, public StubGlyph {
public:
    void SetFlag(bool) override { }
    bool GetFlag() const override { return false; }
    std::uint32_t GetChildCount() const override { return {}; }
    // Reset followed by GetNextChild gives null at once, so a loop that runs until null makes no
    // pass.
    void ResetChildIterator() override { }
    ILGlyph* GetNextChild() override { return nullptr; }
    // The glyph passed in is neither stored nor deleted. It stays with the caller, and the child
    // count remains 0.
    void AddFirstChild(ILGlyph*) override { }
    void AddLastChild(ILGlyph*) override { }
    void InsertChild(ILGlyph*, std::uint32_t) override { }
    std::int32_t DeleteChildAt(std::uint32_t) override { return {}; }
    std::int32_t DeleteChild(ILGlyph*) override { return {}; }
    void DetachChild(ILGlyph*) override { }
    // Answers 0 for any glyph, the same number a real first child would have, so the result does
    // not tell "found first" from "not a child".
    std::int32_t GetChildIndex(ILGlyph*) const override { return {}; }
    ILGlyph* GetChildAt(std::uint32_t) const override { return nullptr; }
    ILSelectedGlyphList* GetSelectedGlyphList() override { return nullptr; }
};

// A disc without menus, menu groups or intro movies. It does not take DvdmlTagMixin, unlike the
// menu group, menu and button stubs below.
class StubDvd : public virtual ILGlyphDvd, public StubComposite {
public:
    // Counts of 0 go with the null accessors below. A fake that raises a count must also override
    // the matching "At" method, since the index is ignored here.
    std::uint32_t GetMenuCount() override { return {}; }
    std::uint32_t CountPagesWithBgm() override { return {}; }
    ILGlyphMenu* GetMenuAt(std::uint32_t) override { return nullptr; }
    std::uint32_t CountAttacks() override { return {}; }
    std::uint32_t CountAttackMusic() override { return {}; }
    ILGlyphAttack* GetAttackMovieAt(std::uint32_t) override { return nullptr; }
    std::uint32_t GetChapterMenuGroupCount() override { return {}; }
    std::uint32_t GetStillMenuGroupCount() override { return {}; }
    int GetMenuAspect() const override { return {}; }
    int GetVideoCodec() override { return {}; }
    int GetResolution() override { return {}; }
    int GetSystemInformation() override { return {}; }
    void SetMenuAspect(int) override { }
    void SetVideoCodec(int) override { }
    void SetSystemInformation(int) override { }
    // The colour record is ignored and no group comes into being, so GetTopMenuGroup still gives
    // null after this call.
    ILGlyphMenuGroup* CreateTopMenuGroup(const MenuGroupColorRecord&) override { return nullptr; }
    ILGlyphMenuGroup* CreateChapterMenuGroup(const MenuGroupColorRecord&) override { return nullptr; }
    ILGlyphMenuGroup* CreateStillMenuGroup(const MenuGroupColorRecord&) override { return nullptr; }
    ILGlyphMenuGroup* GetTopMenuGroup() override { return nullptr; }
    ILGlyphMenuGroup* GetChapterMenuGroupAt(std::uint32_t) override { return nullptr; }
    ILGlyphMenuGroup* GetStillMenuGroupAt(std::uint32_t) override { return nullptr; }
    ILGlyph* GetTopActiveMenu() override { return nullptr; }
    ILGlyph* GetChapterActiveMenu() override { return nullptr; }
    ILGlyph* GetStillActiveMenuAt(std::uint32_t) override { return nullptr; }
    void SetReturnTarget(ILGlyphMenuGroup*) override { }
    void SetLanguageCode(int) override { }
    int GetLanguageCode() override { return {}; }
    ILGlyph* GetStartGlyph() override { return nullptr; }
    int GetMenuAspectMode() override { return {}; }
    void SetMenuAspectMode(int) override { }
    const SIZE& GetResolutionSize() override
    {
        // Static storage is zeroed before anything else happens to it, so the members start at 0
        // without an initialiser. A plain local would also leave the returned reference dangling.
        static SIZE value;
        return value;
    }
    // The reference is not const: a value written through it stays for the rest of the process and
    // shows up in other discs that keep this body.
    DvdDiscParameters& GetDiscParameters() override
    {
        static DvdDiscParameters value;
        return value;
    }
    void RecreateMenuGroupCategories() override { }
    void SetSlideShowButton() override { }
    bool HasSlideShowButton() override { return false; }
    // A pointer, unlike the file getters that return references, so null can stand for "no file"
    // and callers have to test for it.
    LFile* RecreateJumpRoot() override { return nullptr; }
    // Stays false even after InvalidateMenuGroupCategories, so code that rebuilds the categories
    // only when they are invalid will skip the rebuild.
    bool AreMenuGroupCategoriesInvalid() override { return false; }
    void InvalidateMenuGroupCategories() override { }
    void SetTopMenuStart(bool) override { }
    bool IsTopMenuStart() override { return false; }
    // The list is left as it came: a disc stub contributes no file pairs to it.
    void AcceptMaterialPermutationVisitor(LPairFileList*) override { }
};

// DvdmlTagMixin is inherited here and by the stubs of the menu, button, cut, cut list, still,
// still list and slide show, the same kinds that DiscFixture::NoGlyphHoldsAnId asks for
// GetDvdmlId. It is not a virtual base, so a class joining two of these stubs would hold it twice.
class StubMenuGroup : public virtual ILGlyphMenuGroup, public StubComposite, public DvdmlTagMixin {
public:
    std::uint32_t GetColorMap(std::uint32_t) override { return {}; }
    void SetAttack(const LString&, const LString&) override { }
    ILGlyphMenu* CreateMenu(const LString&, const LString&, int, int) override { return nullptr; }
    ILGlyphAttack* GetAttack() override { return nullptr; }
    // Index 0 does not mean that a first menu exists: GetActiveMenu gives null beside it.
    std::uint32_t GetActiveMenuIndex() override { return {}; }
    ILGlyphMenu* GetActiveMenu() override { return nullptr; }
    // Null for any index, and the index is not remembered.
    ILGlyphMenu* SetActiveMenuIndex(std::uint32_t) override { return nullptr; }
    bool ApplyButtonCaptionProperty(const ILTextProperty&) override { return false; }
    ILGlyphEffectText* CreateMenuText(int, int, int, int, const TextPropertyRecord&) override { return nullptr; }
    ILGlyphMaterial* CreateMenuBackGroundMaterial(int, int, int, int, const LFile&) override { return nullptr; }
    ILGlyphButton* CreateButton(int, int, int, int, const LFile&, int, int, int, int, const TextPropertyRecord&,
                                ILGlyph*) override
    {
        return nullptr;
    }
    void SetActiveBgmPath(const LString&) override { }
    ILGlyphMenu* SetButtonSelectedColor(std::uint32_t) override { return nullptr; }
    void SetUseBgm(bool) override { }
    bool IsUseBgm() override { return false; }
    // Const and shared: callers can keep the reference for the life of the program, but a fake
    // needs its own string to answer a type per group.
    const LString& GetType() override
    {
        static LString value;
        return value;
    }
};

// A menu without buttons, music, title or page neighbours. It is both a composite and a tag
// carrier, so a fake menu gets its child handling from StubComposite and only has to override what
// a test sets.
class StubMenu : public virtual ILGlyphMenu, public StubComposite, public DvdmlTagMixin {
public:
    ILGlyphComposite* GetSelectingRoot() override { return nullptr; }
    ILGlyphBgm* GetBgm() override { return nullptr; }
    const LString& GetMenuSubPicturePath() override
    {
        static LString value;
        return value;
    }
    std::uint32_t GetButtonSelectedColor() override { return {}; }
    bool ApplyButtonCaptionProperty(const ILTextProperty&) override { return false; }
    // Null means the menu does not lead back to its disc, so code that starts from a menu must get
    // the disc some other way.
    ILGlyphDvd* GetDvdOwnMe() override { return nullptr; }
    bool IsMotionMenu() override { return false; }
    // The image passed in is not kept: HasMenuImage goes on answering false.
    const LFile* SetMenuImage(const LFile&, std::uint32_t) override { return nullptr; }
    void PrepackageMenuImage() override { }
    bool HasMenuImage() override { return false; }
    // A valid reference to a default LFile even though HasMenuImage is false, so the reference
    // itself does not show whether there is an image.
    const LFile& GetMenuImageFile() override
    {
        static LFile value;
        return value;
    }
    std::uint32_t GetMenuImageDuration() override { return {}; }
    // The rectangle is not written. The caller reads back what it held before the call, which is
    // indeterminate if it was not initialised.
    void GetSubPictureRect(RECT&) override { }
    std::uint32_t GetButtonCount() override { return {}; }
    ILGlyphButton* GetButton(std::uint32_t) override { return nullptr; }
    // Null and not an empty table: indexing the result without a test dereferences a null pointer.
    const std::uint32_t* GetButtonColorInformation() override { return nullptr; }
    void SetMenuTitle(const LGlyphCoordinate&, const TextPropertyRecord&) override { }
    ILGlyphButton* CreateButtonFromFile(const LGlyphCoordinate&, ILGlyph*, const LString&, const LGlyphCoordinate&,
                                        const LGlyphCoordinate&, const TextPropertyRecord&) override
    {
        return nullptr;
    }
    ILGlyphButton* CreateButton(const LGlyphCoordinate&, ILGlyph*, ILGlyphMaterial*, const LGlyphCoordinate&,
                                const LGlyphCoordinate&, const TextPropertyRecord&) override
    {
        return nullptr;
    }
    // The page and return buttons follow one pattern: creation gives null, and
    // GetPreviousPageButton, GetNextPageButton and GetReturnButton go on giving null afterwards.
    ILGlyphButton* CreatePreviousPageButton(const LGlyphCoordinate&, ILGlyph*, const LGlyphCoordinate&,
                                            const LGlyphCoordinate&, const TextPropertyRecord&) override
    {
        return nullptr;
    }
    ILGlyphButton* CreateNextPageButton(const LGlyphCoordinate&, ILGlyph*, const LGlyphCoordinate&,
                                        const LGlyphCoordinate&, const TextPropertyRecord&) override
    {
        return nullptr;
    }
    ILGlyphButton* CreateReturnButton(const LGlyphCoordinate&, ILGlyph*, const LGlyphCoordinate&,
                                      const LGlyphCoordinate&, const TextPropertyRecord&) override
    {
        return nullptr;
    }
    void SetNextPage(ILGlyphMenu*) override { }
    int GetButtonColorIndex() override { return {}; }
    int GetNaviButtonColorIndex() override { return {}; }
    ILGlyphButton* GetPreviousPageButton() override { return nullptr; }
    ILGlyphButton* GetNextPageButton() override { return nullptr; }
    ILGlyphButton* GetReturnButton() override { return nullptr; }
    void UpdateAdjoinButtons() override { }
    const std::uint32_t* GetSubPictureColorInformation() override { return nullptr; }
    void SetSubPicture(const RECT&, const LString&) override { }
    // The sub-picture pointer is dropped without being freed, so its ownership does not change
    // here.
    void AttachSubPicture(ILSubPicture*) override { }
    bool ConvertBgmMediaData() override { return false; }
    void SetActiveBgmPath(const LString&) override { }
    ILGlyphEffectText* GetMenuTitle() override { return nullptr; }
    // The active and the default path have a static each, so they are two distinct objects
    // although both start as default strings.
    const LString& GetActiveBgmPath() override
    {
        static LString value;
        return value;
    }
    const LString& GetDefaultBgmPath() override
    {
        static LString value;
        return value;
    }
    void SetDefaultBgmPath(const LString&) override { }
};

// A leaf, built on StubGlyph and not on StubComposite, so a button has no child operations here.
class StubButton : public virtual ILGlyphButton, public StubGlyph, public DvdmlTagMixin {
public:
    // Null stands for a button that leads nowhere. DiscFixture::AddButton sets a target on the
    // fake instead.
    ILGlyph* GetJumpTarget() override { return nullptr; }
    ILGlyphEffectText* GetCaptionText() override { return nullptr; }
    // Null for any direction, and SetAdjoinButton reports false, so a neighbour offered here is
    // refused and not stored.
    ILGlyphButton* GetAdjoinButton(int) override { return nullptr; }
    bool SetAdjoinButton(int, ILGlyph*) override { return false; }
    LString& GetButtonString() override
    {
        static LString value;
        return value;
    }
    // Writable and shared, so positions would overwrite each other: after one button is set to x =
    // 100 and a second to x = 400, both would read 400. DiscFixture::AddButton writes to the frame
    // member of each fake for this reason to matter.
    LGlyphCoordinate& GetFrameCoordinate() override
    {
        static LGlyphCoordinate value;
        return value;
    }
};

// A cut without sources: the source count, duration and play time are 0, and the video, audio and
// image source are null for any index.
class StubCut : public virtual ILGlyphCut, public StubComposite, public DvdmlTagMixin {
public:
    TImage* GetThumbnailAt(std::uint32_t) override { return nullptr; }
    std::uint32_t GetDuration() override { return {}; }
    bool HasSourceFile(const LFile&) override { return false; }
    // Reports false and changes nothing, so IsChapter is false even after SetChapter(true).
    bool SetChapter(bool) override { return false; }
    bool IsChapter() override { return false; }
    const LString& GetCaptionTitle() override
    {
        static LString value;
        return value;
    }
    ILGlyphVideo* GetVideo(std::uint32_t) override { return nullptr; }
    ILGlyphAudio* GetAudio(std::uint32_t) override { return nullptr; }
    std::int64_t GetRecordingDateTime() override { return {}; }
    DvdImageSource* GetDvdImageSource(std::uint32_t) override { return nullptr; }
    // Null, so a caller that walks the chain of videos has no first link to start from.
    ILGlyphVideo* CreateVideoChain() override { return nullptr; }
    std::uint32_t GetInPoint() override { return {}; }
    void SetInPoint(std::uint32_t) override { }
    bool SetCaptionTitle(const LString&) override { return false; }
    bool JoinCut(ILGlyphCut*) override { return false; }
    void SetRecordingDateTime(std::int64_t) override { }
    void SetSourceFilesKept(bool) override { }
    void SetValue(std::int32_t) override { }
    std::int32_t GetValue() override { return {}; }
    std::uint32_t GetSourceCount() override { return {}; }
    const LFile& GetSourceFile(std::uint32_t) override
    {
        static LFile value;
        return value;
    }
    // Leaves the segment untouched and, returning void, cannot say so. The two bool variants below
    // also leave it untouched but report false.
    void GetSourceSegment(std::uint32_t, LSegment&) override { }
    std::uint32_t GetPlayTime() override { return {}; }
    bool GetSourceSegmentInCut(std::uint32_t, LSegment&) override { return false; }
    bool GetSourceSegmentInSequence(std::uint32_t, LSegment&) override { return false; }
    // Answers 0 for any source, which reads like the first cut, although GetSourceCount is 0.
    std::int32_t GetCutIndexOfSource(std::uint32_t) override { return {}; }
    std::uint32_t GetSourceInCutDuration(std::uint32_t) override { return {}; }
    bool IsSourceBilingual(std::uint32_t) override { return false; }
};

// A story board without cuts. The source queries repeat those of StubCut because both interfaces
// ask for them, and the answers agree: no sources and a play time of 0.
class StubCutList : public virtual ILGlyphCutList, public StubComposite, public DvdmlTagMixin {
public:
    bool HasSourceFile(const LFile&) override { return false; }
    ILPlayable* GetPlayingCutList() override { return nullptr; }
    ILGlyphCut* GetCut(std::uint32_t) override { return nullptr; }
    std::uint32_t GetChapterCount() override { return {}; }
    std::uint32_t GetMaxCutCount() override { return {}; }
    // Reset and NextCut give null and HasCurrentCut is false, so iteration ends before its first
    // cut whichever of them the loop tests.
    ILGlyph* ResetCutIterator() override { return nullptr; }
    ILGlyph* NextCut() override { return nullptr; }
    bool HasCurrentCut() override { return false; }
    ILGlyphCut* GetCurrentCut() override { return nullptr; }
    void SetAspectWide() override { }
    void SetAspectNormal() override { }
    void SetAspectDependentOnFile() override { }
    // Wide and normal are both false, even after SetAspectWide or SetAspectNormal. Code must not
    // take "not wide" to mean "normal" here.
    bool IsAspectWide() override { return false; }
    bool IsAspectNormal() override { return false; }
    void SetValue(std::int32_t) override { }
    std::int32_t GetValue() override { return {}; }
    bool IsModified() override { return false; }
    void ClearModified() override { }
    // Two overloads share this name. A fake that overrides only one hides the other from calls
    // made through the fake's own type, unless it adds a using declaration.
    ILGlyphCut* CreateCut(const LString&, std::uint32_t, std::uint32_t, const LMpegState*, bool) override
    {
        return nullptr;
    }
    ILGlyphCut* CreateCut(const LVideoSource&, std::uint32_t, std::uint32_t, const LMpegState*, bool) override
    {
        return nullptr;
    }
    // The format is discarded, so GetMovieFormat below keeps returning its default-constructed
    // static.
    void SetMovieFormat(const LMovieFormat&) override { }
    const LMovieFormat& GetMovieFormat() override
    {
        static LMovieFormat value;
        return value;
    }
    std::int32_t GetVideoFormat() override { return {}; }
    void DeleteConvertedMpegs() override { }
    std::uint64_t EstimateSize() override { return {}; }
    bool IsDvdReady() override { return false; }
    bool HasBilingualMovie() override { return false; }
    void AcceptMaterialPermutationVisitor(LPairFileList*) override { }
    std::uint32_t GetStreamCount() override { return {}; }
    void RequireRegulation(bool) override { }
    // False, as are RequireStrongRepair's neighbours IsDvdReady and HasBilingualMovie: the stub
    // asks for no repair but does not claim to be ready either.
    bool RequireStrongRepair() override { return false; }
    LResolution GetLargestResolution() override { return {}; }
    void SetMenuButtonMax(std::int32_t) override { }
    std::int32_t GetMenuButtonMax() const override { return {}; }
    std::uint32_t GetSourceCount() override { return {}; }
    const LFile& GetSourceFile(std::uint32_t) override
    {
        static LFile value;
        return value;
    }
    void GetSourceSegment(std::uint32_t, LSegment&) override { }
    std::uint32_t GetPlayTime() override { return {}; }
    bool GetSourceSegmentInCut(std::uint32_t, LSegment&) override { return false; }
    bool GetSourceSegmentInSequence(std::uint32_t, LSegment&) override { return false; }
    std::int32_t GetCutIndexOfSource(std::uint32_t) override { return {}; }
    std::uint32_t GetSourceInCutDuration(std::uint32_t) override { return {}; }
    bool IsSourceBilingual(std::uint32_t) override { return false; }
};

// A leaf like the button, with a pixel size of 0 by 0 and null pictures.
class StubStill : public virtual ILGlyphStill, public StubGlyph, public DvdmlTagMixin {
public:
    std::int32_t GetPhotoDateTime() override { return {}; }
    void SetPhotoDateTime(std::int32_t) override { }
    int GetPixelWidth() override { return {}; }
    int GetPixelHeight() override { return {}; }
    const LString& GetOriginalSource() override
    {
        static LString value;
        return value;
    }
    std::uint64_t GetOriginalSourceSize() override { return {}; }
    // Const here, whereas GetMpegFile below returns a writable reference. Each has its own static,
    // so writing the MPEG file does not alter the copy file.
    const LFile& GetCopyFile() override
    {
        static LFile value;
        return value;
    }
    ILGlyphPicture* GetContentPicture() override { return nullptr; }
    ILGlyphPicture* GetNormalPicture() override { return nullptr; }
    TImage* GetThumbnailImage() override { return nullptr; }
    bool IsChapter() override { return false; }
    const LString& GetCaptionTitle() override
    {
        static LString value;
        return value;
    }
    void SetCaptionTitle(const LString&) override { }
    void SetChapter(bool) override { }
    // Assigning through this reference changes the file for other stills that keep this body.
    // DiscFixture::AddStill gives each fake its own mpeg member.
    LFile& GetMpegFile() override
    {
        static LFile value;
        return value;
    }
};

// A list without stills, in which the iterator, the index access and the neighbour lookups all end
// in null.
class StubStillList : public virtual ILGlyphStillList, public StubComposite, public DvdmlTagMixin {
public:
    std::uint32_t GetMaxStillCount() override { return {}; }
    ILGlyphStill* GetStillAt(std::uint32_t) override { return nullptr; }
    void SortByDate() override { }
    void SortByName() override { }
    // Returns false without looking at the files or notifying the observer.
    bool CreateStills(const LFileList&, SKObserver*, bool) override { return false; }
    // Null is also what the neighbour of a still at either end would be, so walking in either
    // direction stops at once.
    ILGlyphStill* GetNextStill(ILGlyphStill*) override { return nullptr; }
    ILGlyphStill* GetPreviousStill(ILGlyphStill*) override { return nullptr; }
    bool MoveStill(ILGlyphStill*, std::uint32_t) override { return false; }
    void MoveSelectedStills(std::uint32_t) override { }
    void AbortConversions() override { }
    // Returns immediately. CreateStills starts nothing, so there is no conversion to wait for or
    // to abort.
    void WaitForConversions() override { }
    void ResetStillIterator() override { }
    ILGlyphStill* NextStill() override { return nullptr; }
    void SetStillIteratorAt(std::uint32_t) override { }
    bool HasCurrentStill() override { return false; }
    ILGlyphStill* GetCurrentStill() override { return nullptr; }
    std::uint32_t CountChapters(std::uint32_t, std::uint32_t) override { return {}; }
    void SetMenuButtonMax(std::int32_t) override { }
    std::int32_t GetMenuButtonMax() override { return {}; }
    bool IsModified() override { return false; }
    void ClearModified() override { }
    // Nothing is added and the result is null; the still count stays 0.
    ILGlyphStill* AddStill(const LString&, std::int32_t, std::int32_t, std::int32_t, const LString&) override
    {
        return nullptr;
    }
    std::uint32_t GetPlayTime() override { return {}; }
    // Writable and shared by the lists that keep this body, so settings made in one test would be
    // seen by the next in the same process.
    StillVideoParameters& GetVideoParameters() override
    {
        static StillVideoParameters value;
        return value;
    }
    void ExportStills(const LString&) override { }
};

// A slide show without cells or music. The slide and cell counts are separate operations, and a
// fake that supplies cells has to keep its count and GetSlideCellAt in step.
class StubSlideShow : public virtual ILGlyphSlideShow, public StubComposite, public DvdmlTagMixin {
public:
    void SetTransition(std::int32_t) override { }
    std::int32_t GetTransition() override { return {}; }
    void SetPlayTime(std::int32_t) override { }
    std::uint32_t GetPlayTime() override { return {}; }
    void SetBgm(const LFile&) override { }
    // Gives a valid reference for any index although GetBgmCount is 0, so the count has to be
    // asked first.
    const LFile& GetBgmFile(std::uint32_t) override
    {
        static LFile value;
        return value;
    }
    std::uint32_t GetBgmCount() override { return {}; }
    void ClearBgm() override { }
    void SetCalculateFromBgm() override { }
    void SetCalculateFromPlayTime() override { }
    std::int32_t GetCalculateMode() override { return {}; }
    // False even after SetUseBgm(true), and WillPlayBgm is answered separately, not derived from
    // this flag.
    bool IsUseBgm() override { return false; }
    void SetUseBgm(bool) override { }
    bool WillPlayBgm() override { return false; }
    void GenerateSlideShow(ILGlyphStillList&) override { }
    bool AbortGenerateSlideShow() override { return false; }
    // The observer is not stored and so is not notified by the stub. Code that waits for a
    // notification after GenerateSlideShow would wait without end.
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    std::uint32_t GetSlideCount() override { return {}; }
    std::uint32_t GetSlideCellCount() override { return {}; }
    ILSlideCell* GetSlideCell() override { return nullptr; }
    ILSlideCellWithOneCellOneVU* GetSlideCellAt(std::uint32_t) override { return nullptr; }
    bool IsModified() override { return false; }
    void ClearModified() override { }
    std::uint32_t GetTotalPlayTime() override { return {}; }
    std::uint32_t GetTotalTransitionTime() override { return {}; }
    SlideShowMovieFormat& GetMovieFormat() override
    {
        static SlideShowMovieFormat value;
        return value;
    }
};

// Derives straight from its interface, without StubGlyph or a virtual base, so it brings no
// geometry, parent or tag of its own.
class StubAttack : public ILGlyphAttack {
public:
    // Being virtual, it lets a fake be deleted through a StubAttack pointer and still run its own
    // destructor.
    virtual ~StubAttack() = default;

public:
    // Null for both the movie and the music, so code has to test each of them before use.
    ILGlyphVideo* GetVideo() override { return nullptr; }
    ILGlyphBgm* GetBgm() override { return nullptr; }
    void StartConvertingImage() override { }
    void AbortConvertingImage() override { }
};

// The in point, out point and duration are all 0, which agree with each other as an empty stretch.
// A fake that changes one should keep out minus in equal to the duration.
class StubBgm : public virtual ILGlyphBgm, public StubGlyph {
public:
    std::uint32_t GetInPoint() override { return {}; }
    std::uint32_t GetOutPoint() override { return {}; }
    std::uint32_t GetDuration() override { return {}; }
    void SetInPoint(std::uint32_t) override { }
    void SetOutPoint(std::uint32_t) override { }
    ILGlyphAudio* GetAudio() override { return nullptr; }
};

class StubAudio : public virtual ILGlyphAudio, public StubGlyph {
public:
    // The segment is writable and shared, and the in and out points below are not read from it:
    // changing the segment leaves them at 0.
    LSegment& GetSegment() override
    {
        static LSegment value;
        return value;
    }
    std::uint32_t GetInPoint() override { return {}; }
    std::uint32_t GetOutPoint() override { return {}; }
    std::uint32_t GetDuration() override { return {}; }
    LAudioFormat GetAudioFormat() override { return {}; }
    std::uint32_t GetSamplingRate() override { return {}; }
    // A reference to one default LFile. The fixture's Music gives each fake a file, a format and a
    // rate of its own.
    const LFile& GetFile() override
    {
        static LFile value;
        return value;
    }
};

// A video of no frames and no size that belongs to no chain. Points in time and frame numbers are
// answered separately, so a fake that overrides one set does not change the other.
class StubVideo : public virtual ILGlyphVideo, public StubGlyph {
public:
    std::uint32_t GetInPoint() override { return {}; }
    std::uint32_t GetOutPoint() override { return {}; }
    TImage* GetThumbnailAt(std::uint32_t) override { return nullptr; }
    TImage* GetSnapshotAt(std::uint32_t, int, int) override { return nullptr; }
    TImage* GetSnapshotAtFrame(std::uint32_t, int, int) override { return nullptr; }
    LFrame& GetFrame() override
    {
        // The one static here that is built with an argument. The frame is writable, so moving its
        // segment through one video would move it for the others; the fixture sets the segment on
        // each fake's own frame.
        static LFrame value(LFrame::NTSC_FRAME);
        return value;
    }
    std::uint32_t GetDuration() override { return {}; }
    std::uint32_t GetThumbnailPoint() override { return {}; }
    int GetSourceWidth() override { return {}; }
    int GetSourceHeight() override { return {}; }
    LVideoFormat GetVideoFormat() override { return {}; }
    std::uint32_t GetMediaBitRate() override { return {}; }
    bool HasThumbnailPoint() override { return false; }
    void SetPreviousVideo(ILGlyphVideo*) override { }
    void SetNextVideo(ILGlyphVideo*) override { }
    // Null ends a walk along the chain. GetFirstVideo is null too and not the video itself, so
    // even a lone video does not name itself as the first.
    ILGlyphVideo* GetNextVideo() override { return nullptr; }
    ILGlyphVideo* GetFirstVideo() override { return nullptr; }
    std::uint32_t GetBeginFrame() override { return {}; }
    std::uint32_t GetEndFrame() override { return {}; }
    // False means the frame number was not taken, and GetBeginFrame and GetEndFrame stay 0.
    bool SetBeginFrame(std::uint32_t) override { return false; }
    bool SetEndFrame(std::uint32_t) override { return false; }
    std::uint32_t GetFrameCount() override { return {}; }
    std::uint32_t GetThumbnailPointFrame() override { return {}; }
    bool IsTapeFormatFile() override { return false; }
    bool NeedsRegulation() override { return false; }
    bool NeedsStrongRepair() override { return false; }
    std::uint32_t GetSourceFrameCount() override { return {}; }
    // Writable, but not connected with SetMpegState, which discards its argument.
    LMpegState& GetMpegState() override
    {
        static LMpegState value;
        return value;
    }
    void SetMpegState(const LMpegState&) override { }
    std::uint32_t GetVideoStreamBitRate() override { return {}; }
    const LFile& GetFile() override
    {
        static LFile value;
        return value;
    }
};

} // namespace TagwrightFakes

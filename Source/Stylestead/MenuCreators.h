#pragma once
// The builders of the disc's menu groups of one kind (top, chapter, still)
// from the theme's menu group of that kind, and the per-page answers of what
// each button links to, shows and says.
//
// A creator moves the theme logic to its own group and restarts the
// iteration over its source (story board cuts or still list) when it is
// made; every linked set it makes afterwards consumes that iteration, so
// consecutive pages take consecutive items. Everything runs on the caller's
// thread, which keeps the model still meanwhile.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "DvdThemeLogic.h"
#include "MenuAdapters.h"
#include "MenuRecords.h"
#include "MenuThemeReader.h"
#include "StillListAccess.h"
#include "StylesteadExport.h"

namespace Varnis {

class ButtonCountCalculator;
class ILDvdStructManager;
class ILGlyph;
class ILGlyphCut;
class ILGlyphCutList;
class ILGlyphDvd;
class ILGlyphMaterial;
class ILGlyphStill;
class ILGlyphStillList;

class STYLESTEAD_API AbstractMenuCreator : public MenuThemeReader {
public:
    AbstractMenuCreator(ILDvdStructManager& manager, DvdThemeLogic& logic);
    AbstractMenuCreator(const AbstractMenuCreator&) = delete;
    AbstractMenuCreator& operator=(const AbstractMenuCreator&) = delete;
    ~AbstractMenuCreator() override;

    virtual std::unique_ptr<ButtonCountCalculator> CreateButtonCountCalculator(std::uint32_t groups,
                                                                               std::uint32_t items) = 0;
    // The buttons to place over all groups.
    virtual std::uint32_t GetItemCount() = 0;
    virtual std::uint32_t GetMenuGroupCount(std::uint32_t items) = 0;
    virtual std::unique_ptr<MenuGroupAdapter> CreateMenuGroupAdapter(const MenuGroupRecord& record,
                                                                     bool backgroundIsMovie);
    // Told the theme's buttons per page when the menu record reads them.
    virtual void SetMenuButtonMax(std::int32_t count);

    // Builds every group of this kind; false when a group, a page or an
    // adapter cannot be made (what was built stays).
    bool CreateMenuGroups(const LString& contentTitle, bool useMotionMenu);

    // The theme logic's answers for this creator's group kind; ReadMenu
    // also tells SetMenuButtonMax.
    HRESULT ReadThemeColors(ThemeColorInformation& information) override;
    HRESULT ReadMenu(ThemeMenuInformation& menu) override;
    HRESULT ReadButtons(std::list<std::unique_ptr<ThemeButtonInformation>>& buttons) override;
    HRESULT ReadSubPicture(ThemePicture& picture) override;
    // Every chapter and still page returns to the adapter's group.
    void LinkTopMenuGroup(MenuGroupAdapter& adapter);

    ILDvdStructManager& GetStructManager() { return m_manager; }
    // NullPointerException "AbstractMenuCreator::GetGlyphDvd" without a disc.
    ILGlyphDvd& GetGlyphDvd();

protected:
    ILDvdStructManager& m_manager;
    DvdThemeLogic& m_logic;
    std::unique_ptr<ButtonCountCalculator> m_calculator;
    std::list<std::unique_ptr<MenuGroupAdapter>> m_adapters;
};

class STYLESTEAD_API ChapterMenuCreator : public AbstractMenuCreator {
public:
    ChapterMenuCreator(ILDvdStructManager& manager, DvdThemeLogic& logic);
    ILGlyphMenuGroup* CreateMenuGroup(const MenuGroupRecord& record) override;
    std::unique_ptr<LinkedGlyphInformationSet> CreateLinkedGlyphInformationSet(std::uint32_t count) override;
    std::unique_ptr<ButtonCountCalculator> CreateButtonCountCalculator(std::uint32_t groups,
                                                                       std::uint32_t items) override;
    std::uint32_t GetItemCount() override;
    std::uint32_t GetMenuGroupCount(std::uint32_t items) override;
    void SetMenuButtonMax(std::int32_t count) override;
};

class STYLESTEAD_API StillMenuCreator : public AbstractMenuCreator {
public:
    StillMenuCreator(ILDvdStructManager& manager, DvdThemeLogic& logic);
    ~StillMenuCreator() override;
    ILGlyphMenuGroup* CreateMenuGroup(const MenuGroupRecord& record) override;
    std::unique_ptr<LinkedGlyphInformationSet> CreateLinkedGlyphInformationSet(std::uint32_t count) override;
    std::unique_ptr<ButtonCountCalculator> CreateButtonCountCalculator(std::uint32_t groups,
                                                                       std::uint32_t items) override;
    std::uint32_t GetItemCount() override;
    // One group per GetMaxStillCount stills, rounded up.
    std::uint32_t GetMenuGroupCount(std::uint32_t items) override;
    void SetMenuButtonMax(std::int32_t count) override;

private:
    std::unique_ptr<StillListAccess::Iteration> m_iteration;
};

class STYLESTEAD_API TopMenuCreator : public AbstractMenuCreator, public TopMenuItems {
public:
    TopMenuCreator(ILDvdStructManager& manager, DvdThemeLogic& logic);
    ILGlyphMenuGroup* CreateMenuGroup(const MenuGroupRecord& record) override;
    std::unique_ptr<LinkedGlyphInformationSet> CreateLinkedGlyphInformationSet(std::uint32_t count) override;
    std::unique_ptr<ButtonCountCalculator> CreateButtonCountCalculator(std::uint32_t groups,
                                                                       std::uint32_t items) override;
    // Movie title, chapter menu groups, slide show and still menu groups.
    std::uint32_t GetItemCount() override;
    std::uint32_t GetMenuGroupCount(std::uint32_t items) override;
    std::unique_ptr<MenuGroupAdapter> CreateMenuGroupAdapter(const MenuGroupRecord& record,
                                                             bool backgroundIsMovie) override;

    bool WillCreateMovieTitle() override;
    bool WillCreateSlideShow() override;
    std::uint32_t GetChapterMenuGroupCount() override;
    std::uint32_t GetStillMenuGroupCount() override;
    // Each null when the model has none.
    ILGlyph* GetStoryBoard();
    ILGlyph* GetChapterMenuGroupAt(std::uint32_t index);
    ILGlyph* GetSlideShow();
    ILGlyph* GetStillMenuGroupAt(std::uint32_t index);
};

// Chapter cuts taken from the story board's running iteration; cuts that
// are not chapters are passed over. NoSuchElementException
// "ChapterMenuLinkedGlyphInformationSet::addSuperChapterCut" when it runs
// out first.
class STYLESTEAD_API ChapterMenuLinkedGlyphInformationSet : public LinkedGlyphInformationSet {
public:
    ChapterMenuLinkedGlyphInformationSet(std::uint32_t count, ILGlyphCutList* storyBoard);
    ILGlyph* GetLinkedGlyph(std::uint32_t index) override;
    // The cut's video chain.
    ILGlyphMaterial* GetThumbnailGlyph(std::uint32_t index) override;
    // The cut's caption title; "Chapter N" (its number among the story
    // board's chapters) for a chapter that has none.
    const LString& GetCaptionTitle(std::uint32_t index) override;

private:
    std::vector<ILGlyphCut*> m_cuts;
    std::vector<LString> m_defaultCaptions;
};

// Chapter stills, likewise; NoSuchElementException
// "StillMenuLinkedGlyphInformationSet::addSuperChapterStill".
class STYLESTEAD_API StillMenuLinkedGlyphInformationSet : public LinkedGlyphInformationSet {
public:
    StillMenuLinkedGlyphInformationSet(std::uint32_t count, StillListAccess::Iteration* iteration);
    ILGlyph* GetLinkedGlyph(std::uint32_t index) override;
    // A copy of the still's picture.
    ILGlyphMaterial* GetThumbnailGlyph(std::uint32_t index) override;
    const LString& GetCaptionTitle(std::uint32_t index) override;

private:
    std::vector<ILGlyphStill*> m_stills;
};

// The top menu's targets: story board and chapter menu group (movie title),
// slide show, still menu groups. NoSuchElementException
// "ChapterMenuLinkedGlyphInformationSet::addSuperChapterCut" when their
// number is not count. No thumbnails, empty captions.
class STYLESTEAD_API TopMenuLinkedGlyphInformationSet : public LinkedGlyphInformationSet {
public:
    TopMenuLinkedGlyphInformationSet(std::uint32_t count, TopMenuCreator& creator);
    ILGlyph* GetLinkedGlyph(std::uint32_t index) override;
    ILGlyphMaterial* GetThumbnailGlyph(std::uint32_t index) override;
    const LString& GetCaptionTitle(std::uint32_t index) override;
};

// The top menu: one page holding every button, whatever the theme's page
// size; the chapter and still pages then return to it.
class STYLESTEAD_API TopMenuGroupAdapter : public MenuGroupAdapter {
public:
    TopMenuGroupAdapter(const MenuGroupRecord& record, bool motion, AbstractMenuCreator& creator);
    bool AddMenus(MenuRecord& menu, std::uint32_t count) override;
    std::unique_ptr<MenuAdapter> CreateMenuAdapter(const MenuRecord& menu) override;
};

// Top menu buttons show the theme's button pictures and keep the captions
// their records already hold.
class STYLESTEAD_API TopMenuAdapter : public MenuAdapter {
public:
    TopMenuAdapter(const MenuRecord& menu, MenuGroupAdapter& group);
    std::uint32_t AddButtons(ButtonInformationSet& layout, LinkedGlyphInformationSet& items) override;
};

} // namespace Varnis

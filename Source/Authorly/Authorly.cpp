/*
 * Carries out the operations of a DVD authoring front end by passing them to the structure model,
 * the menu creator, the multiplexer, the slide show and two import helpers. Edits to menus become
 * command objects that go through run(), aimed at the menu group that m_selectedGroup picks, while
 * settings and flags go straight to the model. The multiplexer manager and the menu creator are
 * made on first use and kept as members; the creator pointer is guarded by m_menuCreatorLock
 * because other threads may ask for it. Long work such as menu creation and slide show generation
 * reports its failures through observers tied to m_observable, whereas a missing disc mostly shows
 * up as an IllegalStateException. Some getters return references to members that the next call
 * refills, so callers should read them at once.
 */
#include <new>

#include "AuthorlyInternal.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphAttack.h"
#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/ModelHold.h"
#include "Motionry/ILDvdMenuCreateManager.h"
#include "Orvelle/ILOrvelleManager.h"
#include "Ovenry/ILDvdmlMuxManager.h"
#include "Tapeforge/ILTapeforge.h"
#include "Utility/Exceptions.h"
#include "Utility/LDebug.h"
#include "Utility/LUnique.h"

namespace Varnis {

ILAuthorly::~ILAuthorly() = default;

// Returns null when memory runs out instead of throwing, so the caller has to check. The object is
// given back through Release(), which deletes it.
ILAuthorly* CreateAuthorly(ILTaskryManager& processors, ILDvdStructManager& structure, ILOrvelleManager& orvelle,
                           ILTapeforge& tapeforge)
{
    return new (std::nothrow) AuthorlyCommandController(processors, structure, orvelle, tapeforge);
}

AuthorlyCommandController::AuthorlyCommandController(ILTaskryManager& processors, ILDvdStructManager& model,
                                                     ILOrvelleManager& orvelle, ILTapeforge& tapeforge)
    : ILAuthorly(processors, model),
      m_orvelle(orvelle),
      m_tapeforge(tapeforge),
      m_menuCreateObserver(m_observable, *this),
      m_slideShowObserver(m_observable)
{
    // Done in the body because m_observable is a member and does not exist yet while the
    // ILAuthorly base is being constructed. The commands below are built with
    // getCommandObservable(), so this has to happen before the first of them.
    setCommandObservable(&m_observable);
}

AuthorlyCommandController::~AuthorlyCommandController()
{
    // The slide show's generation thread may still be reporting to our
    // observer; the removal returns once that report is over.
    if (ILGlyphSlideShow* show = getDvdStructManager().GetGlyphSlideShow()) show->RemoveObserver(&m_slideShowObserver);
    delete m_slideShowInfo;
    // Taking the creator clears the member under the lock, so a late RemoveMenuCreatorObserver()
    // on another thread finds null and not an object about to be deleted. The observer is detached
    // before the delete for the same reason: this object's members go away next.
    if (ILDvdMenuCreateManager* creator = TakeMenuCreator()) {
        getDvdStructManager().RemoveObserver(&m_menuCreateObserver);
        creator->RemoveObserver(&m_menuCreateObserver);
        delete creator;
    }
    if (m_muxManager) m_muxManager->Release();
}

ILCommandObservable& AuthorlyCommandController::getObservable()
{
    return m_observable;
}

void AuthorlyCommandController::Release()
{
    // The object must have come from new, as CreateAuthorly() makes it, and the caller's pointer
    // is dead after this call.
    delete this;
}

// ---- Helpers ------------------------------------------------------------------------

ILGlyphDvd& AuthorlyCommandController::dvd(const char* where)
{
    // The argument becomes the exception's text, so each caller passes its own name. Returning a
    // reference lets callers go on without a null check.
    ILGlyphDvd* disc = getDvdStructManager().GetGlyphDvd();
    if (disc == nullptr) throw IllegalStateException(where);
    return *disc;
}

ILGlyphMenuGroup* AuthorlyCommandController::selectedGroup()
{
    // The type is read through the getter, not from m_selectedGroup, so a selection whose group
    // has gone has already fallen back to 0. Types 2 to 4 are the still groups 0 to 2: type 3
    // gives GetStillMenuGroupAt(1). Without a disc the getter first resets the selection to 0, and
    // then dvd() throws, so callers only need to check for a null group.
    const int type = GetSelectedMenuGroupType();
    ILGlyphDvd& disc = dvd("AuthorlyCommandController::GetMenuCount");
    switch (type) {
    case 0: return disc.GetTopMenuGroup();
    case 1: return disc.GetChapterMenuGroupAt(0);
    case 2:
    case 3:
    case 4: return disc.GetStillMenuGroupAt(static_cast<std::uint32_t>(type - 2));
    default: throw IllegalStateException("AuthorlyCommandController::GetMenuCount");
    }
}

ILGlyphMenu* AuthorlyCommandController::activeMenu()
{
    // Null means there is no group or no active page in it. A missing disc does not give null
    // here; selectedGroup() throws.
    ILGlyphMenuGroup* group = selectedGroup();
    return group ? group->GetActiveMenu() : nullptr;
}

ILDvdmlMuxManager& AuthorlyCommandController::muxManager()
{
    // Every multiplexer call below comes through here, so even AbortBuild() or RemoveMuxObserver()
    // makes the manager if there is none yet. It then stays until the destructor releases it.
    if (m_muxManager == nullptr) {
        m_muxManager = CreateDvdmlMuxManager();
        if (m_muxManager == nullptr) throw OutOfMemoryException("AuthorlyCommandController::muxManager");
    }
    return *m_muxManager;
}

ILDvdMenuCreateManager& AuthorlyCommandController::MenuCreator()
{
    // The lock covers both the test and the creation, so two threads cannot each make a creator.
    // It ends with this method: the reference returned is good only until
    // ReleaseDvdMenuCreateManager() or the destructor takes the creator away.
    std::lock_guard<std::mutex> hold(m_menuCreatorLock);
    if (m_menuCreator == nullptr) {
        m_menuCreator = CreateDvdMenuCreateManager(getTaskryManager(), getDvdStructManager());
        if (m_menuCreator == nullptr) throw OutOfMemoryException("AuthorlyCommandController::MenuCreator");
    }
    return *m_menuCreator;
}

int AuthorlyCommandController::run(ILCommand* command)
{
    // The command's outcome pointer is used only as a yes or no: null becomes -1 and anything else
    // 0. The command is not touched again after execute().
    void* outcome = getTaskry().execute(command);
    return outcome != nullptr ? 0 : -1;
}

bool AuthorlyCommandController::hasStills()
{
    // Both a missing still list and an empty one count as no stills. The photo and movie title
    // setters use this to decide whether MPEG-2 has to be switched on.
    ILGlyphStillList* stills = getDvdStructManager().GetGlyphStillList();
    return stills != nullptr && stills->GetChildCount() > 0;
}

// ---- Menu commands ----------------------------------------------------------------------

int AuthorlyCommandController::CreateMenuText(int centreX, int centreY, int width, int height,
                                              const TextPropertyRecord& property)
{
    // The group is looked up when the command is built, so a later change of selection does not
    // redirect it. A missing disc throws from selectedGroup() before anything is executed, while a
    // command that fails gives -1; callers of the menu commands have to expect both.
    return run(new CommandCreateMenuText(getCommandObservable(), getDvdStructManager(), selectedGroup(), centreX,
                                         centreY, width, height, property));
}

int AuthorlyCommandController::SetTextProperty(ILGlyphEffectText* text, const TextPropertyRecord& property)
{
    return run(new CommandSetTextProperty(getCommandObservable(), getDvdStructManager(), selectedGroup(), text,
                                          property));
}

void AuthorlyCommandController::AddObserver(SKObserver* observer)
{
    // Observers added here listen to m_observable. Those of the multiplexer are kept by its own
    // manager and are added with AddMuxObserver().
    m_observable.addObserver(observer);
}

void AuthorlyCommandController::RemoveObserver(SKObserver* observer)
{
    m_observable.deleteObserver(observer);
}

int AuthorlyCommandController::CreateMenuBackGroundMaterial(int centreX, int centreY, int width, int height,
                                                            const LFile& picture)
{
    return run(new CommandCreateMenuBackGroundMaterial(getCommandObservable(), getDvdStructManager(), selectedGroup(),
                                                       centreX, centreY, width, height, picture));
}

int AuthorlyCommandController::CreateBGM(const LString& path)
{
    return run(new CommandCreateBGM(getCommandObservable(), getDvdStructManager(), selectedGroup(), path));
}

int AuthorlyCommandController::SetButtonSelectedColor(int colour)
{
    return run(
        new CommandSetButtonSelectedColor(getCommandObservable(), getDvdStructManager(), selectedGroup(), colour));
}

int AuthorlyCommandController::SetButtonThumbnail(ILGlyphButton* button, ILGlyphPicture* picture)
{
    // The button itself says what to change, so this command takes no group: the current selection
    // plays no part, and the lookup that throws without a disc is not made.
    return run(new CommandSetButtonThumbnail(getCommandObservable(), getDvdStructManager(), button, picture));
}

ILGlyphStillList* AuthorlyCommandController::GetStillList()
{
    return getDvdStructManager().GetGlyphStillList();
}

ILDvdStructManager& AuthorlyCommandController::GetDvdStructManager()
{
    return getDvdStructManager();
}

int AuthorlyCommandController::GenerateDvdml(const LString& path)
{
    return run(new CommandGenerateDvdml(getCommandObservable(), getDvdStructManager(), path, false));
}

int AuthorlyCommandController::GeneratePreviewDvdml(const LString& path)
{
    return run(new CommandGeneratePreviewDvdml(getCommandObservable(), getDvdStructManager(), path));
}

int AuthorlyCommandController::SetTextStringData(ILGlyphEffectText* text, const LString& string)
{
    return run(new CommandSetTextStringData(getCommandObservable(), getDvdStructManager(), selectedGroup(), text,
                                            string));
}

int AuthorlyCommandController::SetMenuTitleProperty(ILGlyphEffectText* title, const ILTextProperty& property)
{
    return run(new CommandSetMenuTitleProperty(getCommandObservable(), getDvdStructManager(), selectedGroup(), title,
                                               property));
}

int AuthorlyCommandController::SetMenuButtonProperty(const ILTextProperty& property)
{
    return run(
        new CommandSetMenuButtonProperty(getCommandObservable(), getDvdStructManager(), selectedGroup(), property));
}

int AuthorlyCommandController::SelectMenuGroup(const ILMenuGroupInformation& group)
{
    // A type no group can have is refused by the command and leaves the
    // selection; a group the disc lacks falls back to the top menu group
    // before the command reads it.
    const int type = group.GetType();
    if (type >= 0 && type <= 4) {
        // The selection is stored first because GetSelectedMenuGroupType() corrects that stored
        // value. With one still group on the disc, type 3 is stored, 3 - 2 = 1 is not below the
        // count of 1, and the command is given type 0; type 2 would be kept.
        m_selectedGroup = type;
        return run(new CommandSelectMenuGroup(getCommandObservable(), getDvdStructManager(),
                                              MenuGroupInformation(GetSelectedMenuGroupType())));
    }
    return run(new CommandSelectMenuGroup(getCommandObservable(), getDvdStructManager(), group));
}

int AuthorlyCommandController::SelectMenu(int index)
{
    // The index counts pages within the selected group, not over the whole disc, and is passed on
    // without a range check here.
    return run(new CommandSelectMenu(getCommandObservable(), getDvdStructManager(), selectedGroup(), index));
}

// ---- Multiplexer ----------------------------------------------------------------------------

void AuthorlyCommandController::AddMuxObserver(SKObserver* observer)
{
    muxManager().AddObserver(observer);
}

void AuthorlyCommandController::RemoveMuxObserver(SKObserver* observer)
{
    muxManager().RemoveObserver(observer);
}

int AuthorlyCommandController::BuildImage(const LFile& dvdml, const LFolder& output)
{
    // The manager's own result is handed back unchanged; it does not go through run() and so is
    // not reduced to 0 or -1.
    return muxManager().BuildImage(dvdml, output);
}

void AuthorlyCommandController::AbortBuild()
{
    muxManager().AbortBuild();
}

void AuthorlyCommandController::StartBuildServer()
{
    muxManager().StartBuildServer();
}

void AuthorlyCommandController::DropBuildServer()
{
    muxManager().DropBuildServer();
}

int AuthorlyCommandController::BuildPreview(const LFile& dvdml, const LFolder& output)
{
    return muxManager().BuildPreview(dvdml, output);
}

// ---- Menu groups and pages ------------------------------------------------------------------

int AuthorlyCommandController::GetSelectedMenuGroupType()
{
    // A getter that also repairs: groups can vanish from the disc after they were selected, so the
    // stored type is checked against the present counts each time. Without a disc both counts are
    // 0 and any chapter or still selection falls back to the top menu.
    ILGlyphDvd* disc = getDvdStructManager().GetGlyphDvd();
    const std::uint32_t chapters = disc ? disc->GetChapterMenuGroupCount() : 0;
    const std::uint32_t stills = disc ? disc->GetStillMenuGroupCount() : 0;
    if (m_selectedGroup == 1 && chapters == 0) m_selectedGroup = 0;
    // The range test comes before the subtraction because the comparison is unsigned: type 0 would
    // otherwise wrap to a huge index. With two still groups, type 4 gives 4 - 2 = 2, which is not
    // below 2, and resets to 0, while type 3 stays.
    if (m_selectedGroup >= 2 && m_selectedGroup <= 4 && static_cast<std::uint32_t>(m_selectedGroup - 2) >= stills)
        m_selectedGroup = 0;
    return m_selectedGroup;
}

const ILMenuGroupInformationSet& AuthorlyCommandController::GetMenuGroupInformationSet()
{
    // The set is a member that is refilled on each call, so a reference from an earlier call shows
    // the new contents. The top menu group is listed even without a disc, which matches the
    // fallback to type 0.
    m_menuGroups.Clear();
    m_menuGroups.Add(0);
    ILGlyphDvd* disc = getDvdStructManager().GetGlyphDvd();
    if (disc == nullptr) return m_menuGroups;
    if (disc->GetChapterMenuGroupCount() > 0) m_menuGroups.Add(1);
    const std::uint32_t stills = disc->GetStillMenuGroupCount();
    // At most three still groups are listed because the types end at 4. A disc with five of them
    // yields 2, 3 and 4, the same range selectedGroup() and SelectMenuGroup() accept.
    for (std::uint32_t i = 0; i < stills && i < 3; ++i) m_menuGroups.Add(static_cast<int>(2 + i));
    return m_menuGroups;
}

int AuthorlyCommandController::GetMenuPageCount()
{
    // Counts the pages of the selected group only; GetMenuCount() asks the disc for its total. The
    // two also differ without a disc: this one throws through selectedGroup(), the other returns
    // 0.
    ILGlyphMenuGroup* group = selectedGroup();
    return group ? static_cast<int>(group->GetChildCount()) : 0;
}

int AuthorlyCommandController::GetActiveMenuIndex()
{
    ILGlyphMenuGroup* group = selectedGroup();
    // 0 stands both for the first page and for a missing group, so a caller who must tell them
    // apart should look at GetMenuPageCount() too.
    return group ? static_cast<int>(group->GetActiveMenuIndex()) : 0;
}

int AuthorlyCommandController::GetMenuCount()
{
    ILGlyphDvd* disc = getDvdStructManager().GetGlyphDvd();
    return disc ? static_cast<int>(disc->GetMenuCount()) : 0;
}

ILGlyphEffectText* AuthorlyCommandController::GetMenuTitleGlyph()
{
    ILGlyphMenu* menu = activeMenu();
    if (menu == nullptr) throw IllegalStateException("AuthorlyCommandController::GetMenuTitleGlyph");
    // On a page without a title GetMenuTitle() can throw ArrayIndexOutOfBoundsException, which
    // passes through here and through GetMenuTitleProperty(). GetMenuTextRectsListInformation()
    // catches it instead.
    return menu->GetMenuTitle();
}

ILTextPropertyInformation& AuthorlyCommandController::GetMenuTitleProperty()
{
    // The title's properties are read into a member, so the reference describes the title at the
    // time of the call and changes with the next call.
    m_titleProperty = TextPropertyInformation(GetMenuTitleGlyph());
    return m_titleProperty;
}

ILTextPropertyInformation& AuthorlyCommandController::GetMenuButtonCaptionProperty()
{
    ILGlyphMenu* menu = activeMenu();
    // Button 0 speaks for the captions of the page; the others are not looked at. No page, no
    // buttons, no first button or no caption on it all end in the same exception below.
    ILGlyphButton* button = menu && menu->GetButtonCount() > 0 ? menu->GetButton(0) : nullptr;
    ILGlyphEffectText* caption = button ? button->GetCaptionText() : nullptr;
    if (caption == nullptr) throw IllegalStateException("AuthorlyCommandController::GetMenuButtonCaptionProperty");
    m_captionProperty = TextPropertyInformation(caption);
    return m_captionProperty;
}

void AuthorlyCommandController::SetMenuBgm(bool on)
{
    // Set directly on the group without a command. When there is no group the request is dropped
    // silently, and IsMenuBgm() then answers false.
    if (ILGlyphMenuGroup* group = selectedGroup()) group->SetUseBgm(on);
}

bool AuthorlyCommandController::IsMenuBgm()
{
    ILGlyphMenuGroup* group = selectedGroup();
    return group != nullptr && group->IsUseBgm();
}

LString AuthorlyCommandController::GetMenuCurrentBgmFile()
{
    ILGlyphMenu* menu = activeMenu();
    if (menu == nullptr) throw IllegalStateException("AuthorlyCommandController::GetMenuCurrentBgmFile");
    return menu->GetActiveBgmPath();
}

LString AuthorlyCommandController::GetMenuDefaultBgmFile()
{
    ILGlyphMenu* menu = activeMenu();
    if (menu == nullptr) throw IllegalStateException("AuthorlyCommandController::GetMenuDefaultBgmFile");
    return menu->GetDefaultBgmPath();
}

const ILMenuTextRectsListInformation& AuthorlyCommandController::GetMenuTextRectsListInformation()
{
    // The title's rectangle comes first, then the captions in button order. Missing texts are left
    // out and not filled with empty entries, so positions are not button numbers: with a title and
    // three buttons of which the second has no caption, the list holds the title, button 0 and
    // button 2.
    m_textRects.Clear();
    ILGlyphMenu* menu = activeMenu();
    if (menu == nullptr) return m_textRects;
    // Starts as null so that a page whose GetMenuTitle() throws is treated like one that returns
    // no title, and its button captions are still collected.
    ILGlyphEffectText* title = nullptr;
    try {
        title = menu->GetMenuTitle();
    } catch (const ArrayIndexOutOfBoundsException&) {
        // A page without a title.
    }
    if (title) m_textRects.Add(TextRectOf(*title));
    const std::uint32_t buttons = menu->GetButtonCount();
    for (std::uint32_t i = 0; i < buttons; ++i) {
        ILGlyphButton* button = menu->GetButton(i);
        ILGlyphEffectText* caption = button ? button->GetCaptionText() : nullptr;
        if (caption) m_textRects.Add(TextRectOf(*caption));
    }
    return m_textRects;
}

// ---- Motion menus ----------------------------------------------------------------------------

int AuthorlyCommandController::GetMediaDataCount()
{
    ILGlyphDvd* disc = getDvdStructManager().GetGlyphDvd();
    if (disc == nullptr) return 0;
    // The number of media items CreateMenus() expects besides the menus themselves. Three pages
    // with music, one intro and one piece of intro music make 5.
    return static_cast<int>(disc->CountPagesWithBgm() + disc->CountAttacks() + disc->CountAttackMusic());
}

void AuthorlyCommandController::CreateMenus()
{
    const int menus = GetMenuCount();
    const int media = GetMediaDataCount();
    // The totals are handed to the observer before it is attached and before any work starts, so
    // the first report already meets the right numbers.
    m_menuCreateObserver.SetMediaDataCount(media, menus);
    // A menu's music or intro the model can no longer make (its file gone),
    // or a creator that cannot be had, ends the run as a failed item;
    // nothing leaves this call.
    try {
        ILDvdStructManager& model = getDvdStructManager();
        model.ConvertUnsupportedVideos();
        model.AddObserver(&m_menuCreateObserver);
        ILDvdMenuCreateManager& creator = MenuCreator();
        // Attached before the loops below, so that no menu can finish while nobody is listening.
        creator.AddObserver(&m_menuCreateObserver);
        ILGlyphDvd* disc = model.GetGlyphDvd();
        if (disc == nullptr) return;
        const std::uint32_t attacks = disc->CountAttacks();
        for (std::uint32_t i = 0; i < attacks; ++i)
            if (ILGlyphAttack* attack = disc->GetAttackMovieAt(i)) attack->StartConvertingImage();
        const std::uint32_t count = disc->GetMenuCount();
        for (std::uint32_t i = 0; i < count; ++i) {
            ILGlyphMenu* menu = disc->GetMenuAt(i);
            if (menu == nullptr) continue;
            // Each menu is queued with its own image duration, and its music conversion is started
            // right after it. A null menu is skipped without ending the run.
            creator.CreateDvdMenu(menu, static_cast<int>(menu->GetMenuImageDuration()));
            menu->ConvertBgmMediaData();
        }
    } catch (const std::exception& error) {
        LFILE_LOG(u"AuthorlyCommandController::CreateMenus %hs\n", error.what());
        // Only reports the failure. Intros and menus started before the exception are not stopped
        // here; CancelCreateMenus() does that.
        m_menuCreateObserver.Fail(7);
    }
}

void AuthorlyCommandController::RemoveMenuCreatorObserver(SKObserver* observer)
{
    // The lock is held during the removal too, so another thread cannot take the creator and
    // delete it halfway. Unlike MenuCreator(), this does not make a creator just to detach from
    // it.
    std::lock_guard<std::mutex> hold(m_menuCreatorLock);
    if (m_menuCreator != nullptr) m_menuCreator->RemoveObserver(observer);
}

ILDvdMenuCreateManager* AuthorlyCommandController::TakeMenuCreator()
{
    // Ownership passes to the caller, who must delete the creator. Of two threads calling this,
    // one gets the pointer and the other null, so it cannot be deleted twice; the delete itself
    // happens after the lock is released.
    std::lock_guard<std::mutex> hold(m_menuCreatorLock);
    ILDvdMenuCreateManager* creator = m_menuCreator;
    m_menuCreator = nullptr;
    return creator;
}

int AuthorlyCommandController::CancelCreateMenus()
{
    // Walks the same intros whose conversion CreateMenus() starts, since the creator's own cancel
    // is a separate call. Without a disc this part is skipped, but the creator is still asked, and
    // made first if there is none.
    if (ILGlyphDvd* disc = getDvdStructManager().GetGlyphDvd()) {
        const std::uint32_t attacks = disc->CountAttacks();
        for (std::uint32_t i = 0; i < attacks; ++i)
            if (ILGlyphAttack* attack = disc->GetAttackMovieAt(i)) attack->AbortConvertingImage();
    }
    return MenuCreator().CancelCreateDvdMenu();
}

void AuthorlyCommandController::ReleaseDvdMenuCreateManager()
{
    // Taken first: a thread that detaches the observer now finds no creator,
    // and one already at it has ended when the lock was had.
    ILDvdMenuCreateManager* creator = TakeMenuCreator();
    if (creator == nullptr) return;
    creator->RemoveObserver(&m_menuCreateObserver);
    delete creator;
}

// ---- Flags ----------------------------------------------------------------------------------

bool AuthorlyCommandController::WillCreateMovieTitle() { return getDvdStructManager().WillCreateMovieTitle(); }
bool AuthorlyCommandController::WillCreateSlideShow() { return getDvdStructManager().WillCreateSlideShow(); }
bool AuthorlyCommandController::WillCreateStillTitle() { return getDvdStructManager().WillCreateStillTitle(); }
bool AuthorlyCommandController::IsEmpty() { return getDvdStructManager().IsEmpty(); }

void AuthorlyCommandController::SetShouldCreateMovieTitle(bool on)
{
    // Switching the movie title off also aborts the work in m_tapeforge, before the model learns
    // of the change.
    if (!on) m_tapeforge.Abort();
    getDvdStructManager().SetShouldCreateMovieTitle(on);
    // Photo content with stills present goes with MPEG-2. The same test stands in
    // SetShouldUsePhotoContent(), so the mode is switched whichever of the two flags is set last.
    if (on && getDvdStructManager().ShouldUsePhotoContent() && hasStills()) SetMpeg2Mode();
}

void AuthorlyCommandController::SetShouldCreateSlideShow(bool on) { getDvdStructManager().SetShouldCreateSlideShow(on); }
void AuthorlyCommandController::SetShouldCreateStillTitle(bool on) { getDvdStructManager().SetShouldCreateStillTitle(on); }
void AuthorlyCommandController::SetShouldCopyOriginalImage(bool on) { getDvdStructManager().SetShouldCopyOriginalImage(on); }
bool AuthorlyCommandController::ShouldCreateMovieTitle() { return getDvdStructManager().ShouldCreateMovieTitle(); }
bool AuthorlyCommandController::ShouldCreateSlideShow() { return getDvdStructManager().ShouldCreateSlideShow(); }
bool AuthorlyCommandController::ShouldCreateStillTitle() { return getDvdStructManager().ShouldCreateStillTitle(); }
bool AuthorlyCommandController::ShouldCopyOriginalImage() { return getDvdStructManager().ShouldCopyOriginalImage(); }

void AuthorlyCommandController::SetShouldUsePhotoContent(bool on)
{
    getDvdStructManager().SetShouldUsePhotoContent(on);
    if (on && hasStills()) SetMpeg2Mode();
}

bool AuthorlyCommandController::ShouldUsePhotoContent() { return getDvdStructManager().ShouldUsePhotoContent(); }
void AuthorlyCommandController::SetMovieQuality(int quality) { getDvdStructManager().SetMovieQuality(quality); }
int AuthorlyCommandController::GetMovieQuality() { return getDvdStructManager().GetMovieQuality(); }
void AuthorlyCommandController::WaitForConversions() { getDvdStructManager().WaitForConversions(); }
// The same wait as WaitForConversions(); both names lead to one model call.
void AuthorlyCommandController::WaitForConversions2() { getDvdStructManager().WaitForConversions(); }
void AuthorlyCommandController::Clear() { getDvdStructManager().Clear(); }
LVideoFormat AuthorlyCommandController::GetVideoFormatOfFile(const LFile& file) { return getDvdStructManager().GetVideoFormatOfFile(file); }
bool AuthorlyCommandController::IsMpeg1Mode() { return getDvdStructManager().IsMpeg1Mode(); }
bool AuthorlyCommandController::IsWideVideoFile(const LFile& file) { return getDvdStructManager().IsWideVideoFile(file); }
bool AuthorlyCommandController::IsNormalVideoFile(const LFile& file) { return getDvdStructManager().IsNormalVideoFile(file); }
bool AuthorlyCommandController::IsNtscVideoFile(const LFile& file) { return getDvdStructManager().IsNtscVideoFile(file); }
bool AuthorlyCommandController::IsPalVideoFile(const LFile& file) { return getDvdStructManager().IsPalVideoFile(file); }
int AuthorlyCommandController::ClearDvdImageSources() { return getDvdStructManager().ClearDvdImageSources(); }

// ---- Disc settings ----------------------------------------------------------------------------

bool AuthorlyCommandController::SetVideoSystemToNTSC()
{
    // The TV system may change only while the project is empty; otherwise the call returns false
    // and alters nothing. The four SetVideo methods write both the process-wide setting and the
    // disc, with 0 for NTSC or normal and 1 for PAL or wide.
    if (!IsEmpty()) return false;
    LUnique::GetInstance()->SetVideoSystemToNTSC();
    dvd("AuthorlyCommandController::SetVideoSystemToNTSC").SetSystemInformation(0);
    return true;
}

bool AuthorlyCommandController::SetVideoSystemToPAL()
{
    if (!IsEmpty()) return false;
    LUnique::GetInstance()->SetVideoSystemToPAL();
    dvd("AuthorlyCommandController::SetVideoSystemToPAL").SetSystemInformation(1);
    return true;
}

bool AuthorlyCommandController::SetVideoAspectRatioToNormal()
{
    if (!IsEmpty()) return false;
    LUnique::GetInstance()->SetVideoAspectRatioToNormal();
    dvd("AuthorlyCommandController::SetVideoAspectRatioToNormal").SetMenuAspectMode(0);
    return true;
}

bool AuthorlyCommandController::SetVideoAspectRatioToWide()
{
    if (!IsEmpty()) return false;
    LUnique::GetInstance()->SetVideoAspectRatioToWide();
    dvd("AuthorlyCommandController::SetVideoAspectRatioToWide").SetMenuAspectMode(1);
    return true;
}

bool AuthorlyCommandController::SetDvdAspectRatioToNormal()
{
    // Changes the disc's menu aspect only and leaves the process-wide setting alone. A later
    // SyncVideoAspectRatioWithSetting() therefore puts the setting's value back on the disc.
    if (!IsEmpty()) return false;
    dvd("AuthorlyCommandController::SetDvdAspectRatioToNormal").SetMenuAspectMode(0);
    return true;
}

bool AuthorlyCommandController::SetDvdAspectRatioToWide()
{
    if (!IsEmpty()) return false;
    dvd("AuthorlyCommandController::SetDvdAspectRatioToWide").SetMenuAspectMode(1);
    return true;
}

SIZE AuthorlyCommandController::GetResolutionSize()
{
    return dvd("AuthorlyCommandController::GetResolutionSize").GetResolutionSize();
}

int AuthorlyCommandController::SyncVideoSystemWithSetting()
{
    // The setting wins over the disc, and the disc is written only when it differs. With PAL set
    // and the disc at 0, the disc becomes 1 and 1 is returned. If the setting is neither system,
    // the disc is left as it is and the result is 0. Unlike the setters, this does not ask whether
    // the project is empty.
    ILGlyphDvd& disc = dvd("AuthorlyCommandController::SyncVideoSystemWithSetting");
    const int system = disc.GetSystemInformation();
    LUnique* settings = LUnique::GetInstance();
    if (settings->IsVideoSystemNTSC()) {
        if (system != 0) disc.SetSystemInformation(0);
        return 0;
    }
    if (settings->IsVideoSystemPAL()) {
        if (system != 1) disc.SetSystemInformation(1);
        return 1;
    }
    return 0;
}

int AuthorlyCommandController::SyncVideoAspectRatioWithSetting()
{
    // Works like SyncVideoSystemWithSetting(), with 0 for normal and 1 for wide.
    ILGlyphDvd& disc = dvd("AuthorlyCommandController::SyncVideoAspectRatioWithSetting");
    const int aspect = disc.GetMenuAspectMode();
    LUnique* settings = LUnique::GetInstance();
    if (settings->IsVideoAspectRatioNormal()) {
        if (aspect != 0) disc.SetMenuAspectMode(0);
        return 0;
    }
    if (settings->IsVideoAspectRatioWide()) {
        if (aspect != 1) disc.SetMenuAspectMode(1);
        return 1;
    }
    return 0;
}

bool AuthorlyCommandController::SetMpeg1Mode()
{
    // The model may refuse the mode, so it is asked first; on a refusal the photo flag and the
    // import permissions stay as they were. Photo content is switched off because, with stills
    // present, it calls for MPEG-2.
    if (!getDvdStructManager().SetMpeg1Mode()) return false;
    getDvdStructManager().SetShouldUsePhotoContent(false);
    m_orvelle.SetMpeg1Allowed(true);
    m_orvelle.SetMpeg2Allowed(false);
    return true;
}

bool AuthorlyCommandController::SetMpeg2Mode()
{
    if (!getDvdStructManager().SetMpeg2Mode()) return false;
    m_orvelle.SetMpeg1Allowed(false);
    m_orvelle.SetMpeg2Allowed(true);
    return true;
}

void AuthorlyCommandController::ResetOrvelleMpegMode()
{
    // Restores the permissions SetMpeg2Mode() would give, but without asking the model, whose own
    // mode is not changed.
    m_orvelle.SetMpeg1Allowed(false);
    m_orvelle.SetMpeg2Allowed(true);
}

void AuthorlyCommandController::EnableTopMenuStart()
{
    dvd("AuthorlyCommandController::EnableTopMenuStart").SetTopMenuStart(true);
    LUnique::GetInstance()->SetTopMenuStart(true);
    // Comes last, when the disc and the setting both hold the new value.
    getDvdStructManager().UpdateStartGlyph();
}

void AuthorlyCommandController::DisableTopMenuStart()
{
    dvd("AuthorlyCommandController::DisableTopMenuStart").SetTopMenuStart(false);
    LUnique::GetInstance()->SetTopMenuStart(false);
    getDvdStructManager().UpdateStartGlyph();
}

bool AuthorlyCommandController::IsTopMenuStart()
{
    return dvd("AuthorlyCommandController::IsTopMenuStart").IsTopMenuStart();
}

// ---- Capacity ------------------------------------------------------------------------------------

unsigned long AuthorlyCommandController::GetDiscCapacity()
{
    const int capacity = getDvdStructManager().GetDiscCapacity();
    // A zero or negative capacity becomes 0. Cast directly, -1 would turn into the largest
    // unsigned value and any project would seem to fit.
    return capacity > 0 ? static_cast<unsigned long>(capacity) : 0;
}

bool AuthorlyCommandController::CalculateDiscUsage(unsigned long& megabytes)
{
    std::int64_t usage = 0;
    const bool ok = DiscUsageCalculator(getDvdStructManager()).Calculate(usage);
    // The figure is handed out even when the calculation fails, so the return value has to be
    // checked as well. The limit is inclusive: a usage equal to the capacity still fits.
    megabytes = static_cast<unsigned long>(usage);
    return ok && megabytes <= GetDiscCapacity();
}

bool AuthorlyCommandController::FitsOnDisc()
{
    unsigned long megabytes = 0;
    CalculateDiscUsage(megabytes);
    return megabytes <= GetDiscCapacity();
}

bool AuthorlyCommandController::hasEnoughSpace(bool countUnconverted, std::int64_t discFactor)
{
    // Shared by the checks below: the free space of the work folder must reach what
    // WorkFolderNeed() works out from the disc usage in megabytes, the disc factor, the estimate
    // for movies and the size of the image sources that exist already.
    unsigned long disc = 0;
    CalculateDiscUsage(disc);
    LUnique* settings = nullptr;
    try {
        settings = LUnique::GetInstance();
    } catch (const std::exception&) {
        // Without the settings the work folder is unknown, so the answer is that there is not
        // enough space.
        return false;
    }
    if (settings == nullptr) return false;
    const std::uint64_t free = settings->GetWorkFolder().GetFreeDiskSpace();
    ILDvdStructManager& model = getDvdStructManager();
    // When unconverted movies are not to be counted, their estimate enters the sum as 0 and the
    // rest of the calculation is unchanged.
    const auto estimated = countUnconverted ? static_cast<std::int64_t>(model.GetMaxEstimatedMovieSize()) : 0;
    const auto converted = static_cast<std::int64_t>(model.GetTotalDvdImageSourceSize());
    return free >= static_cast<std::uint64_t>(WorkFolderNeed(static_cast<std::int64_t>(disc), discFactor, estimated,
                                                            converted));
}

bool AuthorlyCommandController::HasEnoughWorkFolderSpace(bool countUnconverted)
{
    return hasEnoughSpace(countUnconverted, 1);
}

bool AuthorlyCommandController::HasEnoughWorkFolderSpaceForWriting(bool countUnconverted)
{
    // Writing passes a disc factor of 2 where the plain check passes 1; the two checks are
    // otherwise the same.
    return hasEnoughSpace(countUnconverted, 2);
}

bool AuthorlyCommandController::HasEnoughWorkFolderSpaceForSources()
{
    return HasEnoughWorkFolderSpace(false);
}

int AuthorlyCommandController::FitMoviesToDisc()
{
    try {
        // The minimum bit rate is read afresh for each fit. Whatever is thrown while reading or
        // fitting becomes result 3, so no exception reaches the caller.
        return TranscodeBitRateFitter(getDvdStructManager(), ReadTranscodeBitRateMinimum()).Fit();
    } catch (...) {
        return 3;
    }
}

void AuthorlyCommandController::ClearTranscodeBitRates()
{
    // Taken before the story board is read and kept to the end of the method, so the cut count and
    // the loop over the cuts fall under one hold.
    ModelHold model(&getDvdStructManager());
    ILGlyphCutList* board = getDvdStructManager().GetStoryBoard();
    if (board == nullptr) return;
    const std::uint32_t count = board->GetChildCount();
    for (std::uint32_t i = 0; i < count; ++i)
        if (ILGlyphCut* cut = board->GetCut(i)) cut->SetValue(-1);
}

// ---- Slide show ------------------------------------------------------------------------------------

ILSlideShowInformation& AuthorlyCommandController::GetSlideShowInformation()
{
    ILGlyphSlideShow* show = getDvdStructManager().GetGlyphSlideShow();
    if (show == nullptr) throw IllegalStateException("AuthorlyCommandController::GetSlideShowInformation");
    // Each call replaces the previous object, so a reference from an earlier call is dead and
    // changes not yet reflected are lost.
    delete m_slideShowInfo;
    // Cleared before the new object is made: if its constructor throws, the member would otherwise
    // keep the deleted pointer and the destructor would delete it again.
    m_slideShowInfo = nullptr;
    m_slideShowInfo = new (std::nothrow) SlideShowInformation(*show);
    if (m_slideShowInfo == nullptr) throw OutOfMemoryException("AuthorlyCommandController::GetSlideShowInformation");
    return *m_slideShowInfo;
}

void AuthorlyCommandController::ReflectSlideShowInformation()
{
    if (m_slideShowInfo == nullptr)
        throw IllegalStateException("AuthorlyCommandController::ReflectSlideShowInformation");
    // Ends the edit that GetSlideShowInformation() began: the values are written back and the
    // object is deleted, so the reference from that call must not be used afterwards. A second
    // call without a new GetSlideShowInformation() throws. If Reflect() itself throws, the object
    // is kept.
    m_slideShowInfo->Reflect();
    delete m_slideShowInfo;
    m_slideShowInfo = nullptr;
}

void AuthorlyCommandController::GenerateSlideShow()
{
    ILGlyphStillList* stills = getDvdStructManager().GetGlyphStillList();
    ILGlyphSlideShow* show = getDvdStructManager().GetGlyphSlideShow();
    // The method returns nothing, so a missing still list or slide show is reported through the
    // observer with the same message as a generation that throws.
    if (stills == nullptr || show == nullptr) {
        m_slideShowObserver.Send(13, 0);
        return;
    }
    try {
        // The catch covers only what is thrown during this call. Reports from the generation
        // thread come through m_slideShowObserver, which AttachSlideShowObserver() must have added
        // to the show beforehand.
        show->GenerateSlideShow(*stills);
    } catch (...) {
        m_slideShowObserver.Send(13, 0);
    }
}

void AuthorlyCommandController::AbortGenerateSlideShow()
{
    if (ILGlyphSlideShow* show = getDvdStructManager().GetGlyphSlideShow()) show->AbortGenerateSlideShow();
}

void AuthorlyCommandController::AttachSlideShowObserver()
{
    if (ILGlyphSlideShow* show = getDvdStructManager().GetGlyphSlideShow()) show->AddObserver(&m_slideShowObserver);
}

void AuthorlyCommandController::DetachSlideShowObserver()
{
    // Works on the slide show the model holds now. The destructor repeats this removal, so the
    // observer is detached even if this method was not called.
    if (ILGlyphSlideShow* show = getDvdStructManager().GetGlyphSlideShow())
        show->RemoveObserver(&m_slideShowObserver);
}

} // namespace Varnis

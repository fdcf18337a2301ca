/*
 * Implements one menu page, which owns a selecting root, a background, background music, a
 * sub-picture and a rendered menu image. Titles, texts and buttons are kept in the selecting root,
 * and many calls are simply passed on to it. The rendered image is a cache of the page's look:
 * changes to the content go through edited or DestroyMenuImage, which delete it, until
 * SetMenuImage supplies a new one. What belongs to the disc or the menu group, such as the video
 * system and the colours, is found by walking up the parents, so those calls need a page that is
 * already placed in the tree.
 */
#include "GlyphMenu.h"

#include <memory>
#include <new>

#include "AdjoinButton.h"
#include "Utility/Exceptions.h"
#include "FileWithSegment.h"
#include "GlyphAudio.h"
#include "ILGlyphDvd.h"
#include "GlyphEffectText.h"
#include "GlyphFactory.h"
#include "GlyphMaterial.h"
#include "ILGlyphVisitor.h"
#include "InputFile.h"
#include "Utility/LDebug.h"

namespace Varnis {

namespace {

// The same limit as in CreateGlyphEffectText, so a record that passes here is not turned down
// there for its size.
bool makesText(const TextPropertyRecord& record)
{
    return record.size >= TEXT_PROPERTY_RECORD_MINIMUM_SIZE;
}

// Starts at the parent, so the glyph itself is never the answer, and passes over parents of other
// types until one fits. The dynamic_cast also finds a T that is not derived from Glyph, such as an
// interface or the group's colours. Null means that the top was reached.
template <class T>
T* nearestAncestor(const Glyph* glyph)
{
    for (Glyph* parent = glyph->GetParentGlyph(); parent != nullptr; parent = parent->GetParentGlyph()) {
        if (auto* found = dynamic_cast<T*>(parent)) return found;
    }
    return nullptr;
}

} // namespace

// The root takes the two indices in the opposite order. Both are plain ints, so a mix-up would
// compile without a word. Setting the parent lets a walk upwards from the root reach this page.
GlyphMenu::GlyphMenu(int naviColorIndex, int buttonColorIndex)
    : m_selectingRoot(new GlyphSelectingRoot(buttonColorIndex, naviColorIndex))
{
    m_selectingRoot->SetParent(this);
}

// The page owns all five objects. Apart from the selecting root, which exists from construction
// on, each may be null, and deleting null does nothing.
GlyphMenu::~GlyphMenu()
{
    delete m_bgm;
    delete m_background;
    delete m_selectingRoot;
    delete m_subPicture;
    delete m_menuImage;
}

// The common end of changes to the page: the rendered image no longer matches and goes, and the
// page counts as modified. References obtained from GetMenuImageFile are invalid afterwards.
void GlyphMenu::edited()
{
    DestroyMenuImage();
    SetModified(true);
}

// The background is visited before the selecting root, and both lie between VisitMenu and
// LeaveMenu, so a visitor can keep state for the page in between. The music is not visited.
void GlyphMenu::Accept(ILGlyphVisitor& visitor)
{
    visitor.VisitMenu(this);
    if (m_background) m_background->Accept(visitor);
    m_selectingRoot->Accept(visitor);
    visitor.LeaveMenu(this);
}

ILSelectedGlyphList* GlyphMenu::GetSelectedGlyphList()
{
    return m_selectingRoot->GetSelectedGlyphList();
}

Glyph* GlyphMenu::SelectAt(const POINT& point)
{
    // The earlier selection is dropped first, so a point that hits nothing leaves the page with
    // nothing selected.
    m_selectingRoot->DeselectAll();
    return m_selectingRoot->SelectAt(point);
}

// The selecting root keeps a modified state of its own, so the page asks both. ClearModified must
// reset both for the same reason, or the page would still count as modified.
bool GlyphMenu::IsModified() const
{
    return Glyph::IsModified() || m_selectingRoot->IsModified();
}

void GlyphMenu::ClearModified()
{
    GlyphComposite::ClearModified();
    m_selectingRoot->ClearModified();
}

ILGlyphComposite* GlyphMenu::GetSelectingRoot()
{
    return m_selectingRoot;
}

ILGlyphBgm* GlyphMenu::GetBgm()
{
    return m_bgm;
}

// Throws when no sub-picture is set, since there is no path to refer to.
const LString& GlyphMenu::GetMenuSubPicturePath()
{
    if (!m_subPicture) throw NullPointerException("GlyphMenu::GetMenuSubPicturePath");
    return m_subPicture->GetPath();
}

std::uint32_t GlyphMenu::GetButtonSelectedColor()
{
    return m_buttonSelectedColor;
}

bool GlyphMenu::ApplyButtonCaptionProperty(const ILTextProperty& property)
{
    return m_selectingRoot->ApplyCaptionProperty(property);
}

ILGlyphDvd* GlyphMenu::GetDvdOwnMe()
{
    ILGlyphDvd* dvd = nearestAncestor<ILGlyphDvd>(this);
    if (!dvd) throw NoSuchElementException("GlyphMenu::GetDvdOwnMe");
    return dvd;
}

// A video background settles it; without one, the selecting root's answer to HasCutJump decides.
bool GlyphMenu::IsMotionMenu()
{
    if (m_background && m_background->IsVideo()) return true;
    return m_selectingRoot->HasCutJump();
}

// The image returned stays owned by the page and lives until the next SetMenuImage or
// DestroyMenuImage. The page is not marked as modified, because a rendering is not an edit.
const LFile* GlyphMenu::SetMenuImage(const LFile& file, std::uint32_t duration)
{
    // The exporter re-sets the file it got from GetMenuImageFile, which is
    // the image about to be replaced: copy it before letting the old go.
    auto* image = new FileWithSegment(file, duration);
    delete m_menuImage;
    m_menuImage = image;
    LDebugOut(u"GlyphMenu::SetMenuImage image file = %s\n", image->GetPathName().GetString());
    LFILE_LOG(u"GlyphMenu::SetMenuImage image file = %s\n", image->GetPathName().GetString());
    m_menuImageDuration = duration;
    return m_menuImage;
}

void GlyphMenu::PrepackageMenuImage()
{
    if (m_menuImage) Convertible::AddPrepackageTask(*m_menuImage, true);
}

bool GlyphMenu::HasMenuImage()
{
    return m_menuImage != nullptr;
}

// Throws without an image, so callers ask HasMenuImage first.
const LFile& GlyphMenu::GetMenuImageFile()
{
    if (!m_menuImage) throw IllegalStateException("GlyphMenu::GetMenuImageFile");
    return *m_menuImage;
}

std::uint32_t GlyphMenu::GetMenuImageDuration()
{
    // 0 stands for unknown. The duration is then taken from the disc's system and kept for later
    // calls: 0 gives the NTSC value, 1 the PAL value. Any other system, or a page outside a disc,
    // leaves 0, and the next call tries again.
    if (m_menuImageDuration == 0) {
        try {
            switch (GetDvdOwnMe()->GetSystemInformation()) {
            case 0: m_menuImageDuration = MENU_IMAGE_DURATION_NTSC; break;
            case 1: m_menuImageDuration = MENU_IMAGE_DURATION_PAL; break;
            default: break;
            }
        } catch (...) {
            // Outside a disc the duration stays unknown.
        }
    }
    return m_menuImageDuration;
}

void GlyphMenu::GetSubPictureRect(RECT& rect)
{
    if (!m_subPicture) throw NullPointerException("GlyphMenu::GetSubPictureRect");
    rect = m_subPicture->GetRect();
}

std::uint32_t GlyphMenu::GetButtonCount()
{
    return m_selectingRoot->GetButtonCount();
}

ILGlyphButton* GlyphMenu::GetButton(std::uint32_t index)
{
    // Valid indices run from 0 to the count minus 1, so on a page without buttons every index
    // throws.
    if (index >= GetButtonCount()) throw ArrayIndexOutOfBoundsException("GlyphMenu::GetButton");
    return m_selectingRoot->GetButtonAt(index);
}

const std::uint32_t* GlyphMenu::GetButtonColorInformation()
{
    return getMenuGroupOwnMe()->GetButtonColorInformation();
}

const std::uint32_t* GlyphMenu::GetSubPictureColorInformation()
{
    return getMenuGroupOwnMe()->GetSubPictureColorInformation();
}

void GlyphMenu::SetMenuTitle(const LGlyphCoordinate& coordinate, const TextPropertyRecord& record)
{
    GlyphEffectText* title =
        CreateGlyphEffectText(coordinate.GetCenterPositionX(), coordinate.GetCenterPositionY(), coordinate.GetWidth(),
                              coordinate.GetHeight(), coordinate.GetAngle(), record);
    // A record that is too short gives no title; the old one, the image and the modified flag then
    // stay as they were.
    if (!title) return;
    m_selectingRoot->SetTitle(title);
    edited();
}

// Builds a button without adding it to the page, which is left to the callers. The only null
// result comes from the record test at the top, before the material is touched, so after a null
// the caller still owns the material. Without a material the button simply has no thumbnail.
GlyphButton* GlyphMenu::createButton(const LGlyphCoordinate& coordinate, Glyph* target, GlyphMaterial* material,
                                     const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                     const TextPropertyRecord& record)
{
    if (!makesText(record)) return nullptr;
    std::unique_ptr<GlyphButton> button;
    try {
        button = std::make_unique<GlyphButton>(target);
    } catch (const std::bad_alloc&) {
        // Lack of memory is reported as the library's own exception, so that null keeps its single
        // meaning of an unusable record.
        throw OutOfMemoryException("GlyphMenu::createButton");
    }
    if (material) {
        SetGlyphCoordinate(material, coordinate.GetCenterPositionX(), coordinate.GetCenterPositionY(),
                           coordinate.GetWidth(), coordinate.GetHeight(), coordinate.GetAngle());
        button->SetThumbnail(material);
    }
    button->SetFrameCoordinate(frame);
    button->SetCaptionText(CreateGlyphEffectText(textCoordinate.GetCenterPositionX(),
                                                 textCoordinate.GetCenterPositionY(), textCoordinate.GetWidth(),
                                                 textCoordinate.GetHeight(), textCoordinate.GetAngle(), record));
    return button.release();
}

ILGlyphButton* GlyphMenu::CreateButtonFromFile(const LGlyphCoordinate& coordinate, ILGlyph* target, const LString& path,
                                               const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                               const TextPropertyRecord& record)
{
    // Tested before the file is looked at, so no thumbnail is loaded for a button that cannot be
    // made.
    if (!makesText(record)) return nullptr;
    std::unique_ptr<GlyphMaterial> thumbnail;
    // A path that names no existing file is no error: the button is made without a thumbnail.
    if (IsExistingInputFile(path)) {
        thumbnail.reset(CreateGlyphMaterialFromFile(LFile(path), coordinate.GetCenterPositionX(),
                                                    coordinate.GetCenterPositionY(), coordinate.GetWidth(),
                                                    coordinate.GetHeight(), coordinate.GetAngle()));
    }
    // The thumbnail is only lent here; if no button comes back, the unique_ptr still deletes it. A
    // target that is no Glyph becomes null through the cast.
    GlyphButton* button =
        createButton(coordinate, dynamic_cast<Glyph*>(target), thumbnail.get(), frame, textCoordinate, record);
    if (!button) return nullptr;
    thumbnail.release(); // the button holds it now
    AddButton(button);
    edited();
    return button;
}

// On success the button holds the material given. When the result is null the material was not
// taken over and remains the caller's.
ILGlyphButton* GlyphMenu::CreateButton(const LGlyphCoordinate& coordinate, ILGlyph* target, ILGlyphMaterial* material,
                                       const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                       const TextPropertyRecord& record)
{
    auto* thumbnail = dynamic_cast<GlyphMaterial*>(material);
    // A material of another implementation cannot be owned by the page.
    if (material && !thumbnail) return nullptr;
    GlyphButton* button =
        createButton(coordinate, dynamic_cast<Glyph*>(target), thumbnail, frame, textCoordinate, record);
    if (!button) return nullptr;
    AddButton(button);
    edited();
    return button;
}

// Navigation buttons never have a thumbnail; the three creators below differ only in the place of
// the selecting root they fill. A record that is too short gives null and leaves the button
// already in that place alone.
GlyphButton* GlyphMenu::createNavigationButton(const LGlyphCoordinate& coordinate, ILGlyph* target,
                                               const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                               const TextPropertyRecord& record)
{
    return createButton(coordinate, dynamic_cast<Glyph*>(target), nullptr, frame, textCoordinate, record);
}

ILGlyphButton* GlyphMenu::CreatePreviousPageButton(const LGlyphCoordinate& coordinate, ILGlyph* target,
                                                   const LGlyphCoordinate& frame,
                                                   const LGlyphCoordinate& textCoordinate,
                                                   const TextPropertyRecord& record)
{
    GlyphButton* button = createNavigationButton(coordinate, target, frame, textCoordinate, record);
    if (button) m_selectingRoot->SetPreviousPageButton(button);
    return button;
}

ILGlyphButton* GlyphMenu::CreateNextPageButton(const LGlyphCoordinate& coordinate, ILGlyph* target,
                                               const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                               const TextPropertyRecord& record)
{
    GlyphButton* button = createNavigationButton(coordinate, target, frame, textCoordinate, record);
    if (button) m_selectingRoot->SetNextPageButton(button);
    return button;
}

ILGlyphButton* GlyphMenu::CreateReturnButton(const LGlyphCoordinate& coordinate, ILGlyph* target,
                                             const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                             const TextPropertyRecord& record)
{
    GlyphButton* button = createNavigationButton(coordinate, target, frame, textCoordinate, record);
    if (button) m_selectingRoot->SetReturnButton(button);
    return button;
}

void GlyphMenu::SetNextPage(ILGlyphMenu* menu)
{
    // Null, or a menu that is not a GlyphMenu, reaches the root as a null target.
    m_selectingRoot->SetNextPageTarget(dynamic_cast<GlyphMenu*>(menu));
}

int GlyphMenu::GetButtonColorIndex()
{
    return m_selectingRoot->GetButtonColorIndex();
}

int GlyphMenu::GetNaviButtonColorIndex()
{
    return m_selectingRoot->GetNaviButtonColorIndex();
}

ILGlyphButton* GlyphMenu::GetPreviousPageButton()
{
    return m_selectingRoot->GetPreviousPageButton();
}

ILGlyphButton* GlyphMenu::GetNextPageButton()
{
    return m_selectingRoot->GetNextPageButton();
}

ILGlyphButton* GlyphMenu::GetReturnButton()
{
    return m_selectingRoot->GetReturnButton();
}

void GlyphMenu::UpdateAdjoinButtons()
{
    AdjoinButton adjoin;
    adjoin.CollectButtons(*this);
    adjoin.AssignAdjoinButtons();
}

void GlyphMenu::SetSubPicture(const RECT& rect, const LString& path)
{
    // The new object is built before the old one is deleted, so a failure to build it leaves the
    // page with its old sub-picture.
    auto* subPicture = new SubPicture(rect, path);
    delete m_subPicture;
    m_subPicture = subPicture;
}

// The page takes ownership, and null removes the sub-picture. Giving the one already held must not
// delete it, hence the comparison; the page still counts as edited.
void GlyphMenu::AttachSubPicture(ILSubPicture* subPicture)
{
    if (subPicture != m_subPicture) {
        delete m_subPicture;
        m_subPicture = subPicture;
    }
    edited();
}

// Replaces the music with a fresh glyph made from the active path and starts its conversion. An
// empty path means a page without music and gives false; a path that yields no music throws.
bool GlyphMenu::ConvertBgmMediaData()
{
    delete m_bgm;
    // Cleared at once, because the code below can return or throw, and the destructor would
    // otherwise delete the old music again.
    m_bgm = nullptr;
    if (m_activeBgmPath.IsEmpty()) return false;
    GlyphBgm* music = nullptr;
    if (IsExistingInputFile(m_activeBgmPath)) music = CreateGlyphBgm(LFile(m_activeBgmPath), AUDIO_FORMAT_PCM);
    if (!music) throw NullPointerException("GlyphMenu::ConvertBgmMediaData");
    // Stored before the conversion starts, so the page already owns the music if a later call
    // throws.
    m_bgm = music;
    m_bgm->SetParent(this);
    m_bgm->StartConverting();
    return true;
}

void GlyphMenu::SetActiveBgmPath(const LString& path)
{
    // Setting the same path again keeps the rendered image and the modified state. The music
    // itself is not touched here; ConvertBgmMediaData reads the new path when it next runs.
    if (path != m_activeBgmPath) edited();
    m_activeBgmPath = path;
}

ILGlyphEffectText* GlyphMenu::GetMenuTitle()
{
    return m_selectingRoot->GetTitleText(0);
}

const LString& GlyphMenu::GetActiveBgmPath()
{
    return m_activeBgmPath;
}

const LString& GlyphMenu::GetDefaultBgmPath()
{
    return m_defaultBgmPath;
}

void GlyphMenu::SetDefaultBgmPath(const LString& path)
{
    if (path != m_defaultBgmPath) edited();
    m_defaultBgmPath = path;
}

// The group may be several levels up. A page outside any group throws, and with it the two colour
// queries that rely on this.
const MenuGroupColours* GlyphMenu::getMenuGroupOwnMe() const
{
    const MenuGroupColours* group = nearestAncestor<MenuGroupColours>(this);
    if (!group) throw NoSuchElementException("GlyphMenu::getMenuGroupOwnMe");
    return group;
}

// Does nothing without an image, so it can be called after every change. The stored duration is
// kept.
void GlyphMenu::DestroyMenuImage()
{
    if (!m_menuImage) return;
    LFILE_LOG(u"GlyphMenu::DestroyMenuImage ★☆ Destroy Menu Image Data ☆★\n");
    delete m_menuImage;
    m_menuImage = nullptr;
}

// The page owns the background, which its destructor deletes, so the caller must not delete the
// material afterwards.
void GlyphMenu::SetBackground(GlyphMaterial* material)
{
    ReplaceOwnedChild(m_background, material);
    edited();
}

// A text or button added is new content: the rendered image no longer
// shows the page.
void GlyphMenu::AddMenuText(GlyphEffectText* text)
{
    if (!text) return;
    m_selectingRoot->AddLastChild(text);
    DestroyMenuImage();
}

// The selecting root takes the button, and a null one is ignored. Only the image is dropped here;
// CreateButton and CreateButtonFromFile call edited afterwards, which also marks the page as
// modified.
void GlyphMenu::AddButton(GlyphButton* button)
{
    if (!button) return;
    m_selectingRoot->AddButton(button);
    DestroyMenuImage();
}

void GlyphMenu::SetReturnTarget(Glyph* group)
{
    m_selectingRoot->SetReturnTarget(group);
}

} // namespace Varnis
